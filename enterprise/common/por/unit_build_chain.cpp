/*
 * Forwards building steps to one shared accumulator and returns a copy of the handle, so the
 * temporaries of a chained expression all continue the same unit.
 */
#include "enterprise/common/por/unit_build_chain.h"

namespace Por {
namespace Util {

UnitBuildChain::UnitBuildChain(Construction::UnitFactory& factory)
    : accumulator_(std::make_shared<UnitAccumulator>(factory)), factory_(&factory) {}

UnitBuildChain UnitBuildChain::Composite() {
  accumulator_->BeginComposite();
  return *this;
}

UnitBuildChain UnitBuildChain::Trait(const Name& name) {
  accumulator_->BeginTrait(name);
  return *this;
}

UnitBuildChain UnitBuildChain::String(const Por::String& value) {
  accumulator_->String(value);
  return *this;
}

// String fills the frame that Trait opened, so one End closes both.
UnitBuildChain UnitBuildChain::End() {
  accumulator_->EndUnit();
  return *this;
}

Construction::UnitPtr UnitBuildChain::TakeUnit() { return accumulator_->TakeUnit(); }

}  // namespace Util
}  // namespace Por
