// Paths of names through units, and the first missing name they remember.
#include <gtest/gtest.h>

#include "enterprise/common/por/const_data_accessor.h"
#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/unit_equality.h"
#include "por_test_support.h"

namespace {

using namespace portest;
using Por::Util::ConstDataAccessor;

TEST(PorConstDataAccessor, ChildrenOfCompositesAndMaps) {
  UnitPtr tree = Composite("a", Composite("b", Str(u"deep")), "m",
                           Array(List(Composite("first", Str(u"k"), "second", I32(7)))));
  const ConstDataAccessor top(tree.get());
  // The accessor refers to the caller's own unit, not a copy, so the addresses match.
  EXPECT_EQ(&top.GetUnit(), tree.get());
  EXPECT_EQ(top.Child("a").Child("b").GetString(), u"deep");
  // "m" is an array used as a map: the element whose "first" is "k" supplies its "second", the
  // integer 7, as the child.
  EXPECT_TRUE(Por::Util::IsEqual(top.Child("m").Child("k").GetUnit(), *I32(7)));
}

TEST(PorConstDataAccessor, FirstMissingNameSurvives) {
  UnitPtr tree = Composite("a", Composite("b", I32(1)));
  // "b" does exist under "a", so this also shows that steps after the missing "x" do not resume
  // from the last unit found.
  const ConstDataAccessor broken = ConstDataAccessor(tree.get()).Child("a").Child("x").Child("y").Child("b");
  EXPECT_FALSE(broken.HasUnit());
  EXPECT_STREQ(broken.GetMissing().GetText(), "x");
  const Common::Error error = CaughtError([&] { broken.GetUnit(); });
  EXPECT_EQ(error.GetCode(), 0xFA0020u);
  EXPECT_EQ(error.GetText(), u"POR: Element 'x' cannot be found.");
  ASSERT_NE(error.GetRecord(), nullptr);
  EXPECT_STREQ(error.GetRecord()->file, "enterprise/common/por/const_data_accessor");
  EXPECT_STREQ(error.GetRecord()->function, "EnsureUnitIsValid");
  // The recorded line tells the two failures apart: 125 after a failed Child step, 122 in the next
  // test, where the accessor is constructed with a root and a name.
  EXPECT_EQ(error.GetRecord()->line, 125u);
  try {
    broken.EnsureUnitIsValid();
    // Reached only if nothing was thrown; the handler's type also pins the exception to
    // ModuleError.
    FAIL();
  } catch (const Por::ModuleError&) {
  }
}

TEST(PorConstDataAccessor, RootedAccessorKeepsTheTreeAndNamesItsLine) {
  // release() gives up the first owner, so that the shared_ptr alone deletes the tree.
  std::shared_ptr<const Por::View::Unit> root(Composite("a", I32(1)).release());
  const ConstDataAccessor missing(root, Por::Name(std::string("gone")));
  // The root has an "a", but the accessor already lacks "gone" and must not fall back to the root.
  EXPECT_FALSE(missing.Child("a").HasUnit());
  EXPECT_STREQ(missing.Child("a").GetMissing().GetText(), "gone");
  const Common::Error error = CaughtError([&] { missing.GetUnit(); });
  EXPECT_EQ(error.GetText(), u"POR: Element 'gone' cannot be found.");
  ASSERT_NE(error.GetRecord(), nullptr);
  EXPECT_EQ(error.GetRecord()->line, 122u);
}

TEST(PorConstDataAccessor, StringOfAnotherKindIsATypeMismatch) {
  UnitPtr unit = I32(1);
  EXPECT_EQ(CaughtError([&] { ConstDataAccessor(unit.get()).GetString(); }).GetCode(), Por::kErrorTypeMismatch);
}

}  // namespace
