// Example values turned into matching patterns.
#include <gtest/gtest.h>

#include "enterprise/common/por/matching_pattern.h"
#include "enterprise/common/por/unit_equality.h"
#include "por_test_support.h"

namespace {

using namespace portest;
using Por::Util::FinalizeMatchingPattern;

// Turns example values into patterns: FinalizeMatchingPattern edits a unit in place and descends
// through arrays and composites, giving the non-nil leaves an "EqualValue" trait with a copy of
// their value. Eq spells out such a tagged leaf by hand, and ExpectUnit compares the result with
// the expected tree, printing both when they differ.
UnitPtr Eq(UnitPtr unit, UnitPtr value) { return With(std::move(unit), "EqualValue", std::move(value)); }

void ExpectUnit(const UnitPtr& actual, const UnitPtr& expected) {
  EXPECT_TRUE(Por::Util::IsEqual(*actual, *expected)) << "actual   " << Describe(*actual) << "\nexpected "
                                                      << Describe(*expected);
}

TEST(PorMatchingPattern, LeavesOfCompositesAreTagged) {
  UnitPtr pattern = Composite("a", U32(5), "b", Str(u"x"), "n", Nil());
  FinalizeMatchingPattern(*pattern, Factory());
  // "n" stays bare: a nil pattern without traits accepts any value, and a trait would narrow it to
  // nil.
  ExpectUnit(pattern, Composite("a", Eq(U32(5), U32(5)), "b", Eq(Str(u"x"), Str(u"x")), "n", Nil()));
}

TEST(PorMatchingPattern, EveryLeafKindAndEveryDepth) {
  const Common::Error error(0x40007, u"e", Common::SourceLocation{});
  const char* guid = "6B29FC40-CA47-1067-B31D-00DD010662DA";
  UnitPtr pattern = Array(List(Composite("c", Array(List(Bool(true), U8(1), I8(-1)))), Array({}), U16(2), I16(-2),
                               I32(-3), U64(4), I64(-4), Dbl(0.5), BlobOf({1}), GuidOf(guid), Err(error)));
  FinalizeMatchingPattern(*pattern, Factory());
  ExpectUnit(pattern, Array(List(Composite("c", Array(List(Eq(Bool(true), Bool(true)), Eq(U8(1), U8(1)),
                                                          Eq(I8(-1), I8(-1))))),
                                 Array({}), Eq(U16(2), U16(2)), Eq(I16(-2), I16(-2)), Eq(I32(-3), I32(-3)),
                                 Eq(U64(4), U64(4)), Eq(I64(-4), I64(-4)), Eq(Dbl(0.5), Dbl(0.5)),
                                 Eq(BlobOf({1}), BlobOf({1})), Eq(GuidOf(guid), GuidOf(guid)), Eq(Err(error), Err(error)))));
}

TEST(PorMatchingPattern, TraitValuesAreNotWalkedAndTwiceIsOnce) {
  UnitPtr pattern = With(Composite("a", I32(1)), "Is", Str(u"T"));
  FinalizeMatchingPattern(*pattern, Factory());
  // The second run has to leave the tags as they are, adding neither another "EqualValue" nor a
  // tag inside the trait's value. The string under "Is" stays untagged for the same reason.
  FinalizeMatchingPattern(*pattern, Factory());
  ExpectUnit(pattern, With(Composite("a", Eq(I32(1), I32(1))), "Is", Str(u"T")));
}

TEST(PorMatchingPattern, TagIsATraitlessCopyOfTheValue) {
  UnitPtr pattern = With(I32(7), "Version", U64(1));
  FinalizeMatchingPattern(*pattern, Factory());
  // "Version" stays on the unit, while the tag holds a bare 7.
  ExpectUnit(pattern, Eq(With(I32(7), "Version", U64(1)), I32(7)));
}

}  // namespace
