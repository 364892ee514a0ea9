#pragma once

// Keys that let a lookup find the units equal to a given one without comparing it with every candidate:
// two units that are equal have the same key, so a lookup compares only the units of its key's bucket, and
// still confirms each with the equality itself. A unit holding a NaN double anywhere (in its value, an
// element, a property unit or a trait value) equals no unit but itself; its key says so, and its bucket is
// then its own address. The keys rest on what every unit tree of the library keeps: no unit belongs to two
// trees, so two distinct units never share an element, a property or a trait.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "enterprise/common/por/item_processor.h"
#include "enterprise/common/por/unit.h"

namespace Por {
namespace Detail {

struct EqualityKey {
  std::uint64_t hash = 0;
  // The unit can only be equal to itself (the hash means nothing then).
  bool unique = false;
};

// Agrees for units that Util::IsEqual finds equal.
EqualityKey UnitKey(const View::Unit& unit);
// Agrees for units that Util::IsValueEqual finds equal; the unit's own traits take no part.
EqualityKey ValueKey(const View::Unit& unit);
// UnitKey of the trait's value; the library's trait holders work it out once.
EqualityKey TraitValueKey(const View::Trait& trait);

// Where a unit with that key lies in an index: equal units share the bucket.
std::uint64_t Bucket(const EqualityKey& key, const View::Unit& unit);
// The bucket of a trait: its name and its value's bucket.
std::uint64_t TraitBucket(const View::Trait& trait);

// The traits of a set, in set order.
std::vector<const View::Trait*> CollectTraits(const View::Traits& traits);

// Finds, among the traits of one set, the partners of traits from elsewhere: the traits of the same name
// whose value passes a test (an equality), the first in set order. Asked once or a few times it looks
// through the traits of that name as the set hands them out; asked more often, through an index of the
// set's traits by bucket, so that only the traits of the sought one's bucket are tested. Either way the
// answer is the same, provided the test holds only for values that Util::IsEqual finds equal.
class TraitPartners {
 public:
  // `queries`: how many lookups are coming.
  TraitPartners(const View::Traits& traits, std::size_t queries);

  // The first trait of `trait`'s name for whose value `test` answers true, or null.
  template <class Test>
  const View::Trait* Find(const View::Trait& trait, Test test) const;

 private:
  const View::Traits* traits_;
  std::vector<const View::Trait*> ordered_;
  // (bucket, position in set order), sorted.
  std::vector<std::pair<std::uint64_t, std::size_t>> index_;
  bool indexed_ = false;
};

// Lookups up to this many go through the set's own search by name.
inline constexpr std::size_t kScannedLookups = 4;

std::uint64_t HashBytes(const void* bytes, std::size_t count, std::uint64_t seed = 0);
std::uint64_t HashText(const char* text);
std::uint64_t Combine(std::uint64_t seed, std::uint64_t value);

template <class Test>
const View::Trait* TraitPartners::Find(const View::Trait& trait, Test test) const {
  if (!indexed_) {
    const View::Trait* found = nullptr;
    auto named = MakeProcessor<const View::Trait>([&](const View::Trait& candidate) {
      if (!test(candidate)) return false;
      found = &candidate;
      return true;
    });
    traits_->ForEachNamed(trait.GetName(), named);
    return found;
  }
  const std::uint64_t bucket = TraitBucket(trait);
  auto at = std::lower_bound(index_.begin(), index_.end(), std::make_pair(bucket, std::size_t{0}));
  for (; at != index_.end() && at->first == bucket; ++at) {
    const View::Trait& candidate = *ordered_[at->second];
    if (candidate.GetName() == trait.GetName() && test(candidate)) return &candidate;
  }
  return nullptr;
}

}  // namespace Detail
}  // namespace Por
