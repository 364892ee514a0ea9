#pragma once

// The sizes at which the partner lookups stop testing candidates one by one and find them through an index
// of their keys (Detail::PartnerIndex, partner_index.h). Both ways give the same answers; a threshold only says
// where building an index starts to cost less than it saves, and no answer and no other code depends on its
// value (beyond the buffer noted at kPairsCompared). The tests size their cases from them, so that each way
// is reached whatever they are.
//
// They are not the bulk fill's (bulk_thresholds.h): those say how a holder keeps the items it is being filled
// with, these how the items of two filled containers are paired. Each of the three may move alone.

#include <cstddef>

namespace Por {
namespace Detail {

// Util::AreTraitsEqual: two trait sets with at most this many pairs between them (the product of their
// sizes) test every pair, each once; larger ones look each trait's partner up (TraitPartners). The answers of
// the pairs are kept in a buffer of this many bytes on the stack, one for each level of trait values being
// compared, so the value stays small.
inline constexpr std::size_t kPairsCompared = 64;

// "HasIntersection" (unit_match.cpp): two arrays with at most this many pairs of elements between them (the
// product of their sizes) test every pair; larger ones look each source element up in an index of the
// operand's elements.
inline constexpr std::size_t kPairsTried = 64;

// TraitPartners (partner_index.h), behind Util::AreTraitsIncluded, Util::AreTraitsEqual past kPairsCompared
// and the trait walk (Util::WalkUnitTraits, and so Util::Compare): up to this many lookups among one set's
// traits go through the set's own search by name; more through an index of the set, built once.
inline constexpr std::size_t kScannedLookups = 4;

// A threshold of 0 would leave its lookup only the way through an index, and the way without one (which
// small cases take, and the tests reach through lookup_sizes.h) unused and untested.
static_assert(kPairsCompared >= 1 && kPairsTried >= 1 && kScannedLookups >= 1,
              "every partner lookup keeps a way without an index");

}  // namespace Detail
}  // namespace Por
