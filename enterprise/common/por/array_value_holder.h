#pragma once

#include <vector>

#include "enterprise/common/por/unit.h"

namespace Por {

// The value of an array unit: the owned element units in order, none of them null.
class ArrayValueHolder final : public Construction::ArrayValue {
 public:
  ArrayValueHolder() = default;
  ~ArrayValueHolder() override;

  bool IsEmpty() const override { return elements_.empty(); }
  std::uint64_t GetSize() const override { return elements_.size(); }

  void Front(ItemProcessor<const View::Unit>& processor) const override;
  void Back(ItemProcessor<const View::Unit>& processor) const override;
  void At(std::uint64_t index, ItemProcessor<const View::Unit>& processor) const override;
  void ForEach(ItemProcessor<const View::Unit>& processor) const override;

  void Clear() override;
  void InsertCopy(std::uint64_t index, const Construction::UnitPtr& unit) override;
  void RemoveAt(std::uint64_t index) override;
  void Front(ItemProcessor<Modification::Unit>& processor) override;
  void Back(ItemProcessor<Modification::Unit>& processor) override;
  void PushBackCopy(const Construction::UnitPtr& unit) override;
  void PushFrontCopy(const Construction::UnitPtr& unit) override;
  void PopBack() override;
  void PopFront() override;
  void At(std::uint64_t index, ItemProcessor<Modification::Unit>& processor) override;
  void ForEach(ItemProcessor<Modification::Unit>& processor) override;

  void Insert(std::uint64_t index, Construction::UnitPtr unit) override;
  void Front(ItemProcessor<Construction::Unit>& processor) override;
  void Back(ItemProcessor<Construction::Unit>& processor) override;
  void PushBack(Construction::UnitPtr unit) override;
  void PushFront(Construction::UnitPtr unit) override;
  void At(std::uint64_t index, ItemProcessor<Construction::Unit>& processor) override;
  void ForEach(ItemProcessor<Construction::Unit>& processor) override;

 private:
  template <class U, class Self>
  static void FrontOf(Self& self, ItemProcessor<U>& processor);
  template <class U, class Self>
  static void BackOf(Self& self, ItemProcessor<U>& processor);
  template <class U, class Self>
  static void AtOf(Self& self, std::uint64_t index, ItemProcessor<U>& processor);
  template <class U, class Self>
  static void ForEachOf(Self& self, ItemProcessor<U>& processor);
  void InsertOwned(std::uint64_t index, Construction::UnitPtr unit);

  std::vector<Construction::UnitPtr> elements_;
};

}  // namespace Por
