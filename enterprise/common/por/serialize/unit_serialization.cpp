#include "enterprise/common/por/serialize/unit_serialization.h"

#include <vector>

#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/serialize/por_aware.h"
#include "enterprise/serialize/packet_nesting.h"

namespace Por {
namespace Serialization {

namespace {

const ElementDescriptor kIsEmptyElement("is_empty");
const ElementDescriptor kValueElement("value");
// The native path writes into the element that is open.
const ElementDescriptor kOpenElement("");

}  // namespace

::Serialization::Serializer& WriteUnit(::Serialization::Serializer& s, const View::Unit* unit) {
  if (void* aware = s.Cast(::Serialization::kPorAwareSerializerCast)) {
    return static_cast<PorAwareSerializer*>(aware)->WriteUnit(kOpenElement, unit);
  }
  if (unit == nullptr) {
    s.WriteBool(kIsEmptyElement, true);
    return s;
  }
  s.WriteBool(kIsEmptyElement, false);
  std::vector<unsigned char> blob;
  // A probe only follows the nesting: the blob's is checked, and nothing needs writing when it fits.
  if (s.Cast(::Serialization::kPacketNestingProbeCast) != nullptr) {
    Util::CheckBlobNesting(*unit);
  } else {
    Util::WriteBlob(*unit, blob);
  }
  s.WriteBlob(kValueElement, blob);
  return s;
}

::Serialization::Serializer& WriteUnit(::Serialization::Serializer& s, const std::shared_ptr<const View::Unit>& unit) {
  return WriteUnit(s, unit.get());
}

::Serialization::Serializer& WriteUnit(::Serialization::Serializer& s, const Construction::UnitPtr& unit) {
  return WriteUnit(s, static_cast<const View::Unit*>(unit.get()));
}

void ReadUnit(Construction::UnitPtr& out, ::Serialization::Deserializer& d) {
  if (void* aware = d.Cast(::Serialization::kPorAwareDeserializerCast)) {
    out.reset();
    static_cast<PorAwareDeserializer*>(aware)->ReadUnit(kOpenElement, out);
    return;
  }
  bool empty = true;
  d.ReadBool(kIsEmptyElement, empty);
  if (empty) {
    out.reset();
    return;
  }
  std::vector<unsigned char> blob;
  d.ReadBlob(kValueElement, blob);
  Util::ReadBlob(out, blob, *Construction::InMemoryUnitFactory::GetInstance());
}

::Serialization::Deserializer& ReadUnit(::Serialization::Deserializer& d, std::shared_ptr<const View::Unit>& out) {
  Construction::UnitPtr unit;
  ReadUnit(unit, d);
  out = std::move(unit);
  return d;
}

void WriteObjectUnit(::Serialization::Serializer& s, const ElementDescriptor& element, const BaseObject& object) {
  std::shared_ptr<const View::Unit> unit;
  if (object.HasBranch()) unit = object.SharedBranch();
  ElementScope open(s, element);
  WriteUnit(s, unit);
  open.Close();
}

}  // namespace Serialization
}  // namespace Por
