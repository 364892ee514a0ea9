/*
 * Collects a trait set into pointers, drops those already paired, and finds equal traits either by
 * scanning or through a PartnerIndex. The constructor picks the method once from the expected
 * number of lookups, and Find follows that choice. The pointers refer to the set's own traits, so
 * the set must outlive them.
 */
#include "enterprise/common/por/partner_index.h"

#include <algorithm>
#include <vector>

#include "enterprise/common/por/item_processor.h"
#include "enterprise/common/por/unit_equality.h"

namespace Por {
namespace Detail {

std::vector<const View::Trait*> CollectTraits(const View::Traits& traits) {
  std::vector<const View::Trait*> all;
  auto collect = MakeProcessor<const View::Trait>([&all](const View::Trait& trait) {
    all.push_back(&trait);
    return false;
  });
  traits.ForEach(collect);
  return all;
}

std::vector<const View::Trait*> Unpaired(const std::vector<const View::Trait*>& traits,
                                         std::vector<const View::Trait*> paired) {
  // Sorted by address for the binary search alone; the result keeps the order of traits.
  std::sort(paired.begin(), paired.end());
  std::vector<const View::Trait*> unpaired;
  for (const View::Trait* trait : traits) {
    if (!std::binary_search(paired.begin(), paired.end(), trait)) unpaired.push_back(trait);
  }
  return unpaired;
}

namespace {

bool SameTrait(const View::Trait& a, const View::Trait& b) {
  return a.GetName() == b.GetName() && Util::IsEqual(a.GetValue(), b.GetValue());
}

}  // namespace

TraitPartners::TraitPartners(const View::Traits& traits, std::size_t queries) : traits_(&traits) {
  // An empty index_ is what tells Find to scan.
  if (queries <= kScannedLookups) return;
  index_.emplace(
      CollectTraits(traits), TraitKey, [](const View::Trait& t) -> const void* { return &t.GetValue(); }, TraitOrder);
}

const View::Trait* TraitPartners::Find(const View::Trait& trait) const {
  if (!index_) {
    const View::Trait* found = nullptr;
    auto named = MakeProcessor<const View::Trait>([&](const View::Trait& candidate) {
      // ForEachNamed has already matched the name, so only the value is left to test.
      if (!Util::IsEqual(trait.GetValue(), candidate.GetValue())) return false;
      found = &candidate;
      return true;
    });
    traits_->ForEachNamed(trait.GetName(), named);
    return found;
  }
  // The candidate goes first into TraitOrder: a negative result must mean that it sorts before the
  // sought trait.
  return index_->Find(
      TraitKey(trait), &trait.GetValue(), [&trait](const View::Trait& candidate) { return TraitOrder(candidate, trait); },
      [&trait](const View::Trait& candidate) { return SameTrait(trait, candidate); });
}

}  // namespace Detail
}  // namespace Por
