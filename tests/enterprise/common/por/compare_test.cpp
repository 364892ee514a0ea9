// Equality and the three-way order of units, the pair walks, and the order of error values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "enterprise/common/por/error_compare.h"
#include "enterprise/common/por/pair_walks.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/value_type_index.h"
#include "por_test_support.h"

namespace {

using namespace portest;
using Por::Util::Compare;
using Por::Util::CompareValues;
using Por::Util::IsEqual;
using Por::Util::IsValueEqual;
using Por::Util::Less;

// NaN compares false with everything, itself included. In the table, CompareValues must give 1 for
// NaN on either side, so that result doesn't mean the left one is greater.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const Common::SourceLocation kAt{0x42, "tests/por/compare", "Test", 1};

// The position in this list is the rank a kind is expected to have, so the order of the entries
// matters. The numbers are all zero and the other values false or empty: U8(0) and I8(0), for
// instance, can differ by kind alone.
std::vector<UnitPtr> OneOfEachKind() {
  return List(Nil(), Bool(false), U8(0), I8(0), U16(0), I16(0), U32(0), I32(0), U64(0), I64(0), Dbl(0), BlobOf({}),
              GuidOf("00000000-0000-0000-0000-000000000000"), Str(u""), Err(Common::GetNoError()), Array({}),
              Composite());
}

TEST(PorCompare, DifferentKindsNeverEqualAndOrderedByKindIndex) {
  // Two separate lists, so that the pairs with l == r are distinct objects and have to be compared
  // by content, not by identity.
  const auto left = OneOfEachKind();
  const auto right = OneOfEachKind();
  // The bound has to match the length of OneOfEachKind: a smaller one would leave kinds unchecked,
  // a larger one would index past the end.
  for (int l = 0; l < 17; ++l) {
    for (int r = 0; r < 17; ++r) {
      SCOPED_TRACE(::testing::Message() << "kinds " << l << ", " << r);
      // U8 at 2 against I16 at 5 expects -1, and the swapped pair, which the loops also reach,
      // expects 1.
      const int expected = l == r ? 0 : (l < r ? -1 : 1);
      EXPECT_EQ(CompareValues(*left[l], *right[r]), expected);
      EXPECT_EQ(Compare(*left[l], *right[r]), expected);
      EXPECT_EQ(Less(*left[l], *right[r]), expected < 0);
      EXPECT_EQ(IsValueEqual(*left[l], *right[r]), l == r);
      EXPECT_EQ(IsEqual(*left[l], *right[r]), l == r);
    }
  }
}

// The sides are functions without captures, not units, so the static table holds plain pointers
// and units are built only while the test runs.
struct SameKindCase {
  const char* what;
  UnitPtr (*left)();
  UnitPtr (*right)();
  int order;   // CompareValues(left, right)
  // Kept apart from order because a different function computes it. In this table it is true
  // exactly where order is 0, which ties the two functions to one another.
  bool equal;  // IsValueEqual(left, right)
};

// Several rows fix which difference counts first. Data1 of a guid compares as a number: 0x100 is
// above 0xFF, though its little-endian bytes 00 01 would sort before FF 00. Data4 compares byte by
// byte: 00 01 is above 00 00 FF. Arrays compare by length before elements, so [9] is before [1,1].
// For composites an unmatched name outweighs the values of matched ones: {a:1,z:5} is after {a:2}
// because of z.
const SameKindCase kSameKindCases[] = {
    {"nil", [] { return Nil(); }, [] { return Nil(); }, 0, true},
    {"false<true", [] { return Bool(false); }, [] { return Bool(true); }, -1, false},
    {"uint8 unsigned", [] { return U8(200); }, [] { return U8(1); }, 1, false},
    {"int8 signed", [] { return I8(-1); }, [] { return I8(1); }, -1, false},
    {"uint16", [] { return U16(65535); }, [] { return U16(65535); }, 0, true},
    {"int16", [] { return I16(-300); }, [] { return I16(-301); }, 1, false},
    {"uint32 unsigned", [] { return U32(0x80000000u); }, [] { return U32(1); }, 1, false},
    {"int32", [] { return I32(5); }, [] { return I32(5); }, 0, true},
    {"uint64 unsigned", [] { return U64(~0ull); }, [] { return U64(0); }, 1, false},
    {"int64 signed", [] { return I64(-1); }, [] { return I64(0); }, -1, false},
    {"double", [] { return Dbl(1.5); }, [] { return Dbl(2.5); }, -1, false},
    {"-0.0 == +0.0", [] { return Dbl(-0.0); }, [] { return Dbl(0.0); }, 0, true},
    {"NaN vs NaN", [] { return Dbl(kNaN); }, [] { return Dbl(kNaN); }, 1, false},
    {"NaN vs 1", [] { return Dbl(kNaN); }, [] { return Dbl(1); }, 1, false},
    {"1 vs NaN", [] { return Dbl(1); }, [] { return Dbl(kNaN); }, 1, false},
    {"empty blobs", [] { return BlobOf({}); }, [] { return BlobOf({}); }, 0, true},
    {"empty blob first", [] { return BlobOf({}); }, [] { return BlobOf({0}); }, -1, false},
    {"blob prefix", [] { return BlobOf({1, 2}); }, [] { return BlobOf({1}); }, 1, false},
    {"blob 01 02 vs 01 02 00", [] { return BlobOf({1, 2}); }, [] { return BlobOf({1, 2, 0}); }, -1, false},
    {"blob unsigned", [] { return BlobOf({0xFF}); }, [] { return BlobOf({1}); }, 1, false},
    {"guid Data1 little-endian",
     [] { return GuidOf("00000100-0000-0000-0000-000000000000"); },
     [] { return GuidOf("000000FF-0000-0000-0000-000000000000"); }, 1, false},
    {"guid Data4 bytes",
     [] { return GuidOf("00000000-0000-0000-0001-000000000000"); },
     [] { return GuidOf("00000000-0000-0000-0000-FF0000000000"); }, 1, false},
    {"guid Data2 before Data3",
     [] { return GuidOf("00000000-0001-FFFF-0000-000000000000"); },
     [] { return GuidOf("00000000-0002-0000-0000-000000000000"); }, -1, false},
    {"same guid", [] { return GuidOf("6B29FC40-CA47-1067-B31D-00DD010662DA"); },
     [] { return GuidOf("6B29FC40-CA47-1067-B31D-00DD010662DA"); }, 0, true},
    {"string a vs B", [] { return Str(u"a"); }, [] { return Str(u"B"); }, 1, false},
    {"string prefix", [] { return Str(u"ab"); }, [] { return Str(u"abc"); }, -1, false},
    {"string case", [] { return Str(u"abc"); }, [] { return Str(u"ABC"); }, 1, false},
    {"string unsigned units", [] { return Str(u"\xFFFF"); }, [] { return Str(u"a"); }, 1, false},
    {"empty arrays", [] { return Array({}); }, [] { return Array({}); }, 0, true},
    {"[9] vs [1,1]", [] { return Array(List(I32(9))); }, [] { return Array(List(I32(1), I32(1))); }, -1, false},
    {"[1,2] vs [1,3]", [] { return Array(List(I32(1), I32(2))); }, [] { return Array(List(I32(1), I32(3))); }, -1,
     false},
    {"[1,2] vs [2,1]", [] { return Array(List(I32(1), I32(2))); }, [] { return Array(List(I32(2), I32(1))); }, -1,
     false},
    {"[1] vs [1,1]", [] { return Array(List(I32(1))); }, [] { return Array(List(I32(1), I32(1))); }, -1, false},
    {"element with extra trait", [] { return Array(List(With(I32(1), "t", Nil()))); },
     [] { return Array(List(I32(1))); }, 1, false},
    {"empty composites", [] { return Composite(); }, [] { return Composite(); }, 0, true},
    {"{a} vs {}", [] { return Composite("a", I32(1)); }, [] { return Composite(); }, 1, false},
    {"{b} vs {a,b}", [] { return Composite("b", I32(1)); }, [] { return Composite("a", I32(1), "b", I32(1)); }, -1,
     false},
    {"{a,b} vs {a,c}", [] { return Composite("a", I32(1), "b", I32(1)); },
     [] { return Composite("a", I32(1), "c", I32(1)); }, -1, false},
    {"{a:2} vs {a:1}", [] { return Composite("a", I32(2)); }, [] { return Composite("a", I32(1)); }, 1, false},
    {"{a:1,z:5} vs {a:2}", [] { return Composite("a", I32(1), "z", I32(5)); }, [] { return Composite("a", I32(2)); },
     1, false},
    {"{x:1,y:2} vs {y:2,x:1}", [] { return Composite("x", I32(1), "y", I32(2)); },
     [] { return Composite("y", I32(2), "x", I32(1)); }, 0, true},
    {"{x:1} vs {x:1,y:2}", [] { return Composite("x", I32(1)); }, [] { return Composite("x", I32(1), "y", I32(2)); },
     -1, false},
    // The largest unmatched name decides, which keeps the order transitive: {b} < {c} < {a,c}.
    {"{b} vs {a,c}", [] { return Composite("b", Nil()); }, [] { return Composite("a", Nil(), "c", Nil()); }, -1,
     false},
    {"{c} vs {a,c}", [] { return Composite("c", Nil()); }, [] { return Composite("a", Nil(), "c", Nil()); }, -1,
     false},
    // A property with the empty name is still a property: the composites differ.
    {"{'':1} vs {}", [] { return Composite("", I32(1)); }, [] { return Composite(); }, 1, false},
};

TEST(PorCompare, SameKindTable) {
  for (const auto& c : kSameKindCases) {
    SCOPED_TRACE(c.what);
    // Both sides are made afresh for each row, so even rows with identical contents compare two
    // different objects.
    const UnitPtr left = c.left();
    const UnitPtr right = c.right();
    EXPECT_EQ(CompareValues(*left, *right), c.order);
    EXPECT_EQ(IsValueEqual(*left, *right), c.equal);
    // A nonzero order of the values is final, so Compare has to repeat it. On a tie Compare goes
    // on to the traits, which PorCompare.TraitsBreakTiesAndTakePartInEquality covers.
    if (c.order != 0) {
      EXPECT_EQ(Compare(*left, *right), c.order);
      // For the NaN rows the order is 1 both ways round, so Less must be false.
      EXPECT_EQ(Less(*left, *right), c.order < 0);
    }
  }
}

// Identity is the one way a NaN unit can equal anything: the same object gives equal and 0, while
// a second NaN with the same contents stays unequal.
TEST(PorCompare, SameObjectIsEqualBeforeAnythingIsRead) {
  const UnitPtr nan = Dbl(kNaN);
  EXPECT_TRUE(IsEqual(*nan, *nan));
  EXPECT_EQ(Compare(*nan, *nan), 0);
  EXPECT_FALSE(Less(*nan, *nan));
  const UnitPtr other = Dbl(kNaN);
  EXPECT_FALSE(IsEqual(*nan, *other));
  // Neither NaN is less than the other, and yet they aren't equal. Code that sorts with Less must
  // not take "neither is less" to mean IsEqual.
  EXPECT_FALSE(Less(*nan, *other));
  EXPECT_FALSE(Less(*other, *nan));
}

TEST(PorCompare, TraitsBreakTiesAndTakePartInEquality) {
  const UnitPtr plain = Str(u"v");
  const UnitPtr tagged = With(Str(u"v"), "Is", Str(u"A"));
  // IsValueEqual leaves out the traits of the two units themselves; IsEqual takes them in.
  EXPECT_TRUE(IsValueEqual(*plain, *tagged));
  EXPECT_FALSE(IsEqual(*plain, *tagged));
  // Inclusion runs from the first argument to the second: a unit without traits is included in any
  // other, but "Is" on the tagged unit has no partner in the plain one.
  EXPECT_TRUE(Por::Util::AreTraitsIncluded(*plain, *tagged));
  EXPECT_FALSE(Por::Util::AreTraitsIncluded(*tagged, *plain));
  EXPECT_EQ(Compare(*tagged, *plain), 1);
  EXPECT_EQ(Compare(*plain, *tagged), -1);

  const UnitPtr a = With(Str(u"v"), "Is", Str(u"A"));
  const UnitPtr b = With(Str(u"v"), "Is", Str(u"B"));
  // The names match but the values don't, so neither trait has a partner, and the values decide:
  // "A" before "B".
  EXPECT_EQ(Compare(*a, *b), -1);
  EXPECT_EQ(Compare(*b, *a), 1);
  EXPECT_EQ(Compare(*a, *With(Str(u"v"), "Is", Str(u"A"))), 0);
  // Unmatched traits of different names are ordered by name, whatever their values.
  EXPECT_EQ(Compare(*With(Nil(), "b", I32(0)), *With(Nil(), "a", I32(9))), 1);
  // The largest unmatched trait decides: {b} < {c} < {a, c}.
  EXPECT_EQ(Compare(*With(Nil(), "b", Nil()), *With(With(Nil(), "a", Nil()), "c", Nil())), -1);
  // Here "c" is matched on both sides and drops out. What is left is "a" on the right, so the left
  // unit comes first.
  EXPECT_EQ(Compare(*With(Nil(), "c", Nil()), *With(With(Nil(), "a", Nil()), "c", Nil())), -1);
  // Values decide before traits.
  EXPECT_EQ(Compare(*With(I32(1), "z", Nil()), *I32(2)), -1);
  // A trait value with traits of its own must match those too.
  EXPECT_FALSE(IsEqual(*With(Nil(), "t", With(I32(1), "n", Nil())), *With(Nil(), "t", I32(1))));
  // The same nested trait on both sides, built twice: equality has to go down into the trait's own
  // traits to find them equal.
  EXPECT_TRUE(IsEqual(*With(Nil(), "t", With(I32(1), "n", Nil())), *With(Nil(), "t", With(I32(1), "n", Nil()))));
}

// --- error values -----------------------------------------------------------------------------------------

// Record types with fixed field lists, to order records by their fields.
const char* PathNames(const Common::ErrorRecord*) { return "path,$module"; }
// Shares its path value with PathNames through AnsiPath, so records of the two types differ in the
// names of their fields and not in the text.
const char* TwoPathNames(const Common::ErrorRecord*) { return "path1,path2,$module"; }
// Derives "$module" from the record's line, 1 giving "one" and anything else "two", so that a test
// can vary the module through the line it passes to Typed. Names beginning with "path" all give
// "p"; other names have no value.
const char* AnsiPath(const Common::ErrorRecord* record, const char* name) {
  if (std::string(name) == "$module") return record->line == 1 ? "one" : "two";
  return std::string(name).rfind("path", 0) == 0 ? "p" : nullptr;
}
// The three record types differ only in their last entry, the function listing the field names. A
// difference in order between records of equal code and line therefore comes from that list.
const Common::ErrorRecordType kPathType = {Common::FreeErrorRecordBlock,    Common::CloneErrorRecordBlock,
                                           Common::GetUtf16ErrorRecordText, Common::GetDefaultErrorNumberField,
                                           AnsiPath,                        Common::GetDefaultErrorWideField,
                                           PathNames};
const Common::ErrorRecordType kTwoPathType = {Common::FreeErrorRecordBlock,    Common::CloneErrorRecordBlock,
                                              Common::GetUtf16ErrorRecordText, Common::GetDefaultErrorNumberField,
                                              AnsiPath,                        Common::GetDefaultErrorWideField,
                                              TwoPathNames};
const Common::ErrorRecordType kModuleOnlyType = {Common::FreeErrorRecordBlock,    Common::CloneErrorRecordBlock,
                                                 Common::GetUtf16ErrorRecordText, Common::GetDefaultErrorNumberField,
                                                 AnsiPath,                        Common::GetDefaultErrorWideField,
                                                 Common::GetModuleFieldNames};

// Text, file and function are fixed, so two errors made here can differ only in type, code and
// line, and the line matters just through AnsiPath's "$module".
Common::Error Typed(const Common::ErrorRecordType& type, std::uint32_t code, std::uint32_t line) {
  auto block = Common::AllocateTextErrorRecord(type, code, u"t", {0, "f", "g", line});
  return Common::Error::Adopt(&block.record->header);
}

// Starts from an empty error, so the numeric field is what sets two results apart.
Common::Error Posix(std::uint32_t errnoValue) {
  Common::Error error;
  Common::AddPosixError(error, errnoValue);
  return error;
}

TEST(PorErrorCompare, CodesReasonsAndFields) {
  using Por::Util::CompareErrors;
  const Common::Error none;
  const Common::Error five(5, kAt);
  EXPECT_EQ(CompareErrors(none, none), 0);
  EXPECT_EQ(CompareErrors(none, five), -1);
  EXPECT_EQ(CompareErrors(five, none), 1);
  // Codes compare as unsigned: taken as signed, 0x80000000 would be negative and come before 1.
  EXPECT_EQ(CompareErrors(Common::Error(0x80000000u, kAt), Common::Error(1, kAt)), 1);

  // Begins with the same code and location as five, then gains a further record, which puts it
  // after five whichever side it is on.
  Common::Error withReason(5, kAt);
  Common::AddPosixError(withReason, 7);
  EXPECT_EQ(CompareErrors(withReason, five), 1);
  EXPECT_EQ(CompareErrors(five, withReason), -1);

  // Text and location take no part.
  EXPECT_EQ(CompareErrors(Common::Error(5, u"one text", kAt), Common::Error(5, u"another", {9, "x", "y", 99})), 0);
  // The numeric field orders descending: 13 before 2.
  EXPECT_EQ(CompareErrors(Posix(13), Posix(2)), -1);
  EXPECT_EQ(CompareErrors(Posix(2), Posix(13)), 1);
  EXPECT_EQ(CompareErrors(Posix(2), Posix(2)), 0);
  // Deeper reasons decide before the heads' fields.
  Common::Error a = Posix(13);
  Common::Error b = Posix(2);
  EXPECT_EQ(CompareErrors(a, b), -1);
  // "$module" alone adds nothing, whatever its value.
  EXPECT_EQ(CompareErrors(Typed(kModuleOnlyType, 9, 1), Typed(kModuleOnlyType, 9, 2)), 0);
  // "path" is a proper prefix of "path1".
  EXPECT_EQ(CompareErrors(Typed(kPathType, 9, 1), Typed(kTwoPathType, 9, 1)), -1);
  // Both lines are 1, so "$module" is "one" on both sides, and every path value is "p": the names
  // alone decide.
  EXPECT_EQ(CompareErrors(Typed(kTwoPathType, 9, 1), Typed(kPathType, 9, 1)), 1);
  // Error units are equal exactly when the order gives 0.
  EXPECT_TRUE(IsValueEqual(*Err(Common::Error(5, u"one", kAt)), *Err(Common::Error(5, u"two", kAt))));
  EXPECT_FALSE(IsValueEqual(*Err(Posix(2)), *Err(Posix(13))));
}

// Builds two equal chains of 100000 records. As no record differs, the comparison must go through
// to the end, where one call frame per record could exhaust the stack.
TEST(PorErrorCompare, LongChainsCostNoRecursion) {
  Common::Error left;
  Common::Error right;
  for (int i = 0; i < 100000; ++i) {
    Common::Error l(5, kAt);
    Common::Error r(5, kAt);
    // The first pass has no chain to attach yet, so its record becomes the innermost reason.
    if (!left.IsEmpty()) {
      Common::ErrorRecord* lr = left.Detach();
      // The chain so far is detached and hung below the new record, so it grows at the head and no
      // pass has to walk it. GetRecord gives a const record, hence the cast to set the link.
      const_cast<Common::ErrorRecord*>(l.GetRecord())->reason = lr;
      Common::ErrorRecord* rr = right.Detach();
      const_cast<Common::ErrorRecord*>(r.GetRecord())->reason = rr;
    }
    left = l;
    right = r;
  }
  EXPECT_EQ(Por::Util::CompareErrors(left, right), 0);
}

// --- pair walks -------------------------------------------------------------------------------------------

template <class Item, class Base>
struct Recorder final : Base {
  std::vector<std::string> calls;
  // ProcessPair returns this: true ends the walk at the first pair, false lets it go on.
  bool stopOnPair = false;
  // Turns an item into the text logged in calls. It is a plain function pointer, so one recorder
  // serves elements, properties and traits.
  std::string (*describe)(const Item&);
  explicit Recorder(std::string (*d)(const Item&)) : describe(d) {}
  bool ProcessPair(const Item& l, const Item& r) override {
    calls.push_back("pair " + describe(l) + "," + describe(r));
    return stopOnPair;
  }
  // Returns false whatever stopOnPair says, so items without a partner don't end the walk.
  bool ProcessLeftOnly(const Item& l) override {
    calls.push_back("left " + describe(l));
    return false;
  }
  bool ProcessRightOnly(const Item& r) override {
    calls.push_back("right " + describe(r));
    return false;
  }
};

// Reads a 32-bit int through a visitor. A unit of another kind leaves v at 0 and reads as "0", so
// use it on int units.
std::string IntOf(const Por::View::Unit& unit) {
  struct G : Por::View::NullVisitor {
    int v = 0;
    void Visit(const Por::View::ScalarValue<int>& s) override { v = s.Get(); }
    using Por::View::NullVisitor::Visit;
  } g;
  unit.Accept(g);
  return std::to_string(g.v);
}
std::string PropertyName(const Por::View::Property& p) { return p.GetName().GetText(); }
// Gives the trait's value without its name, and an empty text if the value isn't a string. UTF-16
// units are narrowed to char one by one, which suits ASCII text only.
std::string TraitValue(const Por::View::Trait& t) {
  struct G : Por::View::NullVisitor {
    std::string v;
    void Visit(const Por::View::StringValue& s) override { v = std::string(s.Get().begin(), s.Get().end()); }
    using Por::View::NullVisitor::Visit;
  } g;
  t.GetValue().Accept(g);
  return g.v;
}

// The reference points into the unit, not into the local visitor, so it stays good after the
// return for as long as the unit lives. The unit must hold an array, as nothing else sets value.
const Por::View::ArrayValue& ArrayView(const Por::View::Unit& unit) {
  struct A : Por::View::ArrayVisitor {
    const Por::View::ArrayValue* value = nullptr;
    void Visit(const Por::View::ArrayValue& v) override { value = &v; }
    using Por::View::ArrayVisitor::Visit;
  } a;
  unit.Accept(a);
  return *a.value;
}

const Por::View::CompositeValue& CompositeView(const Por::View::Unit& unit) {
  struct C : Por::View::TypeMismatchThrowingVisitor {
    const Por::View::CompositeValue* value = nullptr;
    // Tells the base which kind is expected; CompositeView is meant for composites only.
    C() : Por::View::TypeMismatchThrowingVisitor(Por::kCompositeKind) {}
    void Visit(const Por::View::CompositeValue& v) override { value = &v; }
    using Por::View::TypeMismatchThrowingVisitor::Visit;
  } c;
  unit.Accept(c);
  return *c.value;
}

TEST(PorPairWalks, ArraysCompositesAndTraits) {
  using ArrayRecorder = Recorder<Por::View::Unit, Por::Util::ArrayElementsWalker>;
  const UnitPtr three = Array(List(I32(0), I32(1), I32(2)));
  // 9 equals none of the other array's elements, yet it pairs with 0: array elements are matched
  // by position, not by value.
  const UnitPtr one = Array(List(I32(9)));
  ArrayRecorder longFirst(IntOf);
  Por::Util::WalkArrayElements(ArrayView(*three), ArrayView(*one), longFirst);
  EXPECT_EQ(longFirst.calls, (std::vector<std::string>{"pair 0,9", "left 1", "left 2"}));
  ArrayRecorder shortFirst(IntOf);
  Por::Util::WalkArrayElements(ArrayView(*one), ArrayView(*three), shortFirst);
  EXPECT_EQ(shortFirst.calls, (std::vector<std::string>{"pair 9,0", "right 1", "right 2"}));
  ArrayRecorder stopping(IntOf);
  stopping.stopOnPair = true;
  Por::Util::WalkArrayElements(ArrayView(*three), ArrayView(*one), stopping);
  // Without the stop, "left 1" and "left 2" would follow, as in longFirst.
  EXPECT_EQ(stopping.calls, (std::vector<std::string>{"pair 0,9"}));

  Recorder<Por::View::Property, Por::Util::CompositePropertyWalker> properties(PropertyName);
  const UnitPtr ab = Composite("a", Nil(), "b", Nil());
  const UnitPtr bc = Composite("b", Nil(), "c", Nil());
  Por::Util::WalkCompositeProperties(CompositeView(*ab), CompositeView(*bc), properties);
  // Properties are matched by name and reported in name order, so "b" pairs although it is second
  // on the left and first on the right.
  EXPECT_EQ(properties.calls, (std::vector<std::string>{"left a", "pair b,b", "right c"}));

  using TraitRecorder = Recorder<Por::View::Trait, Por::Util::UnitTraitsWalker>;
  TraitRecorder differing(TraitValue);
  Por::Util::WalkUnitTraits(*With(Nil(), "Is", Str(u"A")), *With(Nil(), "Is", Str(u"B")), differing);
  // Traits pair only if the value matches as well as the name: "Is" with A and "Is" with B are
  // reported as one leftover on each side.
  EXPECT_EQ(differing.calls, (std::vector<std::string>{"left A", "right B"}));
  TraitRecorder same(TraitValue);
  Por::Util::WalkUnitTraits(*With(Nil(), "Is", Str(u"A")), *With(Nil(), "Is", Str(u"A")), same);
  EXPECT_EQ(same.calls, (std::vector<std::string>{"pair A,A"}));
}

// A unit whose trait value carries a trait of its own, and so on: a peer's blob may nest them deeply.
UnitPtr TraitChain(int depth, int bottom) {
  UnitPtr unit = I32(bottom);
  // Each pass makes the unit so far the trait value of a new one, so bottom ends up innermost.
  // Depth 2 gives 1, whose trait holds 0, whose trait holds bottom.
  for (int level = 0; level < depth; ++level) unit = With(I32(level), "t", std::move(unit));
  return unit;
}

// If a level compared its trait value twice, the work would double with each level, about 2 to the
// power 300 here, and the test would never finish. No time is measured: finishing is the check.
TEST(PorCompare, DeepTraitChainsCompareInTimeLinearInTheirDepth) {
  const UnitPtr chain = TraitChain(300, 0);
  EXPECT_TRUE(IsEqual(*chain, *TraitChain(300, 0)));
  // These chains differ only in the innermost value, so the difference is found after going down
  // all 300 levels.
  EXPECT_FALSE(IsEqual(*chain, *TraitChain(300, 1)));
  // Here the outermost values already differ, 299 against 298.
  EXPECT_FALSE(IsEqual(*chain, *TraitChain(299, 0)));
  EXPECT_NE(Compare(*chain, *TraitChain(300, 1)), 0);
  EXPECT_EQ(Compare(*chain, *TraitChain(300, 0)), 0);
}

}  // namespace
