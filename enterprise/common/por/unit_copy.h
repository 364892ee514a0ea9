#pragma once

#include "enterprise/common/por/unit_factory.h"

namespace Por {
namespace Util {

// A deep, independent copy of any unit made through the factory: the value with every element and
// property, recursively, then every trait with a copy of its value. The source is only read; items keep
// their order. An error of the factory or a container passes unchanged and the partial copy is destroyed.
Construction::UnitPtr CopyUnit(const View::Unit& source, Construction::UnitFactory& factory);

}  // namespace Util
}  // namespace Por
