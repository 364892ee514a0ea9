#pragma once

// The capabilities through which a writer or reader takes Por units natively instead of in their blob
// form. A serializer answers the cast name "PN3Por13Serialization18PorAwareSerializerE" with its
// PorAwareSerializer part; a reader "PN3Por13Serialization20PorAwareDeserializerE" (no reader of this
// library does; a host's may). Hosts call through these tables: the added operation comes after those of
// the base.

#include "enterprise/common/por/unit.h"
#include "enterprise/serialize/serializer.h"

namespace Por {
namespace Serialization {

class PorAwareSerializer : public ::Serialization::Serializer {
 public:
  ~PorAwareSerializer() override = default;
  // Copies the unit (null: none) into what is being written, as the element; an empty name means the
  // element that is open.
  virtual ::Serialization::Serializer& WriteUnit(const ElementDescriptor& element, const View::Unit* unit) = 0;
};

class PorAwareDeserializer : public ::Serialization::Deserializer {
 public:
  ~PorAwareDeserializer() override = default;
  // Reads the element's unit into `out` (null: none); an empty name means the element that is open.
  virtual ::Serialization::Deserializer& ReadUnit(const ElementDescriptor& element, Construction::UnitPtr& out) = 0;
};

}  // namespace Serialization
}  // namespace Por
