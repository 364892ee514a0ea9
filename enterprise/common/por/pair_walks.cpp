/*
 * Steps through two containers side by side and reports to a walker what matches and what is left
 * over. Items arrive through callbacks wrapped by MakeProcessor, and a callback's true answer
 * shows up as Stopped(), which is how a walker's wish to end travels out of nested lookups. Arrays
 * are matched by index; properties and traits take a left pass first and then a right pass that
 * reports only what the left side lacks.
 */
#include "enterprise/common/por/pair_walks.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "enterprise/common/por/partner_index.h"
#include "enterprise/common/por/unit_equality.h"

namespace Por {
namespace Util {

namespace {

// Hands the elements of one array from index `from` on to `answer`, up to its first true.
template <class Answer>
void WalkRest(const View::ArrayValue& array, std::uint64_t from, const Answer& answer) {
  const std::uint64_t size = array.GetSize();
  for (std::uint64_t i = from; i < size; ++i) {
    auto rest = MakeProcessor<const View::Unit>(answer);
    array.At(i, rest);
    if (rest.Stopped()) return;
  }
}

}  // namespace

void WalkArrayElements(const View::ArrayValue& first, const View::ArrayValue& second, ArrayElementsWalker& walker) {
  const std::uint64_t firstSize = first.GetSize();
  const std::uint64_t secondSize = second.GetSize();
  // With sizes 2 and 5, indexes 0 and 1 are paired and 2 to 4 go to ProcessRightOnly. With equal
  // sizes the rest is empty and neither one-sided call is made.
  const std::uint64_t common = std::min(firstSize, secondSize);
  for (std::uint64_t i = 0; i < common; ++i) {
    auto pair = MakeProcessor<const View::Unit>([&](const View::Unit& left) {
      auto right = MakeProcessor<const View::Unit>([&](const View::Unit& element) { return walker.ProcessPair(left, element); });
      second.At(i, right);
      // Passes the walker's answer from the inner callback to the outer one, so that the check
      // after first.At sees it.
      return right.Stopped();
    });
    first.At(i, pair);
    if (pair.Stopped()) return;
  }
  if (secondSize < firstSize) {
    WalkRest(first, common, [&](const View::Unit& element) { return walker.ProcessLeftOnly(element); });
  } else {
    WalkRest(second, common, [&](const View::Unit& element) { return walker.ProcessRightOnly(element); });
  }
}

void WalkCompositeProperties(const View::CompositeValue& left, const View::CompositeValue& right,
                             CompositePropertyWalker& walker) {
  auto leftPass = MakeProcessor<const View::Property>([&](const View::Property& property) {
    auto pair = MakeProcessor<const View::Property>([&](const View::Property& other) { return walker.ProcessPair(property, other); });
    // Find tells whether the name exists on the right, not what the walker answered; that answer
    // has to be read from pair.
    return right.Find(property.GetName(), pair) ? pair.Stopped() : walker.ProcessLeftOnly(property);
  });
  left.ForEach(leftPass);
  // Without this return, a walk ended in the left pass would go on to report right properties.
  if (leftPass.Stopped()) return;
  auto rightPass = MakeProcessor<const View::Property>([&](const View::Property& property) {
    auto any = MakeProcessor<const View::Property>([](const View::Property&) { return true; });
    return !left.Find(property.GetName(), any) && walker.ProcessRightOnly(property);
  });
  right.ForEach(rightPass);
}

void WalkUnitTraits(const View::Unit& left, const View::Unit& right, UnitTraitsWalker& walker) {
  const std::vector<const View::Trait*> leftTraits = Por::Detail::CollectTraits(left.GetTraits());
  const std::vector<const View::Trait*> rightTraits = Por::Detail::CollectTraits(right.GetTraits());
  // The partner of a left trait: the first right trait of the name with an equal value. A right trait so
  // paired has a left one of its name and value, so the right pass passes over it without a lookup.
  const Por::Detail::TraitPartners rightPartners(right.GetTraits(), leftTraits.size());
  std::vector<const View::Trait*> paired;
  for (const View::Trait* trait : leftTraits) {
    const View::Trait* partner = rightPartners.Find(*trait);
    // Equal left traits can share one partner, so the same pointer may be listed twice; the list
    // serves only as a set.
    if (partner != nullptr) paired.push_back(partner);
    if (partner != nullptr ? walker.ProcessPair(*trait, *partner) : walker.ProcessLeftOnly(*trait)) return;
  }
  const std::vector<const View::Trait*> unpaired = Por::Detail::Unpaired(rightTraits, std::move(paired));
  // Built only once the left pass has run to its end, and sized by the lookups still to come.
  const Por::Detail::TraitPartners leftPartners(left.GetTraits(), unpaired.size());
  for (const View::Trait* trait : unpaired) {  // in set order
    // An unpaired right trait can still have an equal on the left: with one left trait and two
    // equal right ones, the first right one is paired and the second is passed over here.
    if (leftPartners.Find(*trait) == nullptr && walker.ProcessRightOnly(*trait)) return;
  }
}

}  // namespace Util
}  // namespace Por
