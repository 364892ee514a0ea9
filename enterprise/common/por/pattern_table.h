#pragma once

// The pattern operator table: what each operator trait of a matching pattern means. A pattern unit's
// traits name operators ("Less", "Like", "Is", ...) and each trait's value is the operator's operand;
// Por::MatchUnit (unit_match.h) looks every trait name up here. The table is built while the library is
// loaded and only read afterwards, so readers take no lock.

#include <map>

#include "enterprise/common/por/unit.h"

namespace Por {

// True when the source unit satisfies the operator for the operand (the trait's value).
using PatternHandler = bool (*)(const View::Unit& source, const View::Unit& operand);

// Ordered by the byte order of the names' texts; hashes are not looked at.
using PatternTable = std::map<Name, PatternHandler>;

// The 20 operators: "AnyValue", "Between", "EqualValue", "Greater", "GreaterEqual", "IncludedInArray",
// "ValueIncludedInArray", "In", "ValueIn", "Is", "Less", "LessEqual", "Like", "Not", "Or", "Source",
// "PrimaryKey", "ForeignKey", "DirectRelative", "HasIntersection".
const PatternTable& GetPatternTable();

// The operator of that name; a name not in the table raises 0xFA000E "POR: Name '{0}' of the trait is not
// registered for pattern." as Por::ModuleError.
PatternHandler GetPatternByName(const Name& name);

}  // namespace Por
