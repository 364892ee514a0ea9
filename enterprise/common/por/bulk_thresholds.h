#pragma once

// The sizes at which the bulk fill (bulk_fill.h) changes its way of holding items. Nothing else depends
// on their values; the tests size their cases from them, so that each way is reached whatever they are.

#include <cstddef>

namespace Por {
namespace Detail {

// The composite's and the trait set's thresholds are two facts, not one: each is where shifting that
// holder's own sequence of pointers stops paying against its bulk form, and the bulk forms differ (names
// held aside in a table and sorted once, against traits in a list of blocks searched by value order). That
// they are equal is chance; either may move alone.

// A composite of fewer properties takes every property set in bulk in place; a larger one holds aside
// those that do not go at its end (CompositeValueHolder::SetInBulk).
inline constexpr std::size_t kCompositeAsideFrom = 32;

// A trait set of fewer traits takes every trait added in bulk in place; a larger one moves to a list of
// blocks (TraitsHolder::AddInBulk), unless the trait goes at its end past at most kTraitsComparedInPlace
// traits it must be compared with.
inline constexpr std::size_t kTraitListFrom = 32;
// The traits neither before nor after an added one (those it must be compared with) that are compared one
// by one; a list compares more than this many through an index of their buckets, made when first needed.
inline constexpr std::size_t kTraitsComparedInPlace = 8;

// The most items in one block of a PositionList (the trait list); a full block splits in two.
inline constexpr std::size_t kPositionListBlock = 512;

}  // namespace Detail
}  // namespace Por
