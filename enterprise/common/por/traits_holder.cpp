#include "enterprise/common/por/traits_holder.h"

#include <set>

#include "enterprise/common/por/bulk_fill.h"
#include "enterprise/common/por/bulk_thresholds.h"
#include "enterprise/common/por/equality_key.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/position_list.h"
#include "enterprise/common/por/sorted_search.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_equality.h"

namespace Por {

namespace {

// Set order: by name, then by the three-way order of the values. The value order is not a strict weak
// order when doubles hold NaN, so it is only ever used through the plain binary search of sorted_search.h.
bool TraitBefore(const View::Trait& a, const View::Trait& b) {
  const int byName = CompareNames(a.GetName(), b.GetName());
  if (byName != 0) return byName < 0;
  return Util::Less(a.GetValue(), b.GetValue());
}

// The positions [lower, upper) of the traits of that name; `at` reaches a position.
template <class At>
std::pair<std::size_t, std::size_t> NameRange(std::size_t size, At at, const Name& name) {
  const std::size_t lower =
      Detail::PartitionPoint(size, [&](std::size_t i) { return CompareNames(at(i).GetName(), name) < 0; });
  const std::size_t upper =
      Detail::PartitionPoint(size, [&](std::size_t i) { return CompareNames(at(i).GetName(), name) <= 0; });
  return {lower, upper};
}

// Where Add puts a trait: the range [lower, upper) of the traits held that are neither before nor after it.
// An equal trait there means it is dropped; otherwise it goes at upper, behind such traits that are merely
// unordered against it (a NaN double compares as neither before nor after any double), so that they keep
// the order they came in and a set read from a blob writes the same blob again.
template <class At>
std::pair<std::size_t, std::size_t> AddRange(std::size_t size, At at, const View::Trait& added) {
  const std::size_t lower = Detail::PartitionPoint(size, [&](std::size_t i) { return TraitBefore(at(i), added); });
  const std::size_t upper = Detail::PartitionPoint(size, [&](std::size_t i) { return !TraitBefore(added, at(i)); });
  return {lower, upper};
}

[[noreturn]] void ThrowNullTrait() {
  Detail::ThrowNullUnit({0x5CD0989439B91C3DULL, "enterprise/common/por/traits_holder", "Add", 109});
}

}  // namespace

// The list of a set being filled in bulk. The range that Add would search for an equal trait is found by
// the same bisection over positions. A short range is searched as Add searches it; a long one (traits
// unordered against the added one, NaN doubles) through an index made the first time one is met: the traits
// in the range that could be equal are those of the added one's bucket (the hash of its Detail::TraitKey, as
// in every index of traits), so only they are compared, wherever they are in the range. Within a bucket
// (units that differ can share one) the traits are ordered by name and value, so the equal ones are found by
// a search, not by passing over the bucket.
struct TraitsHolder::Bulk {
  Detail::BulkFill* fill = nullptr;  // null once the fill went unsettled
  std::size_t slot = 0;
  Detail::PositionList<Construction::TraitPtr> list;
  // The traits whose values can equal another unit, by bucket, then by name and value; made when first
  // needed. Holding no NaN, they are totally ordered.
  struct Candidate {
    std::uint64_t bucket;
    const View::Trait* trait;
  };
  struct ByBucket {
    bool operator()(const Candidate& a, const Candidate& b) const {
      if (a.bucket != b.bucket) return a.bucket < b.bucket;
      return Detail::TraitOrder(*a.trait, *b.trait) < 0;
    }
  };
  bool indexed = false;
  std::multiset<Candidate, ByBucket> candidates;

  const View::Trait& At(std::size_t position) const { return *list.At(position); }

  // A failed allocation leaves the list unindexed.
  void Index() {
    std::multiset<Candidate, ByBucket> built;
    list.TrackAll([&built](const Construction::TraitPtr& trait) {
      const Detail::EqualityKey key = Detail::TraitKey(*trait);
      if (key.unique) return false;
      built.insert({key.hash, trait.get()});
      return true;
    });
    candidates.swap(built);
    indexed = true;
  }

