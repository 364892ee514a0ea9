// The bulk fill against adding one by one, at sizes taken from the thresholds (bulk_thresholds.h), so that
// each way the holders take is reached whatever the thresholds are; where a way is visible (a holder noted
// by the fill), the test also checks that it was taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/bulk_fill.h"
#include "enterprise/common/por/bulk_thresholds.h"
#include "enterprise/common/por/unit_builder.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_util.h"
#include "enterprise/common/por/unit_walker.h"
#include "por_test_support.h"

namespace {

using namespace portest;
using Bytes = std::vector<unsigned char>;
using Por::Detail::kCompositeAsideFrom;
using Por::Detail::kPositionListBlock;
using Por::Detail::kTraitListFrom;
using Por::Detail::kTraitsComparedInPlace;

Bytes BlobOf(const Por::View::Unit& unit) {
  Bytes blob;
  Por::Util::WriteBlob(unit, blob);
  return blob;
}

std::vector<std::string> NamesOf(const Por::View::Unit& unit) {
  std::vector<std::string> names;
  for (const Por::View::Property* property : PropertiesOf(unit)) names.push_back(property->GetName().GetText());
  return names;
}

// ---- Composites.

// Properties named `names`, set in that order with the int32 values 0, 1, ...: one by one with Set, and
// through a fill (directly, and as a reader's accumulator does); all three must write the same blob, and
// every name must be found in the filled one while it is still being filled.
struct CompositeFill {
  std::size_t held = 0;  // holders the fill noted
  bool found = true;
};

CompositeFill ExpectCompositeFillLikeSet(const std::vector<std::string>& names) {
  UnitPtr oneByOne = Composite();
  UnitPtr bulk = Composite();
  CompositeFill result;
  {
    Por::Detail::BulkFill fill;
    for (std::size_t i = 0; i < names.size(); ++i) {
      Por::Util::AddProperty(*oneByOne, Por::Name(names[i]), I32(static_cast<int>(i)), Factory());
      fill.AddProperty(*bulk, Por::Name(names[i]), I32(static_cast<int>(i)), Factory());
    }
    result.held = fill.Mark();
    // Found while held aside.
    for (const std::string& name : names) {
      if (Por::Util::FindProperty(*bulk, Por::Name(name)) == nullptr) {
        ADD_FAILURE() << "not found while filling: " << name;
        result.found = false;
      }
    }
    fill.Settle();
  }
  const Bytes expected = BlobOf(*oneByOne);
  EXPECT_TRUE(BlobOf(*bulk) == expected);
  for (const std::string& name : names) {
    const Por::Construction::Property* property = Por::Util::FindProperty(*bulk, Por::Name(name));
    if (property == nullptr) {
      ADD_FAILURE() << "not found: " << name;
      result.found = false;
    }
  }

  Por::Util::UnitAccumulator accumulator(Factory());
  accumulator.BeginComposite();
  for (std::size_t i = 0; i < names.size(); ++i) {
    accumulator.BeginProperty(Por::Name(names[i]));
    accumulator.Int32(static_cast<int>(i));
    accumulator.EndUnit();
  }
  accumulator.EndUnit();
  const UnitPtr read = accumulator.TakeUnit();
  EXPECT_TRUE(read && BlobOf(*read) == expected);
  return result;
}

std::string Numbered(const char* prefix, std::size_t i) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05zu", i);
  return prefix + std::string(digits);
}

TEST(PorBulkFill, CompositesHoldAsideOnlyPastTheirThreshold) {
  struct Case {
    const char* shape;
    std::size_t count;
    bool descending;
    std::size_t held;
  };
  const Case cases[] = {
      // Below the threshold every property goes in place, in any order.
      {"descending, one below the threshold", kCompositeAsideFrom - 1, true, 0},
      // In order, each goes at the end: never held aside, however many.
      {"ascending, far past the threshold", 4 * kCompositeAsideFrom + 3, false, 0},
      // Out of order past the threshold: the composite holds them aside, once.
      {"descending, far past the threshold", 4 * kCompositeAsideFrom + 3, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.count; ++i) names.push_back(Numbered("p", c.descending ? c.count - 1 - i : i));
    EXPECT_EQ(ExpectCompositeFillLikeSet(names).held, c.held);
  }
}

