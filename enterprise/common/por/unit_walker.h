#pragma once

// A unit tree as a flat series of events. Por::Util::WalkUnit reads a tree out into a UnitWalker; a
// TraitValueGuide decides for every unit whether its value or its traits come first. The blob writer is
// such a walker, and UnitBuildingWalker turns the same events back into a tree through a UnitBuilder.

#include <cstdint>

#include "core/common/noncopyable.h"
#include "enterprise/common/por/unit.h"
#include "enterprise/common/por/unit_builder.h"

namespace Por {
namespace Util {

// The events of a walk. There is no end event for an array, a composite, a property or a trait: the
// EndUnit of the unit that holds them closes them. The value events follow the kind order.
class UnitWalker : private Common::NonCopyable {
 public:
  virtual ~UnitWalker() = default;
  virtual void BeginUnit() = 0;
  virtual void EndUnit() = 0;
  virtual void BeginProperty(const Name& name) = 0;
  virtual void BeginTrait(const Name& name) = 0;
  virtual void Nil() = 0;
  POR_VALUE_EVENTS(POR_DECLARE_VALUE_EVENT)
  virtual void BeginArray(const View::ArrayValue& array) = 0;
  virtual void BeginComposite(const View::CompositeValue& composite) = 0;
};

// The two halves of one unit's walk; a guide calls them in its order.
class TraitValueCrossroad : private Common::NonCopyable {
 public:
  virtual ~TraitValueCrossroad() = default;
  // Reports the value; with recursive false an array or composite is reported by its begin event alone.
  virtual void WalkValue(bool recursive) = 0;
  virtual void WalkTraits() = 0;
};

class TraitValueGuide : private Common::NonCopyable {
 public:
  virtual ~TraitValueGuide() = default;
  virtual void Route(TraitValueCrossroad& crossroad) = 0;
};

// Every unit's whole value first, then its traits: the order of the blob form.
class WalkValueFirstGuide : public TraitValueGuide {
 public:
  void Route(TraitValueCrossroad& crossroad) override {
    crossroad.WalkValue(true);
    crossroad.WalkTraits();
  }
};

// Reports the whole tree: BeginUnit, what the guide routes, EndUnit; the same for every element, property
// unit and trait value. Exceptions of the walker end the walk and pass to the caller. The recursion is as
// deep as the tree, so trees from peers are bounded where they are read (blob.h).
void WalkUnit(const View::Unit& unit, TraitValueGuide& guide, UnitWalker& walker);

// Forwards every walk event to the builder operation of the same name; BeginUnit has no counterpart and is
// dropped. Walking a tree into it over a UnitAccumulator rebuilds the tree.
class UnitBuildingWalker : public UnitWalker {
 public:
  explicit UnitBuildingWalker(UnitBuilder& builder) : builder_(&builder) {}

  void BeginUnit() override {}
  void EndUnit() override { builder_->EndUnit(); }
  void BeginProperty(const Name& name) override { builder_->BeginProperty(name); }
  void BeginTrait(const Name& name) override { builder_->BeginTrait(name); }
  void Nil() override { builder_->Nil(); }
#define POR_FORWARD_VALUE_EVENT(Operation, Argument, Interface) \
  void Operation(Argument value) override { builder_->Operation(value); }
  POR_VALUE_EVENTS(POR_FORWARD_VALUE_EVENT)
#undef POR_FORWARD_VALUE_EVENT
  void BeginArray(const View::ArrayValue&) override { builder_->BeginArray(); }
  void BeginComposite(const View::CompositeValue&) override { builder_->BeginComposite(); }

 private:
  UnitBuilder* builder_;
};

}  // namespace Util
}  // namespace Por
