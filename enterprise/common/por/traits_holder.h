#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "enterprise/common/por/unit.h"

namespace Por {

namespace Detail {
class BulkFill;
}

// The trait set of one unit. Traits stay sorted by name (byte-wise) and, within one name, by
// Por::Util::Less of their values; two traits of one name with equal values are never both held. (A value
// holding a NaN double equals nothing, so such traits are all kept, wherever the order places them.) A unit
// that never had a trait pays one null pointer: the storage is made by the first Add.
//
// A reader that adds many traits to a set (the blob reader, a copy) adds them through AddInBulk: the set
// then holds them in a list of blocks (Detail::PositionList) until Settle moves them back into the
// sequence, so that each costs a logarithm wherever it goes. AddInBulk has exactly the effect of Add, the
// same searches over the same positions deciding where a trait goes and whether it is dropped; while the
// list is there every operation still works. A failed allocation in AddInBulk or Settle leaves every trait
// held before it (the added one is destroyed), and the destructor allocates nothing.
class TraitsHolder final : public Construction::Traits {
 public:
  TraitsHolder() = default;
  ~TraitsHolder() override;

  void ForEach(ItemProcessor<const View::Trait>& processor) const override;
  void ForEachNamed(const Name& name, ItemProcessor<const View::Trait>& processor) const override;
  void Add(Construction::TraitPtr trait) override;
  std::uint32_t Remove(const Name& name) override;

  // The number of traits held.
  std::size_t GetCount() const;

  // As Add; a set of more than a few traits goes into the list and is noted in `fill`, which settles it.
  void AddInBulk(Construction::TraitPtr trait, Detail::BulkFill& fill);
  // Moves the traits of the list back into the sequence; nothing when there is no list.
  void Settle();
  // The fill that noted the set goes unsettled: the traits stay in the list, which answers every read,
  // until Remove settles them.
  void ForgetFill() noexcept;

 private:
  using Sequence = std::vector<Construction::TraitPtr>;
  struct Bulk;
  struct Storage {
    Storage();
    ~Storage();
    Sequence traits;
    std::unique_ptr<Bulk> bulk;
  };

  Storage& Store();
  // Add into the sequence or the list; `range` is where the bisection of Add puts the trait.
  void AddToSequence(Construction::TraitPtr trait);
  void AddToSequence(Construction::TraitPtr trait, std::pair<std::size_t, std::size_t> range);
  void AddToList(Construction::TraitPtr trait);
  void AddToList(Construction::TraitPtr trait, std::pair<std::size_t, std::size_t> range);

  std::unique_ptr<Storage> storage_;
};

}  // namespace Por