// Names whose bytes are 0x80 and above (UTF-8 past ASCII) sort after every ASCII byte; held aside they are
// ordered by their first eight bytes first, taken as unsigned.
TEST(PorBulkFill, NonAsciiNamesHeldAsideAreFoundAndSortedAsSetSortsThem) {
  const std::vector<std::string> stems = {"\xC3\xA9t\xC3\xA9",     "\xCE\xA9mega", "\xF0\x9F\x98\x80smile",
                                          "\xE2\x82\xAC" "euro", "\x7F" "del",   "Zeta",
                                          "\xC3\xA9",             "a\xC3\xA9z",   "\xFF\xFE"};
  std::vector<std::string> names;
  // In order first, past the threshold, so that what follows is held aside.
  for (std::size_t i = 0; i < kCompositeAsideFrom + 1; ++i) names.push_back(Numbered("b", i));
  // Then the others out of order, each stem bare and numbered (so that eight-byte prefixes tie), and
  // again to replace earlier ones.
  for (std::size_t round = 0; round < 3; ++round) {
    for (std::size_t s = stems.size(); s-- > 0;) {
      names.push_back(stems[s]);
      names.push_back(stems[s] + Numbered("", round));
      names.push_back(Numbered("a", round * stems.size() + s));
    }
  }
  const CompositeFill fill = ExpectCompositeFillLikeSet(names);
  EXPECT_EQ(fill.held, 1u);
  EXPECT_TRUE(fill.found);
}

// A composite still holding properties aside answers every read as if they had been set one by one.
TEST(PorBulkFill, CompositeReadWhileHoldingAsideSeesEveryProperty) {
  const std::size_t count = 2 * kCompositeAsideFrom + 5;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < count; ++i) expected.push_back(Numbered("p", i));
  UnitPtr bulk = Composite();
  Por::Detail::BulkFill fill;
  for (std::size_t i = count; i-- > 0;) fill.AddProperty(*bulk, Por::Name(expected[i]), I32(static_cast<int>(i)), Factory());
  ASSERT_EQ(fill.Mark(), 1u) << "not held aside";

  const Por::View::Unit& view = *bulk;
  EXPECT_EQ(NamesOf(view), expected);
  // The read-only iterator, on a composite that holds properties aside again.
  fill.AddProperty(*bulk, Por::Name(expected[0]), I32(-1), Factory());
  fill.AddProperty(*bulk, Por::Name(std::string("p")), I32(-2), Factory());
  std::vector<std::string> iterated;
  struct Iterate : Por::View::NullVisitor {
    std::vector<std::string>* out;
    void Visit(const Por::View::CompositeValue& c) override {
      for (Por::View::PropertyIterator it = c.GetIterator(); it.HasMore(); it.Advance()) {
        out->push_back(it.Current().GetName().GetText());
      }
    }
    using Por::View::NullVisitor::Visit;
  } iterate;
  iterate.out = &iterated;
  view.Accept(iterate);
  std::vector<std::string> withNew = expected;
  withNew.insert(withNew.begin(), "p");
  EXPECT_EQ(iterated, withNew);
  // Equality and copies read it the same way.
  UnitPtr oneByOne = Composite();
  Por::Util::AddProperty(*oneByOne, Por::Name(std::string("p")), I32(-2), Factory());
  for (std::size_t i = 0; i < count; ++i) {
    Por::Util::AddProperty(*oneByOne, Por::Name(expected[i]), I32(i == 0 ? -1 : static_cast<int>(i)), Factory());
  }
  fill.AddProperty(*bulk, Por::Name(std::string("p0")), I32(-3), Factory());
  Por::Util::AddProperty(*oneByOne, Por::Name(std::string("p0")), I32(-3), Factory());
  EXPECT_TRUE(Por::Util::IsEqual(view, *oneByOne));
  EXPECT_TRUE(BlobOf(*Por::Util::CopyUnit(view, Factory())) == BlobOf(*oneByOne));
}

// ---- Trait sets.

struct TraitFill {
  std::size_t held = 0;
};

