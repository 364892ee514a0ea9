#pragma once
// What the data-management family tests share: units to send, and a unit's wire form in the packet
// writer (absence as "is_empty" alone, a unit as "is_empty" 0 and its blob as base64 "value").
#include <memory>
#include <string>
#include <vector>

#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/serialize/base64.h"
#include "tests/enterprise/common/por/por_test_support.h"

namespace xidltest {

using SharedUnit = std::shared_ptr<const Por::View::Unit>;

inline SharedUnit Shared(Por::Construction::UnitPtr unit) { return SharedUnit(std::move(unit)); }

inline const char kNoUnit[] = "<is_empty>1</is_empty>";

inline std::string UnitWire(const SharedUnit& unit) {
  if (!unit) return kNoUnit;
  std::vector<unsigned char> blob;
  Por::Util::WriteBlob(*unit, blob);
  return "<is_empty>0</is_empty><value>" + Serialization::EncodeBase64(blob.data(), blob.size()) + "</value>";
}

// The element `name` holding the unit.
inline std::string UnitElement(const std::string& name, const SharedUnit& unit) {
  return "<" + name + ">" + UnitWire(unit) + "</" + name + ">";
}

inline bool SameUnit(const SharedUnit& a, const SharedUnit& b) {
  return a == b || (a && b && Por::Util::IsEqual(*a, *b));
}

}  // namespace xidltest
