// Constructible objects, their error handler, the class registry and the build chain they are made with.
#include <gtest/gtest.h>

#include <functional>

#include "enterprise/common/por/plain_object.h"
#include "enterprise/common/por/static_instance.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_util.h"
#include "por_test_support.h"

namespace {

using namespace portest;

// A class that follows the constructible-object protocol.
class Sample : public Por::BaseObject {
 public:
  // Construct is static because it is passed along while the base is still being initialised,
  // before any Sample exists. The provider can only be set afterwards, in the body.
  Sample(Por::Construction::UnitFactory* factory, Por::ErrorHandler* handler)
      : BaseObject(Por::MakeConstructedState(&Construct, factory, handler)) {
    SetDefaultUnitProvider(&Default);
  }
  // Leaves the base without a tree, so HasBranch is false, but DefaultValue still works.
  Sample() { SetDefaultUnitProvider(&Default); }

  const Por::Construction::Unit* DefaultValue() const override { return Default(); }

  // The local static is built on first use and lives on, so the returned reference stays valid for
  // callers.
  static const std::u16string& ClassName() {
    static const std::u16string name = Por::MakeClassName("Test::Sample");
    return name;
  }
  static Por::Util::UnitBuildChain Construct(Por::Util::UnitBuildChain chain) {
    return Por::StampClassName(chain, ClassName());
  }
  // The static instance makes every call return the same unit, which the tests check by pointer.
  // It outlives any Sample, so callers must not delete it.
  static const Por::Construction::Unit* Default() {
    static Por::Util::StaticInstance<> instance(&Por::MakeDefaultUnit<Sample>);
    return instance.Get();
  }
};

// A derived class that sets no provider.
class Bare : public Por::BaseObject {};

// Checks the code, the text and the recorded source place. The place is compared exactly, so the
// expected function names and line numbers must change together with what the library records. The
// fatal null check protects the reads after it, but ends only this helper, not the calling test.
void ExpectObjectError(const Common::Error& error, const char* function, uint32_t line, const char16_t* text) {
  EXPECT_EQ(error.GetCode(), Por::kErrorObject);
  EXPECT_EQ(error.GetText(), text);
  ASSERT_NE(error.GetRecord(), nullptr);
  EXPECT_STREQ(error.GetRecord()->function, function);
  EXPECT_STREQ(error.GetRecord()->file, "enterprise/common/por/plain_object");
  EXPECT_EQ(error.GetRecord()->line, line);
}

const char16_t kUninitialized[] = u"POR: There was an attempt to access an uninitialized object.";

TEST(PorPlainObject, UninitialisedObjectRefusesItsAccessors) {
  Bare object;
  EXPECT_FALSE(object.HasBranch());
  // The recorded function is the accessor that refused, not necessarily the one called: CloneUnit
  // fails in Factory and SharedBranch in Root.
  ExpectObjectError(CaughtError([&] { object.CloneUnit(); }), "Factory", 245, kUninitialized);
  ExpectObjectError(CaughtError([&] { object.SharedBranch(); }), "Root", 259, kUninitialized);
  ExpectObjectError(CaughtError([&] { object.Branch(); }), "Branch", 252, kUninitialized);
  EXPECT_EQ(CaughtError([&] { object.Root(); }).GetNumberField("TraceLevel"), 1u);
  // Having no default provider is a different failure from having no tree, with its own text.
  ExpectObjectError(CaughtError([&] { object.DefaultValue(); }), "DefaultValue", 330,
                    u"POR: An internal error has occurred.");
  // The handler is available even without a tree.
  EXPECT_EQ(&object.Handler(), &Por::GetDefaultErrorHandler());
  // A derived class's default constructor still sets its provider.
  Sample unbuilt;
  EXPECT_FALSE(unbuilt.HasBranch());
  EXPECT_NE(unbuilt.DefaultValue(), nullptr);
}

TEST(PorPlainObject, NewObjectIsACompositeStampedWithItsClass) {
  Sample object(&Factory(), nullptr);
  ASSERT_TRUE(object.HasBranch());
  // Branch and Root give access to one and the same unit, not to copies.
  EXPECT_EQ(&object.Branch(), object.Root().get());
  EXPECT_EQ(&object.Factory(), &Factory());
  const UnitPtr expected = With(Composite(), "Is", Str(u"Test::Sample"));
  EXPECT_TRUE(Por::Util::IsEqual(object.Branch(), *expected)) << Describe(object.Branch());

  // The default unit has the same shape and is one object for every request.
  const Por::Construction::Unit* defaults = object.DefaultValue();
  ASSERT_NE(defaults, nullptr);
  EXPECT_TRUE(Por::Util::IsEqual(*defaults, *expected));
  // The temporary Sample is gone by the end of this statement, but the default it returned does
  // not belong to it, so the pointers can still be compared.
  EXPECT_EQ(Sample(&Factory(), nullptr).DefaultValue(), defaults);
  EXPECT_NE(defaults, &object.Branch());
}

TEST(PorPlainObject, CloneIsSeparateAndSharedBranchKeepsTheTree) {
  // Declared outside the block so that it outlives the object and ends up as the remaining holder
  // of the tree.
  std::shared_ptr<Por::Construction::Unit> branch;
  {
    // The state is made directly from a finished composite, so no class name is stamped on it and
    // the comparisons need no "Is" trait.
    Por::BaseObject object(Por::ObjectState(Composite("a", I32(1)), &Factory(), nullptr));
    UnitPtr clone = object.CloneUnit();
    EXPECT_TRUE(Por::Util::IsEqual(*clone, object.Branch()));
    // Changing the clone must leave the object's tree alone; if they shared nodes, the two would
    // still be equal on the next line.
    Por::Util::AddProperty(*clone, "b", I32(2), Factory());
    EXPECT_FALSE(Por::Util::IsEqual(*clone, object.Branch()));
    branch = object.SharedBranch();
    EXPECT_EQ(branch.get(), &object.Branch());
  }
  // The object is gone; the tree is not.
  EXPECT_TRUE(Por::Util::IsEqual(*branch, *Composite("a", I32(1))));
}

TEST(PorPlainObject, DefaultHandlerThrows) {
  // The Sample is a temporary, yet the reference stays usable because it names the shared default
  // handler, as the next line confirms.
  Por::ErrorHandler& handler = Sample(&Factory(), nullptr).Handler();
  EXPECT_EQ(&handler, &Por::GetDefaultErrorHandler());

  const Common::Error notFound = CaughtError([&] { handler.PropertyNotFound(Por::Name(std::string("Size"))); });
  EXPECT_EQ(notFound.GetCode(), Por::kErrorPropertyNotFound);
  EXPECT_EQ(notFound.GetText(), u"POR: Property 'Size' cannot be found.");
  ASSERT_NE(notFound.GetRecord(), nullptr);
  EXPECT_EQ(notFound.GetRecord()->line, 52u);

  // The kinds appear in the message as words: kUInt64Kind as 'qword' and 13 as 'string'.
  const Common::Error mismatch =
      CaughtError([&] { handler.PropertyTypeMismatch(Por::Name(std::string("Size")), Por::kUInt64Kind, 13); });
  EXPECT_EQ(mismatch.GetCode(), Por::kErrorTypeMismatch);
  EXPECT_EQ(mismatch.GetText(),
            u"POR: There is a mismatch in object property 'Size'. Expected property type is 'qword', actual property "
            u"type is 'string'.");

  const Common::Error cause(0x40007, u"cause", Common::SourceLocation{});
  const Common::Error processing =
      CaughtError([&] { handler.PropertyProcessingError(Por::Name(std::string("Size")), cause); });
  EXPECT_EQ(processing.GetCode(), Por::kErrorObject);
  EXPECT_EQ(processing.GetText(), u"POR: Property 'Size' processing error has occurred.");
  ASSERT_NE(processing.GetRecord(), nullptr);
  EXPECT_EQ(processing.GetRecord()->line, 62u);
  // The cause is kept as the reason beneath the new error, whose own code is kErrorObject, so
  // callers can still reach 0x40007.
  EXPECT_EQ(processing.GetReason().GetCode(), 0x40007u);
}

// First and Second do the same thing; the registry test tells them apart by address alone.
Por::Util::UnitBuildChain First(Por::Util::UnitBuildChain chain) { return chain; }
Por::Util::UnitBuildChain Second(Por::Util::UnitBuildChain chain) { return chain; }

TEST(PorPlainObject, RegistryKeepsTheLastRegistration) {
  const std::u16string name = Por::MakeClassName("Test::Registered\xe9");
  EXPECT_EQ(name, u"Test::Registered\u00e9");  // bytes widened one by one
  // Holds only while nothing else in the test process registers this name, so it must stay unique
  // to this test.
  EXPECT_EQ(Por::FindConstructionClass(name), nullptr);
  Por::RegisterConstructionClass(name, &First);
  EXPECT_EQ(Por::FindConstructionClass(name), &First);
  Por::RegisterConstructionClass(name, &Second);
  EXPECT_EQ(Por::FindConstructionClass(name), &Second);
}

TEST(PorUnitBuildChain, BuildsACompositeWithOneTrait) {
  Por::Util::UnitBuildChain chain(Factory());
  // The calls nest: the first End closes the trait's value, the second the composite, and only
  // then is the finished unit taken.
  UnitPtr unit = chain.Composite().Trait("Is").String(u"X::Y").End().End().TakeUnit();
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(Por::Util::IsEqual(*unit, *With(Composite(), "Is", Str(u"X::Y"))));
  EXPECT_EQ(chain.TakeUnit(), nullptr);  // the copies share one accumulator, which has handed it over
}

}  // namespace
