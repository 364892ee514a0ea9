#pragma once

// Keys that let a lookup find the units equal to a given one without comparing it with every candidate:
// two units that are equal have the same key, so a lookup compares only the units of its key's bucket, and
// still confirms each with the equality itself. A unit holding a NaN double anywhere (in its value, an
// element, a property unit or a trait value) equals no unit but itself; its key says so, and its bucket is
// then its own address. The keys rest on what every unit tree of the library keeps: no unit belongs to two
// trees, so two distinct units never share an element, a property or a trait.
//
// What a key covers: everything the equality compares, and nothing it ignores. Scalars, blobs, GUIDs and
// strings by their values (-0.0 and +0.0 alike); an error by its chain as the error order reads it: each
// record's code down to the end of the chain (a record of code 0 ends it as no record does), and each
// record's fields named before the last comma of its field-name list, with the field's UTF-16 text, else its
// 8-bit text, else its number (message texts, line tags, source locations and the last listed field take no
// part); arrays by their elements' keys in order; composites by their property names and units' keys in
// name order (not by insertion order, nor by the names' hashes); a unit's traits by the set of their names
// and values' keys, each pair once however often the set holds it. A unit's key does not depend on whether
// it is a holder of the library or a copy of it.
//
// What a lookup costs (PartnerIndex): building the index sorts the n candidates by key, O(n log n). Finding a
// partner is a binary search for its bucket; a bucket of one candidate costs one equality test. Units that
// differ can still share a key (a hash collision; the hashes are keyed by a secret drawn once per process,
// so keys mean nothing outside it and a peer cannot work collisions out beforehand): the candidates of such
// a bucket are ordered by the units' own order (Util::Compare, or Util::CompareValues when traits take no
// part), which gives 0 exactly for equal units that hold no NaN, so a lookup there is a binary search of
// O(log b) order comparisons and one equality test, never a pass over the bucket, and nothing is kept per
// pair. Those comparisons read the values as the equality does; where the values themselves hold traits whose
// keys collide too, a lookup at each such level compares up to log2(b) + 1 pairs of the level below, not one.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "enterprise/common/por/lookup_thresholds.h"
#include "enterprise/common/por/sorted_search.h"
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
// The key of a trait: its name and its value's key; unique when the value's is.
EqualityKey TraitKey(const View::Trait& trait);
// The order of two traits whose keys agree: by name, then by the values' full order (Util::Compare).
int TraitOrder(const View::Trait& a, const View::Trait& b);

// The traits of a set, in set order.
std::vector<const View::Trait*> CollectTraits(const View::Traits& traits);
// The traits of `traits` (in their order) that are not in `paired` (partners already found for the other
// side's traits), which alone still need a lookup on the other side: O(n log n).
std::vector<const View::Trait*> Unpaired(const std::vector<const View::Trait*>& traits,
                                         std::vector<const View::Trait*> paired);

std::uint64_t HashBytes(const void* bytes, std::size_t count, std::uint64_t seed = 0);
std::uint64_t HashText(const char* text);
std::uint64_t Combine(std::uint64_t seed, std::uint64_t value);

// An index of items (the traits of a set, the elements of an array) for finding, among them, the first one
// (in the order they were given) equal to an item from elsewhere. Items whose key is unique are found only
// through the very unit they stand for (its identity), the others through their bucket; within a bucket
// they are ordered by `order` (three-way over two items of one bucket: 0 exactly when they are equal, a
// total preorder over units holding no NaN), and among equal ones by position. Holds the items, their
// positions and keys: O(n) memory.
template <class Item>
class PartnerIndex {
 public:
  // `key(item)`: the item's EqualityKey (for a trait, of its name and value); `identity(item)`: the unit that
  // alone can equal an item whose key is unique; `order(a, b)` as above.
  template <class KeyOf, class IdentityOf, class Order>
  PartnerIndex(std::vector<const Item*> items, KeyOf key, IdentityOf identity, Order order);

  // The first item equal to a sought one whose key is `key` and identity `identity`: `order(item)`, the
  // three-way order of an item of its bucket against the sought one, places it in the bucket; `equal(item)`
  // confirms the item found. Null when there is none.
  template <class Order, class Equal>
  const Item* Find(const EqualityKey& key, const void* identity, Order order, Equal equal) const;

  const std::vector<const Item*>& Items() const { return items_; }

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
// through a PartnerIndex of the set's traits, ordered within a bucket by name and Util::Compare of the
// values. Either way the answer is the same.
class TraitPartners {
 public:
  // `queries`: how many lookups are coming.
  TraitPartners(const View::Traits& traits, std::size_t queries);

  const View::Trait* Find(const View::Trait& trait) const;

 private:
  const View::Traits* traits_;
  std::optional<PartnerIndex<View::Trait>> index_;
};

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
  // Stable sorts keep the positions in order among equal keys, and the runs of one bucket in order among
  // equal items; they stay within bounds whatever the order answers.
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
