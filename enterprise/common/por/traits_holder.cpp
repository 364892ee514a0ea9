#include "enterprise/common/por/traits_holder.h"

#include "enterprise/common/por/module_error.h"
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

template <class Sequence>
std::pair<std::size_t, std::size_t> NameRange(const Sequence& traits, const Name& name) {
  const std::size_t lower =
      Detail::PartitionPoint(traits.size(), [&](std::size_t i) { return CompareNames(traits[i]->GetName(), name) < 0; });
  const std::size_t upper =
      Detail::PartitionPoint(traits.size(), [&](std::size_t i) { return CompareNames(traits[i]->GetName(), name) <= 0; });
  return {lower, upper};
}

}  // namespace

TraitsHolder::~TraitsHolder() {
  // In set order, then the sequence.
  if (traits_) {
    for (auto& trait : *traits_) trait.reset();
  }
}

void TraitsHolder::ForEach(ItemProcessor<const View::Trait>& processor) const {
  if (!traits_) return;
  for (const auto& trait : *traits_) {
    if (processor.Process(*trait)) return;
  }
}

void TraitsHolder::ForEachNamed(const Name& name, ItemProcessor<const View::Trait>& processor) const {
  if (!traits_) return;
  const auto [lower, upper] = NameRange(*traits_, name);
  for (std::size_t i = lower; i < upper; ++i) {
    if (processor.Process(*(*traits_)[i])) return;
  }
}

void TraitsHolder::Add(Construction::TraitPtr trait) {
  if (!trait) {
    Detail::ThrowNullUnit({0x5CD0989439B91C3DULL, "enterprise/common/por/traits_holder", "Add", 109});
  }
  if (!traits_) traits_ = std::make_unique<Sequence>();
  Sequence& traits = *traits_;
  const View::Trait& added = *trait;
  const std::size_t lower =
      Detail::PartitionPoint(traits.size(), [&](std::size_t i) { return TraitBefore(*traits[i], added); });
  const std::size_t upper =
      Detail::PartitionPoint(traits.size(), [&](std::size_t i) { return !TraitBefore(added, *traits[i]); });
  // An equal trait is held already: the new one is dropped with its value when it goes out of scope. The
  // range is confirmed by the equality because a NaN double compares as neither before nor after any
  // double, which would otherwise drop a trait that equals none of those held.
  for (std::size_t i = lower; i < upper; ++i) {
    if (Util::IsEqual(traits[i]->GetValue(), added.GetValue())) return;
  }
  // Behind such traits that are merely unordered against it, so that they keep the order they came in: a
  // set read from a blob writes the same blob again. Without them the range is empty and this is its start.
  traits.insert(traits.begin() + static_cast<std::ptrdiff_t>(upper), std::move(trait));
}

std::uint32_t TraitsHolder::Remove(const Name& name) {
  if (!traits_) return 0;
  const auto [lower, upper] = NameRange(*traits_, name);
  if (upper <= lower) return 0;
  traits_->erase(traits_->begin() + static_cast<std::ptrdiff_t>(lower),
                 traits_->begin() + static_cast<std::ptrdiff_t>(upper));
  return static_cast<std::uint32_t>(upper - lower);
}

}  // namespace Por
