// Unit pattern matching and the pattern operator table; "Like" judged by std::regex.

#include <gtest/gtest.h>

#include <random>
#include "support/std_regex.h"
#include <string>

#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/pattern_table.h"
#include "enterprise/common/por/unit_match.h"
#include "tests/enterprise/common/por/lookup_sizes.h"
#include "tests/enterprise/common/por/por_test_support.h"

namespace {

using namespace portest;

// Checks how a source unit is matched against a pattern unit whose traits act as operators, each
// trait's value being the operand. Match dereferences both pointers, so neither may be null, and
// an operator that is given an unusable operand throws out of it; FailureCode turns such a throw
// into an error code. Op attaches one operator and can be nested to stack several on the same
// pattern. Besides literal cases, one test builds twin arrays at sizes around a lookup threshold,
// and another compares "Like" with std::regex on generated input.
bool Match(const UnitPtr& source, const UnitPtr& pattern) { return Por::MatchUnit(*source, *pattern); }

// A pattern of the given kind carrying one operator trait.
UnitPtr Op(UnitPtr pattern, const char* op, UnitPtr operand) { return With(std::move(pattern), op, std::move(operand)); }

TEST(PatternTable, TwentyOperatorsLookedUpByText) {
  const Por::PatternTable& table = Por::GetPatternTable();
  EXPECT_EQ(table.size(), 20u);
  // These 20 distinct names and the size check above cover the table together. A new operator
  // breaks the count; its name belongs here too, or its lookup stays untested.
  const char* names[] = {"AnyValue", "Between", "EqualValue", "Greater", "GreaterEqual", "IncludedInArray",
                         "ValueIncludedInArray", "In", "ValueIn", "Is", "Less", "LessEqual", "Like", "Not", "Or",
                         "Source", "PrimaryKey", "ForeignKey", "DirectRelative", "HasIntersection"};
  for (const char* name : names) EXPECT_NE(Por::GetPatternByName(Por::Name(std::string(name))), nullptr) << name;
  // An owned name (hash 0) finds the literal key; letter case counts.
  EXPECT_EQ(Por::GetPatternByName(Por::Name(std::string("EqualValue"))), Por::GetPatternByName("EqualValue"));
  // An unregistered name throws instead of giving null, so FAIL() is reached only if the wrong
  // letter case is accepted.
  try {
    Por::GetPatternByName(Por::Name(std::string("equalvalue")));
    FAIL();
  } catch (const Por::ModuleError& e) {
    EXPECT_EQ(e.GetCode(), 0xFA000Eu);
    EXPECT_EQ(e.GetText(), u"POR: Name 'equalvalue' of the trait is not registered for pattern.");
    EXPECT_STREQ(e.GetRecord()->function, "GetPatternByName");
    // The reported location is compared as a literal, so a change to what the lookup reports has
    // to be repeated here.
    EXPECT_EQ(e.GetRecord()->line, 312u);
    EXPECT_EQ(e.GetNumberField("TraceLevel"), 0u);  // the plain text record
  }
}

TEST(UnitMatch, PlainPatterns) {
  // A nil pattern without traits matches everything; with a trait only nil.
  for (const UnitPtr& source : List(Str(u"s"), Array({}), Nil(), Composite())) EXPECT_TRUE(Match(source, Nil()));
  // An operator on a nil pattern narrows it: "AnyValue" accepts the nil source here but refuses
  // the string below.
  EXPECT_TRUE(Match(Nil(), Op(Nil(), "AnyValue", Nil())));
  EXPECT_FALSE(Match(Str(u"s"), Op(Nil(), "AnyValue", Nil())));
  // Values: equal values, traits of the source ignored, kinds never converted.
  EXPECT_TRUE(Match(With(I32(5), "t", Nil()), I32(5)));
  EXPECT_FALSE(Match(I64(5), I32(5)));
  EXPECT_FALSE(Match(I32(6), I32(5)));
  // An array pattern equals element by element, the elements' traits included.
  EXPECT_TRUE(Match(Array(List(I32(1), I32(2))), Array(List(I32(1), I32(2)))));
  EXPECT_FALSE(Match(Array(List(With(I32(1), "t", Nil()))), Array(List(I32(1)))));
}

// "HasIntersection" compares the elements' values, never their traits, at every size: pair by pair up to
// the threshold, through an index of the operand's elements past it (lookup_sizes.h). The twins share one
// value only, carried with a trait on one side.
TEST(UnitMatch, HasIntersectionIgnoresTheElementsTraits) {
  const std::size_t sizes[] = {1, lookup::kElementsPairwise, lookup::kElementsIndexed, 4 * lookup::kElementsIndexed + 4};
  for (const std::size_t size : sizes) {
    const int n = static_cast<int>(size);
    for (const bool traitOnSource : {true, false}) {
      SCOPED_TRACE(testing::Message() << n << " elements, trait on the " << (traitOnSource ? "source" : "operand"));
      for (const bool shared : {true, false}) {
        std::vector<UnitPtr> source, operand;
        for (int i = 0; i < n; ++i) {
          // The shared value sits in the middle of both arrays; with one element, n / 2 is 0 and
          // the only pair is the twin.
          const bool twin = shared && i == n / 2;
          // The offset keeps the two sides apart: the operand holds 0 to n - 1 and the source 1000
          // and up, which stays disjoint while n is at most 1000. With n = 4 and a twin, 1000,
          // 1001, 2, 1003 meets 0, 1, 2, 3 at the value 2 only.
          UnitPtr s = I32(twin ? i : 1000 + i);
          UnitPtr o = I32(i);
          if (twin) {
            // The reference puts the wrapped unit back into s or o, so the pushes below pick up
            // the trait without knowing which side has it.
            UnitPtr& carrier = traitOnSource ? s : o;
            carrier = With(std::move(carrier), "t", Nil());
          }
          source.push_back(std::move(s));
          operand.push_back(std::move(o));
        }
        // Without the twin the match has to fail, so a lookup that reports a hit for unequal
        // values is caught as well as one that misses the pair.
        EXPECT_EQ(Match(Array(std::move(source)), Op(Array({}), "HasIntersection", Array(std::move(operand)))), shared);
      }
    }
  }
}

TEST(UnitMatch, Composites) {
  EXPECT_TRUE(Match(Composite("x", I32(1)), Composite()));
  EXPECT_FALSE(Match(Array({}), Composite()));
  // The pattern lists only what has to be present: the extra "z" is ignored, and a plain nil
  // accepts the string under "a".
  EXPECT_TRUE(Match(Composite("a", Str(u"v"), "z", I32(1)), Composite("a", Nil())));
  // A nil property still demands that the property exists, and the source has no "b".
  EXPECT_FALSE(Match(Composite("a", I32(1)), Composite("a", Nil(), "b", Nil())));
  // Operators apply at depth too: 3 is less than 4 and passes, while the 5 in the next check
  // fails.
  EXPECT_TRUE(Match(Composite("a", Composite("b", I32(3))), Composite("a", Composite("b", Op(I32(0), "Less", I32(4))))));
  EXPECT_FALSE(Match(Composite("a", Composite("b", I32(5))), Composite("a", Composite("b", Op(I32(0), "Less", I32(4))))));
  // The composite's own traits are operators too.
  EXPECT_TRUE(Match(With(Composite("a", I32(1)), "Is", Str(u"T")), Op(Composite(), "Is", Str(u"T"))));
  EXPECT_FALSE(Match(Composite("a", I32(1)), Op(Composite(), "Is", Str(u"T"))));
}

TEST(UnitMatch, OrderingOperators) {
  const UnitPtr less = Op(I32(99), "Less", I32(10));  // the pattern's own value is not compared
  EXPECT_TRUE(Match(I32(3), less));
  EXPECT_FALSE(Match(I32(10), less));
  // Source, pattern and operand have to share one kind. Here the source differs and in the next
  // check the operand does; both give a plain mismatch, not an error.
  EXPECT_FALSE(Match(I64(3), less));
  EXPECT_FALSE(Match(I32(3), Op(I32(0), "Less", I64(10))));
  EXPECT_FALSE(Match(U32(9), Op(U32(0), "Greater", I32(1))));  // another kind, whatever the numbers

  // Both operators on the pattern have to hold, so this accepts 1 to 9, the same range as the two
  // "Between" forms.
  const UnitPtr range = Op(Op(I32(0), "GreaterEqual", I32(1)), "LessEqual", I32(9));
  const UnitPtr between = Op(I32(0), "Between", Composite("From", I32(1), "To", I32(9)));
  // The bounds may come as a map array too.
  const UnitPtr betweenMap = Op(I32(0), "Between", Array(List(Composite("first", Str(u"From"), "second", I32(1)),
                                                              Composite("first", Str(u"To"), "second", I32(9)))));
  // 1 and 9 are the bounds and count as inside; 0 and 10 are their nearest neighbours outside.
  for (int v : {0, 1, 5, 9, 10}) {
    const bool inside = v >= 1 && v <= 9;
    EXPECT_EQ(Match(I32(v), range), inside) << v;
    EXPECT_EQ(Match(I32(v), between), inside) << v;
    EXPECT_EQ(Match(I32(v), betweenMap), inside) << v;
  }
  EXPECT_TRUE(Match(I32(5), Op(I32(0), "Greater", I32(4))));
  EXPECT_FALSE(Match(I32(4), Op(I32(0), "Greater", I32(4))));
}

// Returns 0 for a match and for a mismatch alike, because the result of Match is dropped; 0 says
// only that nothing was thrown. The text is written only on a failure and otherwise keeps its
// earlier content.
std::uint32_t FailureCode(const UnitPtr& source, const UnitPtr& pattern, std::u16string* text = nullptr) {
  try {
    Match(source, pattern);
  } catch (const Common::Error& e) {
    if (text) *text = e.GetText();
    return e.GetCode();
  }
  return 0;
}

TEST(UnitMatch, OperatorErrors) {
  std::u16string text;
  // An int32 and a string cannot bound one range, which raises instead of giving a mismatch.
  EXPECT_EQ(FailureCode(I32(5), Op(I32(0), "Between", Composite("From", I32(1), "To", Str(u"9"))), &text), 0xFA000Eu);
  EXPECT_EQ(text, u"POR: Failed to check range inclusion.");
  // A missing bound has a code of its own, different from that of bounds with the wrong kind.
  EXPECT_EQ(FailureCode(I32(5), Op(I32(0), "Between", Composite("From", I32(1)))), 0xFA0020u);
  // A non-string operand raises, whereas a non-string source only fails to match, as
  // StringOperators shows.
  EXPECT_EQ(FailureCode(Str(u"a"), Op(Str(u""), "Like", I32(1)), &text), 0xFA000Eu);
  EXPECT_EQ(text, u"POR: Object internal structure mismatch.");
  EXPECT_EQ(FailureCode(Str(u"a"), Op(Str(u""), "DirectRelative", I32(1))), 0xFA000Eu);
  // Both sides have to be arrays: the operand is wrong here, the source in the next check.
  EXPECT_EQ(FailureCode(Array({}), Op(Array({}), "HasIntersection", I32(1))), 0xFA000Eu);
  EXPECT_EQ(FailureCode(I32(1), Op(I32(0), "HasIntersection", Array({}))), 0xFA000Eu);
  // An unknown operator raises unless an earlier trait in name order already failed.
  EXPECT_EQ(FailureCode(I32(1), Op(I32(0), "Zzz", Nil()), &text), 0xFA000Eu);
  EXPECT_EQ(text, u"POR: Name 'Zzz' of the trait is not registered for pattern.");
  // "Less" sorts before "Zzz" although it was added later; 1 < 0 fails, and the unknown name no
  // longer matters.
  EXPECT_EQ(FailureCode(I32(1), Op(Op(I32(0), "Zzz", Nil()), "Less", I32(0))), 0u);
  // FailureCode cannot tell a match from a mismatch, so the outcome is checked separately.
  EXPECT_FALSE(Match(I32(1), Op(Op(I32(0), "Zzz", Nil()), "Less", I32(0))));
}

TEST(UnitMatch, ArrayAndTraitOperators) {
  // An empty list of alternatives accepts the source; a filled one needs an alternative that
  // matches, as the next two checks show.
  EXPECT_TRUE(Match(I32(2), Op(I32(0), "Or", Array({}))));
  EXPECT_TRUE(Match(I32(2), Op(I32(0), "Or", Array(List(I32(1), I32(2))))));
  EXPECT_FALSE(Match(I32(3), Op(I32(0), "Or", Array(List(I32(1), I32(2))))));
  EXPECT_TRUE(Match(I32(6), Op(I32(0), "Not", I32(5))));
  EXPECT_FALSE(Match(I32(5), Op(I32(0), "Not", I32(5))));

  const UnitPtr withTrait = With(I32(2), "t", Nil());
  EXPECT_TRUE(Match(I32(2), Op(I32(0), "In", Array(List(I32(1), I32(2))))));
  // "In" compares traits as well, so a 2 carrying "t" is not the plain 2 of the list; "ValueIn"
  // looks at the value alone.
  EXPECT_FALSE(Match(withTrait, Op(I32(0), "In", Array(List(I32(2))))));
  EXPECT_TRUE(Match(withTrait, Op(I32(0), "ValueIn", Array(List(I32(2))))));
  // The roles are turned round here: the source is the array and the operand is the element looked
  // for.
  EXPECT_TRUE(Match(Array(List(I32(1), I32(2))), Op(Array({}), "IncludedInArray", I32(2))));
  EXPECT_FALSE(Match(Array(List(With(I32(2), "t", Nil()))), Op(Array({}), "IncludedInArray", I32(2))));
  EXPECT_TRUE(Match(Array(List(With(I32(2), "t", Nil()))), Op(Array({}), "ValueIncludedInArray", I32(2))));
  EXPECT_TRUE(Match(Array(List(I32(1), I32(2))), Op(Array({}), "HasIntersection", Array(List(I32(2), I32(3))))));
  EXPECT_FALSE(Match(Array({}), Op(Array({}), "HasIntersection", Array(List(I32(1))))));

  // This group of operators compares the operand with the source's trait of the same name, not
  // with the source's value.
  EXPECT_TRUE(Match(With(I32(1), "Is", Str(u"T")), Op(I32(0), "Is", Str(u"T"))));
  EXPECT_FALSE(Match(With(I32(1), "Is", Str(u"U")), Op(I32(0), "Is", Str(u"T"))));
  EXPECT_TRUE(Match(With(I32(1), "PrimaryKey", I32(7)), Op(I32(0), "PrimaryKey", I32(7))));
  // The value 7 is equal, but it is held under another trait name, which does not count.
  EXPECT_FALSE(Match(With(I32(1), "PrimaryKey", I32(7)), Op(I32(0), "ForeignKey", I32(7))));
  EXPECT_TRUE(Match(With(I32(1), "ForeignKey", I32(7)), Op(I32(0), "ForeignKey", I32(7))));
  // Used as an operand, nil with "AnyValue" accepts a string, unlike the same unit used as the
  // whole pattern. The trait still has to exist, as the next check shows.
  EXPECT_TRUE(Match(With(I32(1), "Source", Str(u"any")), Op(I32(0), "Source", With(Nil(), "AnyValue", Nil()))));
  EXPECT_FALSE(Match(I32(1), Op(I32(0), "Source", With(Nil(), "AnyValue", Nil()))));
  EXPECT_TRUE(Match(With(I32(1), "Source", Str(u"s")), Op(I32(0), "Source", Str(u"s"))));
  EXPECT_FALSE(Match(With(I32(1), "Source", Str(u"s")), Op(I32(0), "Source", Str(u"t"))));
}

TEST(UnitMatch, StringOperators) {
  const UnitPtr like = Op(Str(u""), "Like", Str(u"ab%"));
  EXPECT_TRUE(Match(Str(u"abc"), like));
  // "%" also stands for no characters at all.
  EXPECT_TRUE(Match(Str(u"ab"), like));
  EXPECT_FALSE(Match(Str(u"xabc"), like));
  EXPECT_TRUE(Match(Str(u"abc"), Op(Str(u""), "Like", Str(u"a_c"))));
  // "_" takes exactly one character, so "ac" is too short.
  EXPECT_FALSE(Match(Str(u"ac"), Op(Str(u""), "Like", Str(u"a_c"))));
  EXPECT_FALSE(Match(I32(1), Op(I32(0), "Like", Str(u"%"))));
  const UnitPtr likeInArray = Op(Array({}), "Like", Str(u"ab%"));
  // Without the "Searchable" trait on the source, the elements are not searched, even though "abc"
  // would fit.
  EXPECT_FALSE(Match(Array(List(Str(u"x"), Str(u"abc"))), likeInArray));
  // One fitting string is enough, and the int32 element is passed over without an error.
  EXPECT_TRUE(Match(With(Array(List(I32(1), Str(u"x"), Str(u"abc"))), "Searchable", Nil()), likeInArray));
  EXPECT_FALSE(Match(With(Array(List(Str(u"x"))), "Searchable", Nil()), likeInArray));

  // The source has to begin with the operand; equal texts count, but a source shorter than the
  // operand does not.
  const UnitPtr relative = Op(Str(u""), "DirectRelative", Str(u"abc"));
  EXPECT_TRUE(Match(Str(u"abc"), relative));
  EXPECT_TRUE(Match(Str(u"abcd"), relative));
  EXPECT_FALSE(Match(Str(u"ab"), relative));
  EXPECT_FALSE(Match(Str(u"xabc"), relative));
  // U+FFFF is the largest UTF-16 code unit, so a prefix range whose upper end is made by adding
  // one to the last unit would wrap to 0 here.
  EXPECT_TRUE(Match(Str(u"\uFFFFz"), Op(Str(u""), "DirectRelative", Str(u"\uFFFF"))));
}

// "Like" against std::regex over random texts and patterns ("%" = ".*", "_" = ".").
TEST(UnitMatch, LikeAgreesWithRegularExpressions) {
  // The seed is fixed and the standard defines the generator's output, so a failing pair comes
  // back on the next run.
  std::mt19937 random(3);
  // Texts draw on "%" and "_" too, where they are ordinary characters. None of the four is special
  // in a regular expression, so nothing needs escaping.
  const char alphabet[] = "ab%_";
  for (int i = 0; i < 3000; ++i) {
    std::string text, wildcard;
    for (int n = static_cast<int>(random() % 7); n > 0; --n) text += alphabet[random() % 4];
    // At least one character, since an empty wildcard is where the two sides differ; it is checked
    // after the loop.
    for (int n = 1 + static_cast<int>(random() % 5); n > 0; --n) wildcard += alphabet[random() % 4];
    std::string expression;
    // For example, "a_%" becomes "a..*".
    for (char c : wildcard) expression += c == '%' ? ".*" : c == '_' ? "." : std::string(1, c);
    // regex_match has to consume the whole text, as "Like" does; a search would accept "xab" for
    // "ab%".
    const bool expected = std::regex_match(text, std::regex(expression));
    const UnitPtr pattern = Op(Str(u""), "Like", Str(std::u16string(wildcard.begin(), wildcard.end())));
    EXPECT_EQ(Match(Str(std::u16string(text.begin(), text.end())), pattern), expected) << text << " ~ " << wildcard;
  }
  // The one difference from a regular expression: an empty wildcard matches every text.
  EXPECT_TRUE(Match(Str(u"abc"), Op(Str(u""), "Like", Str(u""))));
}

}  // namespace
