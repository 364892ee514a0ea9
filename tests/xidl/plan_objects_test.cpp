// The constructible plan objects: their shared default units, their own units, their registration by
// class name at load, and an action written as a field.
#include <gtest/gtest.h>

#include "dml_units.h"
#include "family_host.h"
#include "tests/enterprise/common/por/por_test_support.h"
#include "xidl/plan_objects.h"

namespace {

using Gtob::Dto::Action;
using Gtob::Dto::SlicingConfiguration;
using portest::Describe;

Por::Construction::UnitPtr Stamped(const char16_t* name) {
  return portest::With(portest::Composite(), "Is", portest::Str(name));
}

TEST(PlanObjects, DefaultUnitsAreStampedCompositesSharedByEveryCaller) {
  struct Case {
    const char16_t* name;
    const Por::Construction::Unit* (*provider)();
    std::unique_ptr<Por::Construction::Unit> (*make)();
    const Por::Construction::Unit* fromObject;
  };
  const Action action;
  const SlicingConfiguration slicing(portest::Factory(), nullptr);
  const Case cases[] = {
      {u"Gtob::Dto::Action", &Gtob::Dto::GetActionDefaultValue, &Gtob::Dto::MakeActionDefaultValue,
       action.DefaultValue()},
      {u"Gtob::Dto::SlicingConfiguration", &Gtob::Dto::GetSlicingConfigurationDefaultValue,
       &Gtob::Dto::MakeSlicingConfigurationDefaultValue, slicing.DefaultValue()},
  };
  for (const Case& c : cases) {
    const Por::Construction::Unit* shared = c.provider();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(Por::Util::IsEqual(*shared, *Stamped(c.name))) << Describe(*shared);
    EXPECT_EQ(portest::TraitsOf(*shared).size(), 1u);
    EXPECT_EQ(c.provider(), shared);
    EXPECT_EQ(c.fromObject, shared);
    // The maker gives a new copy every time.
    const auto made = c.make();
    EXPECT_NE(made.get(), shared);
    EXPECT_TRUE(Por::Util::IsEqual(*made, *shared));
  }
}

TEST(PlanObjects, ConstructedObjectsOwnTheirUnits) {
  Action action(portest::Factory(), nullptr);
  ASSERT_TRUE(action.HasBranch());
  EXPECT_EQ(&action.Factory(), &portest::Factory());
  EXPECT_EQ(&action.Handler(), &Por::GetDefaultErrorHandler());
  EXPECT_NE(&action.Branch(), action.DefaultValue());
  EXPECT_TRUE(Por::Util::IsEqual(action.Branch(), *action.DefaultValue()));
  const auto clone = action.CloneUnit();
  EXPECT_NE(clone.get(), &action.Branch());
  EXPECT_TRUE(Por::Util::IsEqual(*clone, *Stamped(u"Gtob::Dto::Action")));

  const SlicingConfiguration slicing(portest::Factory(), nullptr);
  EXPECT_TRUE(Por::Util::IsEqual(slicing.Branch(), *Stamped(u"Gtob::Dto::SlicingConfiguration")));

  // A default action has no unit to copy; its default value still works.
  const Action bare;
  EXPECT_FALSE(bare.HasBranch());
  const Common::Error error = portest::CaughtError([&] { bare.CloneUnit(); });
  EXPECT_EQ(error.GetCode(), Por::kErrorObject);
  EXPECT_EQ(error.GetText(), u"POR: There was an attempt to access an uninitialized object.");
  EXPECT_NE(bare.DefaultValue(), nullptr);
}

TEST(PlanObjects, ClassesAreRegisteredByNameAtLoad) {
  const std::pair<const char16_t*, Por::ConstructionFunction> cases[] = {
      {u"Gtob::Dto::Action", &Gtob::Dto::AddActionTraits},
      {u"Gtob::Dto::SlicingConfiguration", &Gtob::Dto::AddSlicingConfigurationTraits},
  };
  for (const auto& [name, builder] : cases) {
    EXPECT_EQ(Por::FindConstructionClass(name), builder);
    Por::Util::UnitBuildChain chain(portest::Factory());
    chain.Composite();
    builder(chain).End();
    const auto unit = chain.TakeUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(Por::Util::IsEqual(*unit, *Stamped(name))) << Describe(*unit);
  }
}

// Both classes keep the object's table: the destructor pair, the unit's copy, the default value.
TEST(PlanObjects, VirtualOperationsKeepTheirSlots) {
  EXPECT_EQ(xidltest::SlotOf(&Action::CloneUnit), 2u);
  EXPECT_EQ(xidltest::SlotOf(&Action::DefaultValue), 3u);
  EXPECT_EQ(xidltest::SlotOf(&SlicingConfiguration::CloneUnit), 2u);
  EXPECT_EQ(xidltest::SlotOf(&SlicingConfiguration::DefaultValue), 3u);
}

// A field holding an action carries the object's unit, or an empty unit for an action without one, and
// the field's traits; the serializer's version is left alone.
TEST(PlanObjects, ActionFieldCarriesItsUnit) {
  EXPECT_EQ(xidltest::Written([](auto& w) { Serialization::WriteField(w, "PostAction", Action()); }, 4),
            xidltest::Packet("<PostAction>" + std::string(xidltest::kNoUnit) + "</PostAction>"));
  const Action action(portest::Factory(), nullptr);
  const xidltest::SharedUnit unit = xidltest::Shared(action.CloneUnit());
  const TypeTraitsList traits = Serialization::MakeTraitList({{"TaskAffecting", "NilValue", ""}});
  EXPECT_EQ(xidltest::Written([&](auto& w) { Serialization::WriteField(w, "PostAction", action, traits); }),
            xidltest::Packet("<PostAction>" + xidltest::UnitWire(unit) +
                             "<traits><trait  name=\"TaskAffecting\" type=\"NilValue\"></trait></traits></PostAction>"));
}

}  // namespace
