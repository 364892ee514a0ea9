#pragma once

#include <memory>
#include <vector>

#include "enterprise/common/por/unit.h"

namespace Por {

// The trait set of one unit. Traits stay sorted by name (byte-wise) and, within one name, by
// Por::Util::Less of their values; two traits of one name with equal values are never both held. (A value
// holding a NaN double equals nothing, so such traits are all kept, wherever the order places them.) A unit that never had a trait pays one null pointer: the sequence is made by the first Add.
class TraitsHolder final : public Construction::Traits {
 public:
  TraitsHolder() = default;
  ~TraitsHolder() override;

  void ForEach(ItemProcessor<const View::Trait>& processor) const override;
  void ForEachNamed(const Name& name, ItemProcessor<const View::Trait>& processor) const override;
  void Add(Construction::TraitPtr trait) override;
  std::uint32_t Remove(const Name& name) override;

  // The number of traits held.
  std::size_t GetCount() const { return traits_ ? traits_->size() : 0; }

 private:
  using Sequence = std::vector<Construction::TraitPtr>;
  std::unique_ptr<Sequence> traits_;
};

}  // namespace Por
