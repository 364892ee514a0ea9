// Deep copies of units.
#include <gtest/gtest.h>

#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/value_type_index.h"
#include "por_test_support.h"

namespace {

using namespace portest;
using Por::Util::CopyUnit;
using Por::Util::IsEqual;

// A tree of every kind at several depths, with traits whose values carry traits of their own.
UnitPtr DeepTree(int depth) {
  // Each level above calls this twice, so depth 4 ends in 2^4 = 16 of these leaf arrays.
  if (depth == 0) {
    return Array(List(Nil(), Bool(true), U8(1), I8(-1), U16(2), I16(-2), U32(3), I32(-3), U64(4), I64(-4), Dbl(0.5),
                      BlobOf({1, 2}), GuidOf("6B29FC40-CA47-1067-B31D-00DD010662DA"), Str(u"leaf"),
                      Err(Common::Error(0x40007, u"e", Common::SourceLocation{}))));
  }
  // The names are given out of order (c, a, b), and the empty array and empty composite put
  // childless containers at each level above the leaves.
  UnitPtr node = Composite("c", DeepTree(depth - 1), "a", Array(List(DeepTree(depth - 1), Array({}))), "b", Composite());
  // The "Version" trait sits on the value of the "Is" trait, and its number is the depth, so nodes
  // of different levels differ in their nested traits too.
  return With(std::move(node), "Is", With(Str(u"Type"), "Version", U32(static_cast<unsigned>(depth))));
}

TEST(PorCopy, DeepTreeIsEqualAndIndependent) {
  UnitPtr source = DeepTree(4);
  UnitPtr copy = CopyUnit(*source, Factory());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(IsEqual(*source, *copy));
  EXPECT_EQ(Por::Util::Compare(*source, *copy), 0);

  // Changing the copy leaves the source alone.
  UnitPtr pristine = CopyUnit(*source, Factory());
  // One more trait, even with a nil value, must make the units unequal. The second copy was taken
  // before this, so its equality below shows that the source did not change.
  copy->GetTraits().Add(Factory().CreateTrait("extra", Nil()));
  EXPECT_FALSE(IsEqual(*source, *copy));
  EXPECT_TRUE(IsEqual(*source, *pristine));

  // Destroying the source leaves the copy whole.
  source.reset();
  // Copying and comparing walks the whole tree again; a copy that still pointed into the destroyed
  // source would read freed memory here.
  EXPECT_TRUE(IsEqual(*pristine, *CopyUnit(*pristine, Factory())));
  EXPECT_EQ(Por::Util::GetValueTypeIndex(*pristine), Por::kCompositeKind);
}

TEST(PorCopy, TraitsKeepTheirOrderAndNesting) {
  // "b" is added first, yet "a" is expected first below: the traits are held by name, not by order
  // of adding.
  UnitPtr source = With(With(Nil(), "b", I32(2)), "a", With(I32(1), "inner", Str(u"x")));
  UnitPtr copy = CopyUnit(*source, Factory());
  EXPECT_EQ(Por::Util::GetValueTypeIndex(*copy), Por::kNilKind);
  const auto traits = TraitsOf(*copy);
  ASSERT_EQ(traits.size(), 2u);
  EXPECT_STREQ(traits[0]->GetName().GetText(), "a");
  EXPECT_STREQ(traits[1]->GetName().GetText(), "b");
  EXPECT_EQ(TraitsOf(traits[0]->GetValue()).size(), 1u);
  EXPECT_TRUE(IsEqual(*source, *copy));
}

TEST(PorCopy, EmptyContainersStayEmptyAndOfTheirKind) {
  // The last case is an array in an array in an array, with only the innermost empty.
  for (const UnitPtr& source : List(Array({}), Composite(), Array(List(Array(List(Array({}))))))) {
    UnitPtr copy = CopyUnit(*source, Factory());
    EXPECT_EQ(Por::Util::GetValueTypeIndex(*copy), Por::Util::GetValueTypeIndex(*source));
    EXPECT_TRUE(IsEqual(*source, *copy));
  }
}

}  // namespace
