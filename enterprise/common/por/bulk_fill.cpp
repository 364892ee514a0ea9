#include "enterprise/common/por/bulk_fill.h"

#include <algorithm>

#include "enterprise/common/por/composite_value_holder.h"
#include "enterprise/common/por/traits_holder.h"
#include "enterprise/common/por/types_mismatch.h"

namespace Por {
namespace Detail {

namespace {

class BulkPropertySetter final : public Construction::CompositeVisitor {
 public:
  BulkPropertySetter(Construction::PropertyPtr property, BulkFill& fill)
      : property_(std::move(property)), fill_(&fill) {}
  void Visit(Construction::CompositeValue& composite) override {
    if (auto* holder = dynamic_cast<CompositeValueHolder*>(&composite)) {
      holder->SetInBulk(std::move(property_), *fill_);
    } else {
      composite.Set(std::move(property_));
    }
  }
  using Construction::CompositeVisitor::Visit;

 private:
  Construction::PropertyPtr property_;  // destroyed with the visitor when the unit is not a composite
  BulkFill* fill_;
};

}  // namespace

BulkFill::~BulkFill() {
  for (const Open& open : open_) {
    if (open.holder != nullptr) open.forget(open.holder);
  }
}

void BulkFill::AddTrait(Construction::Unit& unit, Construction::TraitPtr trait) {
  Construction::Traits& traits = unit.GetTraits();
  if (auto* holder = dynamic_cast<TraitsHolder*>(&traits)) {
    holder->AddInBulk(std::move(trait), *this);
  } else {
    traits.Add(std::move(trait));
  }
}

void BulkFill::AddProperty(Construction::Unit& unit, const Name& name, Construction::UnitPtr value,
                           Construction::UnitFactory& factory) {
  BulkPropertySetter setter(factory.CreateProperty(name, std::move(value)), *this);
  unit.Accept(setter);
}

void BulkFill::Settle(std::size_t mark) {
  // A holder settled here leaves its slot empty; the slots go once all are done.
  for (std::size_t slot = mark; slot < open_.size(); ++slot) {
    const Open open = open_[slot];
    if (open.holder != nullptr) open.settle(open.holder);
  }
  if (mark < open_.size()) open_.resize(mark);
}

void BulkFill::PrepareEnter() {
  if (open_.size() == open_.capacity()) open_.reserve(std::max<std::size_t>(4, 2 * open_.size()));
}

void BulkFill::Leave(std::size_t slot) {
  if (slot < open_.size()) open_[slot] = Open{};
}

}  // namespace Detail
}  // namespace Por
