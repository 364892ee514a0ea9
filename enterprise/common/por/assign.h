#pragma once

// Assignment: the source's values are copied into an existing destination of the same shape, in place.
// The kinds must be equal (no conversion, not even between integer widths); every trait of the source must
// be held, with an equal value, by the destination; every property of the source must exist in the
// destination, recursively; an array is replaced as a whole by copies of the source's elements. The
// destination keeps its identity, its traits and the properties the source does not name.
//
// The whole tree is checked before anything changes, so a misfit (0xFA0010 a missing property, 0xFA0011
// different kinds, 0xFA0012 a missing trait; Por::ModuleError) leaves the destination as it was.

#include "enterprise/common/por/unit_factory.h"

namespace Por {

inline constexpr std::uint32_t kErrorAssignProperties = 0xFA0010;
inline constexpr std::uint32_t kErrorAssignTypes = 0xFA0011;
inline constexpr std::uint32_t kErrorAssignTraits = 0xFA0012;

namespace Util {

// The source may be the destination or lie inside it: source elements are copied before a destination
// array is emptied.
void Assign(Modification::Unit& destination, const View::Unit& source, Construction::UnitFactory& factory);

// As Assign, for a source that its caller has just made and that therefore lies nowhere inside the
// destination: the search for it, which reads the whole destination with its traits, is left out.
void AssignFromFresh(Modification::Unit& destination, const View::Unit& source, Construction::UnitFactory& factory);

}  // namespace Util
}  // namespace Por
