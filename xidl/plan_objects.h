#pragma once
// The constructible plan objects: a stage's post action and an archive's slicing configuration. Their
// content is whatever properties their Por unit holds; the library gives them no typed fields and passes
// the unit through as it finds it. Both classes are registered by name with the class registry at load.
#include <memory>
#include <type_traits>

#include "enterprise/common/por/plain_object.h"
#include "enterprise/common/por/serialize/unit_serialization.h"
#include "enterprise/serialize/forms.h"

namespace Gtob {
namespace Dto {

class Action : public Por::BaseObject {
 public:
  // No unit of its own: written as an empty unit; its default value is the class's shared unit.
  Action();
  // Owns a new unit of `factory`: a composite with the trait "Is" = the class name. A null handler is the
  // default, throwing one.
  Action(Por::Construction::UnitFactory& factory, Por::ErrorHandler* handler);
  ~Action() override;
  const Por::Construction::Unit* DefaultValue() const override;
};

class SlicingConfiguration : public Por::BaseObject {
 public:
  SlicingConfiguration(Por::Construction::UnitFactory& factory, Por::ErrorHandler* handler);
  ~SlicingConfiguration() override;
  const Por::Construction::Unit* DefaultValue() const override;
};

// The trait builders registered under the class names: the trait "Is" with the class name on the unit
// the chain is building.
Por::Util::UnitBuildChain AddActionTraits(Por::Util::UnitBuildChain chain);
Por::Util::UnitBuildChain AddSlicingConfigurationTraits(Por::Util::UnitBuildChain chain);

// New copies of the classes' default units (a composite with the "Is" trait only), owned by the caller.
std::unique_ptr<Por::Construction::Unit> MakeActionDefaultValue();
std::unique_ptr<Por::Construction::Unit> MakeSlicingConfigurationDefaultValue();

// The classes' shared default units, made on first use; nobody may change them.
const Por::Construction::Unit* GetActionDefaultValue();
const Por::Construction::Unit* GetSlicingConfigurationDefaultValue();

}  // namespace Dto
}  // namespace Gtob

namespace Serialization {

// An object holds a unit, as deep as the unit is.
template <typename T>
struct NestsWithoutBound<T, std::enable_if_t<std::is_base_of_v<Por::BaseObject, T>>> : std::true_type {};

// A field holding an action: its element carries the field's traits and holds the object's unit (an empty
// unit for an action without one).
template <>
struct Form<Gtob::Dto::Action> {
  static void Write(Serializer& s, const ElementDescriptor& e, const Gtob::Dto::Action& v) {
    Por::Serialization::WriteObjectUnit(s, e, v);
  }
};

}  // namespace Serialization
