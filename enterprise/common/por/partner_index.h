#pragma once

// Finding partners: among the items of one container (the traits of a set, the elements of an array), the
// first one equal to an item from elsewhere, without comparing it with every candidate. The index groups
// the candidates by their equality keys (equality_key.h), so a lookup compares only those of its key's
// bucket, and still confirms the one it finds with the equality itself.
//
// What a lookup costs: building the index sorts the n candidates by key, O(n log n). Finding a partner is a
// binary search for its bucket; a bucket of one candidate costs one equality test. Units that differ can
// still share a key, by chance or because a peer made them so (the hashes do not stop that,
// equality_key.h): the candidates of such a bucket are ordered by the units' own order (Util::Compare, or
// Util::CompareValues when traits take no part), which gives 0 exactly for equal units that hold no NaN, so
// a lookup there is a binary search of O(log b) order comparisons and one equality test, never a pass over
// the bucket, and nothing is kept per pair. That search, not the hash, is what keeps colliding values from
// costing a pass per lookup. Those comparisons read the values as the equality does; where the values
// themselves hold traits whose keys collide too, a lookup at each such level compares up to log2(b) + 1
// pairs of the level below, not one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "enterprise/common/por/equality_key.h"
#include "enterprise/common/por/lookup_thresholds.h"
#include "enterprise/common/por/sorted_search.h"
#include "enterprise/common/por/unit.h"

namespace Por {
namespace Detail {

// An index of items for finding, among them, the first one (in the order they were given) equal to an item
// from elsewhere. Items whose key is unique are found only through the very unit they stand for (its
// identity), the others through their bucket, the hash of their key; within a bucket they are ordered by
// `order` (three-way over two items of one bucket: 0 exactly when they are equal, a total preorder over
// units holding no NaN), and among equal ones by position. Holds the items, their positions and keys: O(n)
// memory.
template <class Item>
class PartnerIndex {
 public:
  // `key(item)`: the item's EqualityKey (for a trait, TraitKey); `identity(item)`: the unit that alone can
  // equal an item whose key is unique; `order(a, b)` as above.
  template <class KeyOf, class IdentityOf, class Order>
  PartnerIndex(std::vector<const Item*> items, KeyOf key, IdentityOf identity, Order order);

  // The first item equal to a sought one whose key is `key` and identity `identity`: `order(item)`, the
  // three-way order of an item of its bucket against the sought one, places it in the bucket; `equal(item)`
  // confirms the item found. Null when there is none.
  template <class Order, class Equal>
  const Item* Find(const EqualityKey& key, const void* identity, Order order, Equal equal) const;

 private:
  struct Entry {
    std::uint64_t key;  // the bucket, or the identity of a unique item
    std::size_t position;
  };
  static bool ByKey(const Entry& a, const Entry& b) { return a.key < b.key; }
  // The entries of `key`.
  static std::pair<std::size_t, std::size_t> Run(const std::vector<Entry>& entries, std::uint64_t key) {
    const std::size_t lower = PartitionPoint(entries.size(), [&](std::size_t i) { return entries[i].key < key; });
    const std::size_t upper = PartitionPoint(entries.size(), [&](std::size_t i) { return entries[i].key <= key; });
    return {lower, upper};
  }

  std::vector<const Item*> items_;
  std::vector<Entry> keyed_;       // by bucket, then by order, then by position
  std::vector<Entry> identified_;  // by identity, then by position
};

// Finds, among the traits of one set, the partners of traits from elsewhere: the first trait in set order
// of the same name whose value Util::IsEqual finds equal. Asked once or a few times it looks through the
// traits of that name as the set hands them out; asked more often (past kScannedLookups, lookup_thresholds.h),
// through a PartnerIndex of the set's traits, ordered within a bucket by TraitOrder. Either way the answer is
// the same.
class TraitPartners {
 public:
  // `queries`: how many lookups are coming.
  TraitPartners(const View::Traits& traits, std::size_t queries);

  const View::Trait* Find(const View::Trait& trait) const;

 private:
  const View::Traits* traits_;
  std::optional<PartnerIndex<View::Trait>> index_;
};

// The traits of a set, in set order.
std::vector<const View::Trait*> CollectTraits(const View::Traits& traits);
// The traits of `traits` (in their order) that are not in `paired` (partners already found for the other
// side's traits), which alone still need a lookup on the other side: O(n log n).
std::vector<const View::Trait*> Unpaired(const std::vector<const View::Trait*>& traits,
                                         std::vector<const View::Trait*> paired);

template <class Item>
template <class KeyOf, class IdentityOf, class Order>
PartnerIndex<Item>::PartnerIndex(std::vector<const Item*> items, KeyOf key, IdentityOf identity, Order order)
    : items_(std::move(items)) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const EqualityKey k = key(*items_[i]);
    if (k.unique) {
      identified_.push_back({static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(identity(*items_[i]))), i});
    } else {
      keyed_.push_back({k.hash, i});
    }
  }
  // Stable sorts keep the positions in order among equal keys, and the items of one bucket in order among
  // equal ones, so a lookup finds the first. `order` is a total preorder over every item that reaches it: an
  // item holding a NaN, over which it is none, has a unique key and is indexed by identity, never sorted.
  std::stable_sort(identified_.begin(), identified_.end(), ByKey);
  std::stable_sort(keyed_.begin(), keyed_.end(), ByKey);
  for (std::size_t first = 0; first < keyed_.size();) {
    std::size_t last = first + 1;
    while (last < keyed_.size() && keyed_[last].key == keyed_[first].key) ++last;
    if (last - first > 1) {
      std::stable_sort(keyed_.begin() + static_cast<std::ptrdiff_t>(first), keyed_.begin() + static_cast<std::ptrdiff_t>(last),
                       [&](const Entry& a, const Entry& b) { return order(*items_[a.position], *items_[b.position]) < 0; });
    }
    first = last;
  }
}

template <class Item>
template <class Order, class Equal>
const Item* PartnerIndex<Item>::Find(const EqualityKey& key, const void* identity, Order order, Equal equal) const {
  if (key.unique) {
    // Only the unit itself: any of its entries (the same unit under the same name, say) will do, the first.
    const auto [lower, upper] =
        Run(identified_, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(identity)));
    for (std::size_t i = lower; i < upper; ++i) {
      if (equal(*items_[identified_[i].position])) return items_[identified_[i].position];
    }
    return nullptr;
  }
  const auto run = Run(keyed_, key.hash);
  const std::size_t from = run.first;
  const std::size_t upper = run.second;
  std::size_t lower = from;
  if (upper - from > 1) {
    lower += PartitionPoint(upper - from, [&](std::size_t i) { return order(*items_[keyed_[from + i].position]) < 0; });
  }
  if (lower == upper) return nullptr;
  const Item* candidate = items_[keyed_[lower].position];
  return equal(*candidate) ? candidate : nullptr;
}

}  // namespace Detail
}  // namespace Por
