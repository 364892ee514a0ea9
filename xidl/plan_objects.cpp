#include "xidl/plan_objects.h"

#include <string>

#include "enterprise/common/por/static_instance.h"

namespace Gtob {
namespace Dto {

namespace {

// Built at load, in this order, before the classes are registered under them.
const std::u16string kActionClassName = Por::MakeClassName("Gtob::Dto::Action");
Por::Util::StaticInstance<> gActionDefault(&MakeActionDefaultValue);
const std::u16string kSlicingConfigurationClassName = Por::MakeClassName("Gtob::Dto::SlicingConfiguration");
Por::Util::StaticInstance<> gSlicingConfigurationDefault(&MakeSlicingConfigurationDefaultValue);

struct Registration {
  Registration() {
    Por::RegisterConstructionClass(kActionClassName, &AddActionTraits);
    Por::RegisterConstructionClass(kSlicingConfigurationClassName, &AddSlicingConfigurationTraits);
  }
} gRegistration;

}  // namespace

Por::Util::UnitBuildChain AddActionTraits(Por::Util::UnitBuildChain chain) {
  return Por::StampClassName(chain, kActionClassName);
}

Por::Util::UnitBuildChain AddSlicingConfigurationTraits(Por::Util::UnitBuildChain chain) {
  return Por::StampClassName(chain, kSlicingConfigurationClassName);
}

Action::Action() { SetDefaultUnitProvider(&GetActionDefaultValue); }

Action::Action(Por::Construction::UnitFactory& factory, Por::ErrorHandler* handler)
    : BaseObject(Por::MakeConstructedState(&AddActionTraits, &factory, handler)) {
  SetDefaultUnitProvider(&GetActionDefaultValue);
}

Action::~Action() = default;

const Por::Construction::Unit* Action::DefaultValue() const { return GetActionDefaultValue(); }

SlicingConfiguration::SlicingConfiguration(Por::Construction::UnitFactory& factory, Por::ErrorHandler* handler)
    : BaseObject(Por::MakeConstructedState(&AddSlicingConfigurationTraits, &factory, handler)) {
  SetDefaultUnitProvider(&GetSlicingConfigurationDefaultValue);
}

SlicingConfiguration::~SlicingConfiguration() = default;

const Por::Construction::Unit* SlicingConfiguration::DefaultValue() const {
  return GetSlicingConfigurationDefaultValue();
}

// A temporary object over the process-wide factory, copied out before it goes.
std::unique_ptr<Por::Construction::Unit> MakeActionDefaultValue() {
  return Action(*Por::Construction::InMemoryUnitFactory::GetInstance(), nullptr).CloneUnit();
}

std::unique_ptr<Por::Construction::Unit> MakeSlicingConfigurationDefaultValue() {
  return SlicingConfiguration(*Por::Construction::InMemoryUnitFactory::GetInstance(), nullptr).CloneUnit();
}

const Por::Construction::Unit* GetActionDefaultValue() { return gActionDefault.Get(); }

const Por::Construction::Unit* GetSlicingConfigurationDefaultValue() { return gSlicingConfigurationDefault.Get(); }

}  // namespace Dto
}  // namespace Gtob
