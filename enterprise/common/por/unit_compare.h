#pragma once

// The three-way order of units: -1 (left first), 0 or 1. Values decide first and traits only break a tie.
// Values of different kinds are ordered by their kind indexes alone (nil first, composite last). Doubles:
// -1 when left < right, 0 when equal (-0.0 and +0.0 too), 1 otherwise, so a NaN against anything gives 1
// both ways. That makes the order no strict weak order when NaN is about: never hand it to std::sort,
// std::equal_range or the like.

#include "enterprise/common/por/unit.h"

namespace Por {
namespace Util {

// Values, then traits; 0 for the same object without reading it.
int Compare(const View::Unit& left, const View::Unit& right);
// Compare gives -1; false for the same object.
bool Less(const View::Unit& left, const View::Unit& right);
// The values alone, traits ignored.
int CompareValues(const View::Unit& left, const View::Unit& right);

// A shorter array first; equal sizes: the first pair of elements that differ under Compare.
int CompareArrays(const View::ArrayValue& left, const View::ArrayValue& right);
// Different property names: the largest name present on the left only against the largest present on the
// right only (a side with none comes first). The same names: the first property whose units differ.
int CompareComposites(const View::CompositeValue& left, const View::CompositeValue& right);
// Traits with an equal same-named partner cancel out; of what is left the largest unmatched trait of each
// side (by name, then value) decides, a side with none coming first.
int CompareTraits(const View::Unit& left, const View::Unit& right);

}  // namespace Util
}  // namespace Por
