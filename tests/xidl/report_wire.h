#pragma once
// The report types' element shapes as packets hold them, written out by hand for the report tests.
#include <initializer_list>
#include <string>

#include "family_host.h"

namespace reportwire {

inline const std::string kNull = "<optional_type><is_null>1</is_null></optional_type>";
inline std::string Null(const std::string& field) { return "<" + field + ">" + kNull + "</" + field + ">"; }
inline std::string Nulls(std::initializer_list<const char*> fields) {
  std::string text;
  for (const char* field : fields) text += Null(field);
  return text;
}
inline std::string Present(const std::string& field, const std::string& value) {
  return "<" + field + "><optional_type><is_null>0</is_null><value>" + value + "</value></optional_type></" + field + ">";
}
// A nested report structure's element: its fields, then the trait list of its type; `attributes` as written
// in the start tag (the version when the element switches the writer to the module's).
inline std::string Nested(const std::string& element, const std::string& type, const std::string& fields,
                          const std::string& attributes = "") {
  return "<" + element + attributes + ">" + fields + xidltest::Traits("ReportManagement::" + type) + "</" + element +
         ">";
}

}  // namespace reportwire
