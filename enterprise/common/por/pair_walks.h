#pragma once

// Walks that match the items of two containers and hand every matched pair and every unmatched item to a
// walker: array elements by index, composite properties by name, a unit's traits by name and equal value.
// A true answer from the walker ends the walk. The walks raise nothing of their own; the trait walk lists
// both sets' traits and, for sets of more than a few traits, indexes them (Detail::TraitPartners), so that a
// partner is found without testing every trait of its name.

#include "enterprise/common/por/unit.h"

namespace Por {
namespace Util {

// The walker of one kind of item (View::Unit for array elements, View::Property, View::Trait).
template <class Item>
class PairWalker : private Common::NonCopyable {
 public:
  virtual ~PairWalker() = default;
  virtual bool ProcessPair(const Item& left, const Item& right) = 0;
  virtual bool ProcessLeftOnly(const Item& left) = 0;
  virtual bool ProcessRightOnly(const Item& right) = 0;
};

using ArrayElementsWalker = PairWalker<View::Unit>;
using CompositePropertyWalker = PairWalker<View::Property>;
using UnitTraitsWalker = PairWalker<View::Trait>;

namespace Detail {
// The unit an item of a walk stands for: an element itself, a property's unit, a trait's value.
inline const View::Unit& UnitOf(const View::Unit& element) { return element; }
inline const View::Unit& UnitOf(const View::Property& property) { return property.GetUnit(); }
inline const View::Unit& UnitOf(const View::Trait& trait) { return trait.GetValue(); }
}  // namespace Detail

// Pairs first[i] with second[i] up to the shorter size, then hands the rest of the longer array to
// ProcessLeftOnly or ProcessRightOnly.
void WalkArrayElements(const View::ArrayValue& first, const View::ArrayValue& second, ArrayElementsWalker& walker);

// Left pass in name order: ProcessPair with the right property of the same name, or ProcessLeftOnly. Then,
// unless ended, the right properties whose names are missing on the left go to ProcessRightOnly.
void WalkCompositeProperties(const View::CompositeValue& left, const View::CompositeValue& right,
                             CompositePropertyWalker& walker);

// Left pass in set order: ProcessPair with the first right trait of the same name whose value is equal
// (Por::Util::IsEqual), or ProcessLeftOnly. Then, unless ended, the right traits without such a partner on
// the left go to ProcessRightOnly.
void WalkUnitTraits(const View::Unit& left, const View::Unit& right, UnitTraitsWalker& walker);

}  // namespace Util
}  // namespace Por
