// Trait and kind tests, property lookup, adding traits and properties, typed getters.
#include <gtest/gtest.h>

#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_util.h"
#include "por_test_support.h"

namespace {

using namespace portest;
using namespace Por::Util;

TEST(PorUnitUtil, TraitTests) {
  UnitPtr plain = I32(1);
  EXPECT_FALSE(HasAnyTrait(*plain));
  EXPECT_FALSE(HasTrait(*plain, "Is"));

  UnitPtr marked = With(With(I32(1), "Is", With(Str(u"T"), "Inner", Nil())), "Is", Str(u"U"));
  EXPECT_TRUE(HasAnyTrait(*marked));
  EXPECT_TRUE(HasTrait(*marked, "Is"));
  EXPECT_FALSE(HasTrait(*marked, "is"));
  // By value alone: the trait value's own traits do not count, the kind does.
  EXPECT_TRUE(HasTraitWithValue(*marked, "Is", *Str(u"T")));
  EXPECT_TRUE(HasTraitWithValue(*marked, "Is", *Str(u"U")));
  EXPECT_FALSE(HasTraitWithValue(*marked, "Is", *Str(u"V")));
  EXPECT_FALSE(HasTraitWithValue(*With(I32(1), "N", I64(5)), "N", *I32(5)));
}

TEST(PorUnitUtil, KindTests) {
  EXPECT_TRUE(IsSameType(*I32(1), *I32(2)));
  EXPECT_FALSE(IsSameType(*I32(1), *U32(1)));
  EXPECT_TRUE(IsArray(*Array({})));
  EXPECT_FALSE(IsArray(*Composite()));
  EXPECT_TRUE(IsComposite(*Composite()));
  EXPECT_FALSE(IsComposite(*Nil()));
  EXPECT_TRUE(IsSearchableArray(*With(Array({}), "Searchable", Nil())));
  EXPECT_FALSE(IsSearchableArray(*Array({})));
  EXPECT_FALSE(IsSearchableArray(*With(Composite(), "Searchable", Nil())));
}

struct CompositeOf : Por::View::NullVisitor {
  const Por::View::CompositeValue* value = nullptr;
  void Visit(const Por::View::CompositeValue& v) override { value = &v; }
  using Por::View::NullVisitor::Visit;
};

TEST(PorUnitUtil, FindProperty) {
  UnitPtr unit = Composite("a", I32(1), "b", Str(u"x"));
  CompositeOf composite;
  unit->Accept(composite);
  ASSERT_NE(composite.value, nullptr);
  const Por::View::Property* found = FindProperty(*composite.value, "b");
  ASSERT_NE(found, nullptr);
  EXPECT_TRUE(IsEqual(found->GetUnit(), *Str(u"x")));
  EXPECT_EQ(FindProperty(*composite.value, "c"), nullptr);

  Por::Construction::Property* building = FindProperty(*unit, Por::Name(std::string("a")));
  ASSERT_NE(building, nullptr);
  EXPECT_TRUE(IsEqual(building->GetUnit(), *I32(1)));
  EXPECT_EQ(FindProperty(*unit, "z"), nullptr);

  try {
    FindProperty(*Str(u"s"), "a");
    FAIL() << "a string has no properties";
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.GetCode(), Por::kErrorTypeMismatch);
  }
}

TEST(PorUnitUtil, AddTraitsAndProperties) {
  UnitPtr unit = Composite();
  AddProperty(*unit, "b", I32(2), Factory());
  AddProperty(*unit, "a", I32(1), Factory());
  AddProperty(*unit, "a", I32(3), Factory());  // replaces
  AddTrait(*unit, "Is", Str(u"T"), Factory());
  AddTrait(*unit, "Is", Str(u"T"), Factory());  // an equal trait is held once
  AddNilTrait(*unit, "IsEmpty", Factory());
  EXPECT_TRUE(IsEqual(*unit, *With(With(Composite("a", I32(3), "b", I32(2)), "Is", Str(u"T")), "IsEmpty", Nil())));

}

TEST(PorUnitUtil, AddPropertyOnAnotherKindFails) {
  UnitPtr unit = Str(u"s");
  try {
    AddProperty(*unit, "a", I32(1), Factory());
    FAIL() << "a string takes no properties";
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.GetCode(), Por::kErrorTypeMismatch);
    EXPECT_EQ(error.GetText(),
              u"POR: There is a mismatch in object internal structure. Expected object type is 'composite', actual "
              u"object type is 'string'.");
  }
  EXPECT_TRUE(IsEqual(*unit, *Str(u"s")));
}

TEST(PorUnitUtil, NullValuesAreRefused) {
  UnitPtr unit = Composite();
  for (auto add : {+[](Por::Construction::Unit& u) { AddTrait(u, "t", nullptr, Factory()); },
                   +[](Por::Construction::Unit& u) { AddProperty(u, "p", nullptr, Factory()); }}) {
    try {
      add(*unit);
      FAIL() << "a null value was taken";
    } catch (const Common::Error& error) {
      EXPECT_EQ(error.GetCode(), Por::kErrorNullUnit);
    }
  }
  EXPECT_FALSE(HasAnyTrait(*unit));
}

TEST(PorUnitUtil, StringGetter) {
  UnitPtr unit = Str(u"held");
  const Por::String& value = GetStringValue(*unit);
  EXPECT_EQ(value, u"held");
  struct StringOf : Por::View::NullVisitor {
    const Por::String* value = nullptr;
    void Visit(const Por::View::StringValue& v) override { value = &v.Get(); }
    using Por::View::NullVisitor::Visit;
  } direct;
  unit->Accept(direct);
  EXPECT_EQ(&value, direct.value);  // the held string itself, not a copy

  try {
    GetStringValue(*I32(1));
    FAIL() << "an int32 is no string";
  } catch (const Por::ModuleError& error) {
    EXPECT_EQ(error.GetCode(), Por::kErrorTypeMismatch);
    EXPECT_EQ(error.GetText(),
              u"POR: There is a mismatch in object internal structure. Expected object type is 'string', actual "
              u"object type is 'sdword'.");
  }
  EXPECT_EQ((GetComplexValue<Por::String, TypeMismatchHandlers::FailSafe>(*I32(1))), u"");
  EXPECT_EQ((GetComplexValue<Por::Blob>(*BlobOf({1, 2}))), (Por::Blob{1, 2}));
}

}  // namespace
