#pragma once

// Sizes on either side of the partner lookups' thresholds (lookup_thresholds.h), for the tests that mean to
// reach one way of a lookup or the other: taken from the thresholds, so that moving one keeps each way
// reached. Two containers of n items each have n * n pairs between them.

#include <algorithm>
#include <cstddef>

#include "enterprise/common/por/lookup_thresholds.h"

namespace portest {
namespace lookup {

constexpr std::size_t FloorSqrt(std::size_t n) {
  std::size_t root = 0;
  while ((root + 1) * (root + 1) <= n) ++root;
  return root;
}

// Two trait sets of this many traits each: Util::AreTraitsEqual tests every pair, or looks partners up.
inline constexpr std::size_t kTraitsPairwise = FloorSqrt(Por::Detail::kPairsCompared);
inline constexpr std::size_t kTraitsLookedUp = kTraitsPairwise + 1;
// Two arrays of this many elements each: "HasIntersection" tests every pair, or indexes the operand.
inline constexpr std::size_t kElementsPairwise = FloorSqrt(Por::Detail::kPairsTried);
inline constexpr std::size_t kElementsIndexed = kElementsPairwise + 1;
// This many traits looked up among one set's: the set's own search by name, or an index of the set.
inline constexpr std::size_t kLookupsScanned = Por::Detail::kScannedLookups;
inline constexpr std::size_t kLookupsIndexed = Por::Detail::kScannedLookups + 1;

// Sets and arrays of this many items each: every lookup takes its way without an index (at least 1: no
// threshold is 0, lookup_thresholds.h); or every lookup indexes.
inline constexpr std::size_t kAllInPlace = std::min({kTraitsPairwise, kElementsPairwise, kLookupsScanned});
inline constexpr std::size_t kAllIndexed = std::max({kTraitsLookedUp, kElementsIndexed, kLookupsIndexed});

}  // namespace lookup
}  // namespace portest
