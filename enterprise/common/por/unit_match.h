#pragma once

// Matching a unit against a pattern. A pattern has the shape of the units it describes: a composite
// pattern names the properties it cares about, each with a sub-pattern; the traits of a pattern unit are
// operators (pattern_table.h) whose values are their operands ("Less" = 10, "Like" = 'ab%', "Is" = a type
// name). A nil pattern without traits matches everything; a pattern without traits that is no composite
// matches by value equality. Both units are only read.
//
// Errors (0xFA000E, Por::ModuleError): a trait name that is no operator, a "Between" whose bounds differ in
// kind, a "Like" or "DirectRelative" operand that is not a string, a "HasIntersection" side that is not an
// array; a "Between" operand without "From" or "To" raises the data accessor's 0xFA0020.

#include "enterprise/common/por/pattern_table.h"
#include "enterprise/common/por/unit.h"

namespace Por {

inline constexpr std::uint32_t kErrorPattern = 0xFA000E;

bool MatchUnit(const View::Unit& source, const View::Unit& pattern);

}  // namespace Por
