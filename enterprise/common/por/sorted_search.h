#pragma once

#include <cstddef>

namespace Por {
namespace Detail {

// The first index in [0, size) for which before(index) is false, by bisection; size when there is none.
// Unlike the standard algorithms it is well defined for any predicate: with an order that is not a strict
// weak order (the value order of doubles holding NaN) it still ends, at some index between the elements
// for which before holds consistently and those for which it fails consistently.
template <class Before>
std::size_t PartitionPoint(std::size_t size, Before before) {
  std::size_t first = 0;
  std::size_t count = size;
  while (count > 0) {
    const std::size_t half = count / 2;
    const std::size_t middle = first + half;
    if (before(middle)) {
      first = middle + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return first;
}

}  // namespace Detail
}  // namespace Por
