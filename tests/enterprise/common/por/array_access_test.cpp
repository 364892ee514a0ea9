// Array access and inclusion on units that may or may not be arrays.

#include <gtest/gtest.h>

#include "enterprise/common/por/array_access.h"
#include "enterprise/common/por/unit_equality.h"
#include "tests/enterprise/common/por/por_test_support.h"

namespace {

using namespace portest;

TEST(ArrayAccess, SizeAndElements) {
  const UnitPtr array = Array(List(I32(1), I32(2), I32(3)));
  // A unit that is not an array reports size 0, just as an empty array does, so the size alone
  // cannot tell the two apart.
  EXPECT_EQ(Por::GetArraySize(*Str(u"x")), 0u);
  EXPECT_EQ(Por::GetArraySize(*Array({})), 0u);
  EXPECT_EQ(Por::GetArraySize(*array), 3u);

  // The cast to the view type selects the overload that returns a const element; the call without
  // it below yields a construction unit.
  const Por::View::Unit* second = Por::GetArrayElement(static_cast<const Por::View::Unit&>(*array), 1);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(Por::Util::IsEqual(*second, *I32(2)));
  Por::Construction::Unit* changeable = Por::GetArrayElement(*array, 2);
  ASSERT_NE(changeable, nullptr);
  EXPECT_TRUE(Por::Util::IsEqual(*changeable, *I32(3)));

  const UnitPtr composite = Composite("a", I32(1));
  // On a unit that is no array the index does not matter and the answer is null. On an array, an
  // index past the end throws instead; 3 is the first such index for three elements.
  EXPECT_EQ(Por::GetArrayElement(static_cast<const Por::View::Unit&>(*composite), 0), nullptr);
  EXPECT_EQ(Por::GetArrayElement(*composite, 7), nullptr);
  try {
    Por::GetArrayElement(static_cast<const Por::View::Unit&>(*array), 3);
    FAIL();
  } catch (const Common::Error& e) {
    EXPECT_EQ(e.GetCode(), 0xFA000Fu);
  }
}

TEST(ArrayAccess, Inclusion) {
  const UnitPtr array = Array(List(I32(1), With(I32(2), "t", Nil())));
  EXPECT_FALSE(Por::ArrayIncludes(*array, *I32(2)));  // the element's trait counts
  EXPECT_TRUE(Por::ArrayIncludesValue(*array, *I32(2)));
  EXPECT_TRUE(Por::ArrayIncludes(*array, *I32(1)));
  // Equal numbers of different kinds do not match, even when traits are ignored.
  EXPECT_FALSE(Por::ArrayIncludesValue(*array, *I64(1)));
  for (const UnitPtr& other : List(Array({}), Str(u"1"), I32(1))) {
    EXPECT_FALSE(Por::ArrayIncludes(*other, *I32(1)));
    EXPECT_FALSE(Por::ArrayIncludesValue(*other, *I32(1)));
  }
}

TEST(ArrayAccess, ForEachAndAppend) {
  const UnitPtr array = Array(List(I32(1), I32(2), I32(3)));
  int seen = 0;
  auto stopAtTwo = Por::MakeProcessor<const Por::View::Unit>([&](const Por::View::Unit& e) {
    ++seen;
    // Returning true ends the walk, so the third element is not visited and the count stays at 2.
    return Por::Util::IsEqual(e, *I32(2));
  });
  Por::ForEachArrayElement(*array, stopAtTwo);
  EXPECT_EQ(seen, 2);
  try {
    // Walking a unit that is no array throws, unlike asking for its size or an element.
    Por::ForEachArrayElement(*Composite(), stopAtTwo);
    FAIL();
  } catch (const Common::Error& e) {
    EXPECT_EQ(e.GetCode(), 0xFA000Au);
  }

  Por::AppendArrayElement(*array, I32(4));
  EXPECT_EQ(Describe(*array), "[1,2,3,4,]");
  const UnitPtr composite = Composite("a", I32(1));
  Por::AppendArrayElement(*composite, I32(4));  // destroyed; the leak checker of the sanitizer build sees it
  EXPECT_EQ(Describe(*composite), "(a:1,)");
}

}  // namespace