  // Whether a trait in [lower, upper) has a value equal to the added one's.
  bool HoldsEqual(std::size_t lower, std::size_t upper, const View::Trait& added) {
    if (upper - lower <= Detail::kTraitsComparedInPlace) {
      for (std::size_t i = lower; i < upper; ++i) {
        if (Util::IsEqual(At(i).GetValue(), added.GetValue())) return true;
      }
      return false;
    }
    // A value holding a NaN equals none of the set's, which are other units.
    const Detail::EqualityKey key = Detail::TraitKey(added);
    if (key.unique) return false;
    if (!indexed) Index();
    const auto [first, last] = candidates.equal_range({key.hash, &added});
    for (auto it = first; it != last; ++it) {
      const std::size_t position = list.PositionOf(it->trait);
      if (position >= lower && position < upper && Util::IsEqual(it->trait->GetValue(), added.GetValue())) return true;
    }
    return false;
  }

  // A failed allocation inserts nothing (and destroys the trait): a tracked trait's candidate goes in
  // first and out again when the list cannot take the trait.
  void Insert(std::size_t position, Construction::TraitPtr trait) {
    const View::Trait* held = trait.get();
    const Detail::EqualityKey key = indexed ? Detail::TraitKey(*held) : Detail::EqualityKey{};
    if (!indexed || key.unique) {
      list.Insert(position, std::move(trait), false);
      return;
    }
    const auto candidate = candidates.insert({key.hash, held});
    try {
      list.Insert(position, std::move(trait), true);
    } catch (...) {
      candidates.erase(candidate);
      throw;
    }
  }
};

TraitsHolder::Storage::Storage() = default;
TraitsHolder::Storage::~Storage() = default;

TraitsHolder::~TraitsHolder() {
  if (!storage_) return;
  // The traits in set order, from the sequence or from the list (settling would allocate), then the storage.
  for (auto& trait : storage_->traits) trait.reset();
  if (Bulk* bulk = storage_->bulk.get()) {
    if (bulk->fill != nullptr) bulk->fill->Leave(bulk->slot);
    bulk->list.Drain([](Construction::TraitPtr) {});
  }
}

void TraitsHolder::ForgetFill() noexcept { storage_->bulk->fill = nullptr; }

TraitsHolder::Storage& TraitsHolder::Store() {
  if (!storage_) storage_ = std::make_unique<Storage>();
  return *storage_;
}

std::size_t TraitsHolder::GetCount() const {
  if (!storage_) return 0;
  return storage_->bulk ? storage_->bulk->list.Size() : storage_->traits.size();
}

void TraitsHolder::ForEach(ItemProcessor<const View::Trait>& processor) const {
  if (!storage_) return;
  if (Bulk* bulk = storage_->bulk.get()) {
    bulk->list.InOrder([&](const Construction::TraitPtr& trait) { return processor.Process(*trait); });
    return;
  }
  for (const auto& trait : storage_->traits) {
    if (processor.Process(*trait)) return;
  }
}

void TraitsHolder::ForEachNamed(const Name& name, ItemProcessor<const View::Trait>& processor) const {
  if (!storage_) return;
  if (const Bulk* bulk = storage_->bulk.get()) {
    const auto at = [bulk](std::size_t i) -> const View::Trait& { return bulk->At(i); };
    const auto [lower, upper] = NameRange(bulk->list.Size(), at, name);
    for (std::size_t i = lower; i < upper; ++i) {
      if (processor.Process(bulk->At(i))) return;
    }
    return;
  }
  const Sequence& traits = storage_->traits;
  const auto [lower, upper] =
      NameRange(traits.size(), [&](std::size_t i) -> const View::Trait& { return *traits[i]; }, name);
  for (std::size_t i = lower; i < upper; ++i) {
    if (processor.Process(*traits[i])) return;
  }
}

void TraitsHolder::Add(Construction::TraitPtr trait) {
  if (!trait) ThrowNullTrait();
  if (storage_ && storage_->bulk) {
    AddToList(std::move(trait));
  } else {
    AddToSequence(std::move(trait));
  }
}

void TraitsHolder::AddInBulk(Construction::TraitPtr trait, Detail::BulkFill& fill) {
  if (!trait) ThrowNullTrait();
  Storage& storage = Store();
  if (storage.bulk) {
    AddToList(std::move(trait));
    return;
  }
  Sequence& traits = storage.traits;
  const auto range = AddRange(traits.size(), [&](std::size_t i) -> const View::Trait& { return *traits[i]; }, *trait);
  // A small set, or a trait that goes at the end past few traits it must be compared with, costs neither a
  // shift nor a long search.
  const bool fewCompared = range.second - range.first <= Detail::kTraitsComparedInPlace;
  if (traits.size() < Detail::kTraitListFrom || (range.second == traits.size() && fewCompared)) {
    AddToSequence(std::move(trait), range);
    return;
  }
  // The list, its blocks and the set's slot in the fill are allocated before a trait moves: a failed
  // allocation leaves the set as it was. The list holds the traits at the positions the range refers to.
  auto bulk = std::make_unique<Bulk>();
  fill.PrepareEnter();
  bulk->list.TakeAll(traits);
  traits.clear();
  bulk->fill = &fill;
  bulk->slot = fill.Enter(*this);
  storage.bulk = std::move(bulk);
  AddToList(std::move(trait), range);
}

void TraitsHolder::AddToSequence(Construction::TraitPtr trait) {
  Sequence& traits = Store().traits;
  const auto range = AddRange(traits.size(), [&](std::size_t i) -> const View::Trait& { return *traits[i]; }, *trait);
  AddToSequence(std::move(trait), range);
}

void TraitsHolder::AddToSequence(Construction::TraitPtr trait, std::pair<std::size_t, std::size_t> range) {
  Sequence& traits = storage_->traits;
  const View::Trait& added = *trait;
  const auto [lower, upper] = range;
  // The range is confirmed by the equality because a NaN double compares as neither before nor after any
  // double, which would otherwise drop a trait that equals none of those held. A value holding a NaN equals
  // none of them (they are other units), however many the range holds.
  if (lower < upper && !Detail::TraitValueKey(added).unique) {
    for (std::size_t i = lower; i < upper; ++i) {
      if (Util::IsEqual(traits[i]->GetValue(), added.GetValue())) return;  // the new one goes with its value
    }
  }
  traits.insert(traits.begin() + static_cast<std::ptrdiff_t>(upper), std::move(trait));
}

void TraitsHolder::AddToList(Construction::TraitPtr trait) {
  const Bulk& bulk = *storage_->bulk;
  const auto at = [&bulk](std::size_t i) -> const View::Trait& { return bulk.At(i); };
  const auto range = AddRange(bulk.list.Size(), at, *trait);
  AddToList(std::move(trait), range);
}

void TraitsHolder::AddToList(Construction::TraitPtr trait, std::pair<std::size_t, std::size_t> range) {
  Bulk& bulk = *storage_->bulk;
  const auto [lower, upper] = range;
  if (lower < upper && bulk.HoldsEqual(lower, upper, *trait)) return;  // the new one goes with its value
  bulk.Insert(upper, std::move(trait));
}

void TraitsHolder::Settle() {
  if (!storage_ || !storage_->bulk) return;
  // The sequence is allocated before a trait moves: a failed allocation leaves each in the list, which the
  // fill still notes.
  Sequence& traits = storage_->traits;
  traits.reserve(storage_->bulk->list.Size());
  const std::unique_ptr<Bulk> bulk = std::move(storage_->bulk);
  if (bulk->fill != nullptr) bulk->fill->Leave(bulk->slot);
  bulk->list.Drain([&traits](Construction::TraitPtr trait) { traits.push_back(std::move(trait)); });
}

std::uint32_t TraitsHolder::Remove(const Name& name) {
  if (!storage_) return 0;
  Settle();
  Sequence& traits = storage_->traits;
  const auto [lower, upper] =
      NameRange(traits.size(), [&](std::size_t i) -> const View::Trait& { return *traits[i]; }, name);
  if (upper <= lower) return 0;
  const auto first = traits.begin() + static_cast<std::ptrdiff_t>(lower);
  traits.erase(first, first + static_cast<std::ptrdiff_t>(upper - lower));
  return static_cast<std::uint32_t>(upper - lower);
}

}  // namespace Por
