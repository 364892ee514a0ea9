#pragma once

// Access to a unit that may or may not be an array, without a visitor at every call site. A unit of any
// other kind is simply not an array here: its size is 0, it has no element, it includes nothing, and an
// element appended to it is destroyed. Only ForEachArrayElement insists on an array.

#include <cstdint>

#include "enterprise/common/por/unit.h"

namespace Por {

std::uint64_t GetArraySize(const View::Unit& unit);

// The element at index, or null when the unit is not an array; an index at or past the size raises
// 0xFA000F "POR: Out of range.".
const View::Unit* GetArrayElement(const View::Unit& unit, std::uint64_t index);
Construction::Unit* GetArrayElement(Construction::Unit& unit, std::uint64_t index);

// Some element e of the array has Por::Util::IsEqual(item, e), resp. Por::Util::IsValueEqual(item, e).
bool ArrayIncludes(const View::Unit& array, const View::Unit& item);
bool ArrayIncludesValue(const View::Unit& array, const View::Unit& item);

// The elements in order until the processor answers true; a unit that is not an array raises the
// type-mismatch error 0xFA000A (an array expected).
void ForEachArrayElement(const View::Unit& unit, ItemProcessor<const View::Unit>& processor);

// Appends the element when the unit is an array; otherwise the element is destroyed.
void AppendArrayElement(Construction::Unit& unit, Construction::UnitPtr element);

}  // namespace Por