// Traits named "t" with the given values, in that order: one by one with Add, through a fill, and as a
// reader's accumulator adds them; all must write the same blob (which keeps a NaN's bits).
TraitFill ExpectTraitFillLikeAdd(const std::vector<UnitPtr>& values) {
  const Por::Name name(std::string("t"));
  UnitPtr oneByOne = Nil();
  UnitPtr bulk = Nil();
  TraitFill result;
  {
    Por::Detail::BulkFill fill;
    for (const UnitPtr& v : values) {
      oneByOne->GetTraits().Add(Factory().CreateTrait(name, Por::Util::CopyUnit(*v, Factory())));
      fill.AddTrait(*bulk, Factory().CreateTrait(name, Por::Util::CopyUnit(*v, Factory())));
    }
    result.held = fill.Mark();
    fill.Settle();
  }
  const Bytes expected = BlobOf(*oneByOne);
  EXPECT_TRUE(BlobOf(*bulk) == expected);
  EXPECT_EQ(TraitsOf(*bulk).size(), TraitsOf(*oneByOne).size());

  Por::Util::UnitAccumulator accumulator(Factory());
  Por::Util::UnitBuildingWalker walker(accumulator);
  Por::Util::WalkValueFirstGuide guide;
  accumulator.Nil();
  for (const UnitPtr& v : values) {
    accumulator.BeginTrait(name);
    Por::Util::WalkUnit(*v, guide, walker);
  }
  accumulator.EndUnit();
  const UnitPtr read = accumulator.TakeUnit();
  EXPECT_TRUE(read && BlobOf(*read) == expected);
  return result;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// count doubles, each made by value(i).
template <class Value>
std::vector<UnitPtr> Doubles(std::size_t count, Value value) {
  std::vector<UnitPtr> values;
  for (std::size_t i = 0; i < count; ++i) values.push_back(Dbl(value(i)));
  return values;
}
std::vector<UnitPtr> Counting(std::size_t count, bool descending) {
  return Doubles(count, [&](std::size_t i) { return static_cast<double>(descending ? count - 1 - i : i); });
}
void Append(std::vector<UnitPtr>& to, std::vector<UnitPtr> more) {
  for (UnitPtr& unit : more) to.push_back(std::move(unit));
}

// Composites ordered by "k" alone; those of one "k" also hold a NaN in "x", so they are neither before nor
// after each other, and equal to none.
UnitPtr Keyed(int k, bool tied) {
  UnitPtr value = Composite("k", I32(k));
  if (tied) CompositeValueOf(*value).Set(Factory().CreateProperty(Por::Name(std::string("x")), Dbl(kNaN)));
  return value;
}

TEST(PorBulkFill, TraitSetsMoveToTheirListOnlyPastTheirThreshold) {
  struct Case {
    const char* shape;
    std::vector<UnitPtr> values;
    std::size_t held;
  };
  std::vector<Case> cases;
  cases.push_back({"descending, one below the threshold", Counting(kTraitListFrom - 1, true), 0});
  cases.push_back({"ascending, far past the threshold", Counting(4 * kTraitListFrom + 3, false), 0});
  cases.push_back({"descending, far past the threshold", Counting(4 * kTraitListFrom + 3, true), 1});
  cases.push_back({"NaNs, one below the threshold", Doubles(kTraitListFrom, [](std::size_t) { return kNaN; }), 0});
  cases.push_back({"NaNs past the threshold",
                   Doubles(kTraitListFrom + kTraitsComparedInPlace + 1, [](std::size_t) { return kNaN; }), 1});
  // Past the threshold, each at the end, the last one past as many ties as are compared in place, or one
  // more.
  for (const std::size_t ties : {kTraitsComparedInPlace + 1, kTraitsComparedInPlace + 2}) {
    std::vector<UnitPtr> values;
    for (std::size_t i = 0; i < kTraitListFrom + 1; ++i) values.push_back(Keyed(static_cast<int>(i), false));
    for (std::size_t i = 0; i < ties; ++i) values.push_back(Keyed(static_cast<int>(kTraitListFrom + 1), true));
    cases.push_back({ties == kTraitsComparedInPlace + 1 ? "ties at the end, as many as are compared in place"
                                                         : "ties at the end, one more than are compared in place",
                     std::move(values), ties == kTraitsComparedInPlace + 1 ? 0u : 1u});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    EXPECT_EQ(ExpectTraitFillLikeAdd(c.values).held, c.held);
  }
}

// NaNs fill more than a block of the list, unordered against everything after them; doubles then land
// among them (the list indexes them, being compared with long ranges) and split blocks while tracked; then
// every third double again, which must be found among those tracked and dropped.
TEST(PorBulkFill, TraitsTrackedAcrossBlockSplitsAreFoundAndDropped) {
  constexpr std::size_t nans = std::max(kPositionListBlock * 11 / 8, 2 * kTraitListFrom);
  constexpr std::size_t doubles = std::max(kPositionListBlock * 5 / 8, 2 * kTraitsComparedInPlace);
  const auto shuffled = [](std::size_t i) { return static_cast<double>((i * 7919) % doubles); };
  std::vector<UnitPtr> values = Doubles(nans, [](std::size_t) { return kNaN; });
  Append(values, Doubles(doubles, shuffled));
  Append(values, Doubles((doubles + 2) / 3, [&](std::size_t i) { return shuffled(3 * i); }));
  EXPECT_EQ(ExpectTraitFillLikeAdd(values).held, 1u);
}

}  // namespace
