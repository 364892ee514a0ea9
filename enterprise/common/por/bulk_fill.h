#pragma once

// Filling the trait sets and composites of a tree in bulk. A reader that builds a whole tree (the blob
// reader's accumulator, a copy) adds traits and properties through a BulkFill: a large trait set or a
// composite whose properties come out of order then holds its new items aside (TraitsHolder::AddInBulk,
// CompositeValueHolder::SetInBulk) until the fill settles it, which puts everything in its place at once.
// The result is exactly that of adding the items one by one with Add and Set, in the same order.
//
// The reader settles a part of the tree before anything reads it: a trait's value before the trait is made
// from it (Mark before the value is built, Settle(mark) after), the whole tree before it is handed out
// (Settle()). Until then a composite with properties held aside answers only Find and Set (see
// CompositeValueHolder). The fill settles whatever is left when it goes.

#include <cstddef>
#include <vector>

#include "core/common/noncopyable.h"
#include "enterprise/common/por/unit.h"
#include "enterprise/common/por/unit_factory.h"

namespace Por {

class TraitsHolder;
class CompositeValueHolder;

namespace Detail {

class BulkFill : private Common::NonCopyable {
 public:
  BulkFill() = default;
  ~BulkFill();

  // As unit.GetTraits().Add(trait).
  void AddTrait(Construction::Unit& unit, Construction::TraitPtr trait);
  // As Util::AddProperty: the factory makes the property (a null value raises 0xFA000B), then a unit that
  // is not a composite raises the type-mismatch error, and a composite takes it as its Set would.
  void AddProperty(Construction::Unit& unit, const Name& name, Construction::UnitPtr value,
                   Construction::UnitFactory& factory);

  // The holders noted from now on are those Settle(mark) settles.
  std::size_t Mark() const { return open_.size(); }
  // Settles the holders noted since `mark`, all of them by default.
  void Settle(std::size_t mark = 0);

  // For the holders: note one that holds items aside (answers its slot), and forget it once settled or gone.
  std::size_t Enter(TraitsHolder& traits);
  std::size_t Enter(CompositeValueHolder& composite);
  void Leave(std::size_t slot);

 private:
  struct Open {
    TraitsHolder* traits = nullptr;
    CompositeValueHolder* composite = nullptr;
  };
  std::vector<Open> open_;
};

}  // namespace Detail
}  // namespace Por
