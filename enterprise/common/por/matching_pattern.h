#pragma once

// Turning an example value into a matching pattern: every leaf value that is not nil gets the trait
// "EqualValue" holding a copy of its own value, so the pattern matches exactly the units whose leaves
// have equal values. Array elements and property values are followed at every depth; trait values are
// not, and arrays and composites themselves get no trait. Finalizing twice changes nothing more: an equal
// trait is not added again.

#include "enterprise/common/por/unit_factory.h"

namespace Por {
namespace Util {

// Tags the unit in place. An error of the factory passes unchanged; leaves tagged before it keep their tags.
void FinalizeMatchingPattern(Construction::Unit& pattern, Construction::UnitFactory& factory);

}  // namespace Util
}  // namespace Por
