#pragma once

// Filling the trait sets and composites of a tree in bulk. The readers that build a tree from a stream of
// items (the blob reader's accumulator, the Por serializer) add traits and properties through a BulkFill; a
// copy adds its traits through one and sets its properties one by one with Set, since a source's
// properties come in name order and each goes at the end. A large trait set or a composite whose
// properties come out of order then holds its new items aside (TraitsHolder::AddInBulk,
// CompositeValueHolder::SetInBulk) until the fill settles it, which puts everything in its place at once.
// The result is exactly that of adding the items one by one with Add and Set, in the same order. Where a
// holder changes its way is set in bulk_thresholds.h.
//
// The reader settles a part of the tree before anything reads it: a trait's value before the trait is made
// from it (Mark before the value is built, Settle(mark) after), the whole tree before it is handed out
// (Settle()). A holder read before that still answers what one filled one by one would: a composite
// settles itself at any read but Find, a trait set answers from its list.
//
// Settling allocates, so the reader calls it itself, where a failure can still be reported; the destructor
// allocates nothing and settles nothing. A fill that goes unsettled (an error unwinding the reader) makes
// the holders it still notes forget it: each keeps its items where they are, still found and read as
// before, until it settles itself (a composite at any read but Find, a trait set at Remove) or is destroyed.

#include <cstddef>
#include <vector>

#include "core/common/noncopyable.h"
#include "enterprise/common/por/unit.h"
#include "enterprise/common/por/unit_factory.h"

namespace Por {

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

  // The holders noted from now on are those Settle(mark) settles. Until the next Settle() it is also how
  // many holders have begun holding items aside since the last one.
  std::size_t Mark() const { return open_.size(); }
  // Settles the holders noted since `mark`, all of them by default.
  void Settle(std::size_t mark = 0);

  // For the holders: a holder that begins holding items aside notes itself with Enter(*this) and keeps the
  // slot it answers; the fill calls its Settle() (which must end with Leave(slot)) unless it left before, or
  // its ForgetFill() when the fill goes unsettled (after which the holder must not touch the fill). Any kind
  // of holder with a Settle() and a ForgetFill() that allocates nothing joins so. Enter allocates only when
  // no room was made for it.
  template <class Holder>
  std::size_t Enter(Holder& holder) {
    open_.push_back(Open{&holder, [](void* held) { static_cast<Holder*>(held)->Settle(); },
                         [](void* held) noexcept { static_cast<Holder*>(held)->ForgetFill(); }});
    return open_.size() - 1;
  }
  // Makes room for one more holder, so that the next Enter allocates nothing: a holder that moves its items
  // before it enters allocates everything first, this included.
  void PrepareEnter();
  // Forgets the holder of that slot: it is settled or gone.
  void Leave(std::size_t slot);

 private:
  struct Open {
    void* holder = nullptr;
    void (*settle)(void* holder) = nullptr;
    void (*forget)(void* holder) noexcept = nullptr;
  };
  std::vector<Open> open_;
};

}  // namespace Detail
}  // namespace Por
