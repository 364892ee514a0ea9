/*
 * Walks a unit tree and reports it to a UnitWalker as a sequence of events, with a TraitValueGuide
 * steering. WalkUnit opens a unit and gives the guide a crossroad; through it the guide chooses
 * whether values and traits are walked, in which order, and whether containers are entered.
 * HierarchyWalker turns the chosen part into events and calls WalkUnit for each child, so the
 * guide is asked again at every unit.
 */
#include "enterprise/common/por/unit_walker.h"

namespace Por {
namespace Util {

namespace {

// One walk step: the value visitor and the processor of elements, properties and traits at once. Values
// reach the walker by reference; nothing is copied.
class HierarchyWalker : public ItemProcessor<const View::Unit>,
                        public ItemProcessor<const View::Property>,
                        public ItemProcessor<const View::Trait> {
 public:
  HierarchyWalker(TraitValueGuide& guide, UnitWalker& walker, bool recursive)
      : guide_(&guide), walker_(&walker), recursive_(recursive) {}

  bool Process(const View::Unit& element) override {
    WalkUnit(element, *guide_, *walker_);
    return false;
  }
  bool Process(const View::Property& property) override {
    // The name comes before the BeginUnit of the property's value. No event closes a property; the
    // EndUnit of that value does.
    walker_->BeginProperty(property.GetName());
    WalkUnit(property.GetUnit(), *guide_, *walker_);
    return false;
  }
  bool Process(const View::Trait& trait) override {
    walker_->BeginTrait(trait.GetName());
    WalkUnit(trait.GetValue(), *guide_, *walker_);
    return false;
  }

  void operator()(const View::NilValue&) { walker_->Nil(); }
#define POR_WALK_VALUE(Operation, Argument, Interface) \
  void operator()(const View::Interface& value) { walker_->Operation(value.Get()); }
  // Expands to one overload for each value kind in the event list, each passing the held value to
  // the walker's matching operation.
  POR_VALUE_EVENTS(POR_WALK_VALUE)
#undef POR_WALK_VALUE
  void operator()(const View::ArrayValue& array) {
    walker_->BeginArray(array);
    // Without recursion the walker still hears of the array, but not of its elements. The cast
    // names which of the three processor bases is meant.
    if (recursive_) array.ForEach(static_cast<ItemProcessor<const View::Unit>&>(*this));
  }
  void operator()(const View::CompositeValue& composite) {
    walker_->BeginComposite(composite);
    if (recursive_) composite.ForEach(static_cast<ItemProcessor<const View::Property>&>(*this));
  }

 private:
  TraitValueGuide* guide_;
  UnitWalker* walker_;
  bool recursive_;
};

class HierarchyWalkerCrossroad : public TraitValueCrossroad {
 public:
  HierarchyWalkerCrossroad(TraitValueGuide& guide, UnitWalker& walker, const View::Unit& unit)
      : guide_(&guide), walker_(&walker), unit_(&unit) {}

  void WalkValue(bool recursive) override {
    HierarchyWalker step(*guide_, *walker_, recursive);
    View::Detail::UnitVisitorAdaptor<HierarchyWalker> adaptor(step);
    unit_->Accept(adaptor);
  }
  void WalkTraits() override {
    // The flag plays no part for traits: each trait value goes through WalkUnit, where the guide
    // decides anew.
    HierarchyWalker step(*guide_, *walker_, true);
    unit_->GetTraits().ForEach(static_cast<ItemProcessor<const View::Trait>&>(step));
  }

 private:
  TraitValueGuide* guide_;
  UnitWalker* walker_;
  const View::Unit* unit_;
};

}  // namespace

// If the guide asks for values with recursion, an array of one nil gives BeginUnit, BeginArray,
// BeginUnit, Nil, EndUnit, EndUnit. The crossroad is a local, so a guide must not keep it after
// Route. An exception on the way skips EndUnit.
void WalkUnit(const View::Unit& unit, TraitValueGuide& guide, UnitWalker& walker) {
  walker.BeginUnit();
  HierarchyWalkerCrossroad crossroad(guide, walker, unit);
  guide.Route(crossroad);
  walker.EndUnit();
}

}  // namespace Util
}  // namespace Por
