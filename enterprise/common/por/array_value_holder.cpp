#include "enterprise/common/por/array_value_holder.h"

#include "core/common/messages.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_factory.h"

namespace Por {

void CheckOutOfRange(std::uint64_t index, std::uint64_t limit) {
  if (index >= limit) {
    Detail::ThrowModuleError(kErrorOutOfRange, Common::Msg::POR_OUT_OF_RANGE,
                             {0x1D3B96EA4085BF2CULL, "enterprise/common/por/array_value_holder", "CheckOutOfRange", 53});
  }
}

namespace {

constexpr const char* kSource = "enterprise/common/por/array_value_holder";

// A deep copy of the caller's unit, made through a factory of its own so that the copy depends on nothing
// the caller holds.
Construction::UnitPtr CopyOf(const Construction::UnitPtr& unit, const char* function, std::uint32_t line,
                             std::uint64_t lineTag) {
  if (!unit) Detail::ThrowNullUnit({lineTag, kSource, function, line});
  Construction::InMemoryUnitFactory factory;
  return Util::CopyUnit(*unit, factory);
}

}  // namespace

ArrayValueHolder::~ArrayValueHolder() { Clear(); }

template <class U, class Self>
void ArrayValueHolder::FrontOf(Self& self, ItemProcessor<U>& processor) {
  // The first element of an empty array is out of range rather than undefined.
  CheckOutOfRange(0, self.elements_.size());
  processor.Process(*self.elements_.front());
}

template <class U, class Self>
void ArrayValueHolder::BackOf(Self& self, ItemProcessor<U>& processor) {
  CheckOutOfRange(0, self.elements_.size());
  processor.Process(*self.elements_.back());
}

template <class U, class Self>
void ArrayValueHolder::AtOf(Self& self, std::uint64_t index, ItemProcessor<U>& processor) {
  CheckOutOfRange(index, self.elements_.size());
  processor.Process(*self.elements_[index]);
}

template <class U, class Self>
void ArrayValueHolder::ForEachOf(Self& self, ItemProcessor<U>& processor) {
  for (const auto& element : self.elements_) {
    if (processor.Process(*element)) return;
  }
}

void ArrayValueHolder::Front(ItemProcessor<const View::Unit>& processor) const { FrontOf(*this, processor); }
void ArrayValueHolder::Back(ItemProcessor<const View::Unit>& processor) const { BackOf(*this, processor); }
void ArrayValueHolder::At(std::uint64_t index, ItemProcessor<const View::Unit>& processor) const {
  AtOf(*this, index, processor);
}
void ArrayValueHolder::ForEach(ItemProcessor<const View::Unit>& processor) const { ForEachOf(*this, processor); }

void ArrayValueHolder::Front(ItemProcessor<Modification::Unit>& processor) { FrontOf(*this, processor); }
void ArrayValueHolder::Back(ItemProcessor<Modification::Unit>& processor) { BackOf(*this, processor); }
void ArrayValueHolder::At(std::uint64_t index, ItemProcessor<Modification::Unit>& processor) {
  AtOf(*this, index, processor);
}
void ArrayValueHolder::ForEach(ItemProcessor<Modification::Unit>& processor) { ForEachOf(*this, processor); }

void ArrayValueHolder::Front(ItemProcessor<Construction::Unit>& processor) { FrontOf(*this, processor); }
void ArrayValueHolder::Back(ItemProcessor<Construction::Unit>& processor) { BackOf(*this, processor); }
void ArrayValueHolder::At(std::uint64_t index, ItemProcessor<Construction::Unit>& processor) {
  AtOf(*this, index, processor);
}
void ArrayValueHolder::ForEach(ItemProcessor<Construction::Unit>& processor) { ForEachOf(*this, processor); }

void ArrayValueHolder::Clear() {
  // First to last, then the storage.
  for (auto& element : elements_) element.reset();
  elements_.clear();
}

void ArrayValueHolder::InsertOwned(std::uint64_t index, Construction::UnitPtr unit) {
  elements_.insert(elements_.begin() + static_cast<std::ptrdiff_t>(index), std::move(unit));
}

void ArrayValueHolder::InsertCopy(std::uint64_t index, const Construction::UnitPtr& unit) {
  CheckOutOfRange(index, elements_.size() + 1);
  InsertOwned(index, CopyOf(unit, "InsertCopy", 71, 0x6A1C33F0B2D94E15ULL));
}

void ArrayValueHolder::RemoveAt(std::uint64_t index) {
  CheckOutOfRange(index, elements_.size());
  elements_.erase(elements_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ArrayValueHolder::PushBackCopy(const Construction::UnitPtr& unit) {
  elements_.push_back(CopyOf(unit, "PushBackCopy", 96, 0x2F8E57A1C04B6D39ULL));
}

void ArrayValueHolder::PushFrontCopy(const Construction::UnitPtr& unit) {
  InsertOwned(0, CopyOf(unit, "PushFrontCopy", 103, 0x93D0E4B7165FA2C8ULL));
}

void ArrayValueHolder::PopBack() {
  if (!elements_.empty()) elements_.pop_back();
}

void ArrayValueHolder::PopFront() {
  if (!elements_.empty()) elements_.erase(elements_.begin());
}

void ArrayValueHolder::Insert(std::uint64_t index, Construction::UnitPtr unit) {
  CheckOutOfRange(index, elements_.size() + 1);
  if (!unit) Detail::ThrowNullUnit({0x4B62D9E8A317F05CULL, kSource, "Insert", 131});
  InsertOwned(index, std::move(unit));
}

void ArrayValueHolder::PushBack(Construction::UnitPtr unit) {
  if (!unit) Detail::ThrowNullUnit({0xC7153A6E9D2B84F0ULL, kSource, "PushBack", 148});
  elements_.push_back(std::move(unit));
}

void ArrayValueHolder::PushFront(Construction::UnitPtr unit) {
  if (!unit) Detail::ThrowNullUnit({0x58A9F2C4E61D3B07ULL, kSource, "PushFront", 155});
  InsertOwned(0, std::move(unit));
}

}  // namespace Por
