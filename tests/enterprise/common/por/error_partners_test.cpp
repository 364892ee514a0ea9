// Errors that differ only in what the equality ignores (their texts and source locations) are partners in
// every lookup, at sizes on either side of each lookup's threshold (lookup_sizes.h): in place and indexed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "enterprise/common/por/pair_walks.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_match.h"
#include "lookup_sizes.h"
#include "por_test_support.h"

namespace {

using namespace portest;

// Only the code counts for equality; text and lineTag are there to make two errors of one code
// differ.
Common::Error Failure(std::uint32_t code, const std::u16string& text, std::uint64_t lineTag) {
  return Common::Error(code, text.c_str(), Common::SourceLocation{lineTag, "here.cpp", "Here", 7});
}

// Counts the pairs a trait walk finds and the traits it leaves alone.
class PairCount final : public Por::Util::UnitTraitsWalker {
 public:
  // Returning false lets the walk go on, which is why the test can expect all n pairs to be
  // counted.
  bool ProcessPair(const Por::View::Trait&, const Por::View::Trait&) override {
    ++pairs;
    return false;
  }
  // Leftovers of either side go into one count, so a single check for 0 covers both.
  bool ProcessLeftOnly(const Por::View::Trait&) override {
    ++alone;
    return false;
  }
  bool ProcessRightOnly(const Por::View::Trait&) override {
    ++alone;
    return false;
  }
  int pairs = 0;
  int alone = 0;
};

TEST(PorErrorPartners, ErrorsOfEqualCodesAndOtherTextsArePartners) {
  std::vector<std::size_t> sizes = {1,
                                    lookup::kAllInPlace,
                                    lookup::kTraitsPairwise,
                                    lookup::kTraitsLookedUp,
                                    lookup::kElementsPairwise,
                                    lookup::kElementsIndexed,
                                    lookup::kLookupsScanned,
                                    lookup::kLookupsIndexed,
                                    lookup::kAllIndexed,
                                    4 * lookup::kAllIndexed + 9};
  // Different thresholds may give the same size, and std::unique drops only neighbouring repeats,
  // so the sizes are sorted first.
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  for (const std::size_t size : sizes) {
    const int n = static_cast<int>(size);
    SCOPED_TRACE(testing::Message() << n << " errors");
    UnitPtr left = Nil();
    UnitPtr right = Nil();
    std::vector<UnitPtr> leftElements, rightElements;
    for (int i = 0; i < n; ++i) {
      // Each index has its own code, so each error has exactly one partner on the other side.
      const std::uint32_t code = 0x40100 + static_cast<std::uint32_t>(i);
      // The letter repeats after 26 errors (i = 26 gives 'a' again), which does no harm because
      // the text takes no part in equality.
      const std::u16string number(1, static_cast<char16_t>(u'a' + i % 26));
      // All traits share the name "t", so a lookup by name cannot find the partner; the values
      // must decide.
      left = With(std::move(left), "t", Err(Failure(code, u"left " + number, 1)));
      right = With(std::move(right), "t", Err(Failure(code, u"right " + number, 2)));
      // The arrays share the code of their middle elements only.
      leftElements.push_back(Err(Failure(i == n / 2 ? code : code + 0x10000, u"left", 1)));
      // With n = 3 the left codes are 0x50100, 0x40101, 0x50102 and the right ones 0x40100,
      // 0x40101, 0x40102, so only index 1 matches.
      rightElements.push_back(Err(Failure(code, u"right", 2)));
    }
    // A set keeps equal traits once; had any merged, the set would be smaller than n and might
    // miss the side of the threshold meant to be tested.
    ASSERT_EQ(TraitsOf(*left).size(), static_cast<std::size_t>(n));
    // Inclusion is checked both ways, since one way alone would also hold for a mere subset.
    EXPECT_TRUE(Por::Util::AreTraitsIncluded(*left, *right));
    EXPECT_TRUE(Por::Util::AreTraitsIncluded(*right, *left));
    EXPECT_TRUE(Por::Util::AreTraitsEqual(*left, *right));
    EXPECT_TRUE(Por::Util::IsEqual(*left, *right));
    EXPECT_EQ(Por::Util::Compare(*left, *right), 0);
    PairCount walk;
    Por::Util::WalkUnitTraits(*left, *right, walk);
    EXPECT_EQ(walk.pairs, n);
    EXPECT_EQ(walk.alone, 0);
    // The operand travels as a trait of an empty array, and the single shared middle element is
    // enough for a match. Both vectors are moved from here, so this has to be their last use in
    // the round.
    EXPECT_TRUE(Por::MatchUnit(*Array(std::move(leftElements)), *With(Array({}), "HasIntersection", Array(std::move(rightElements)))));
  }
}

}  // namespace
