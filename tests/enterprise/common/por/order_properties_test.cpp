// Properties of the three-way order over generated units: antisymmetry, transitivity, consistency with
// equality and with copies, and the trait-set invariant. Doubles are drawn without NaN, which has no place
// in an order.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_equality.h"
#include "por_test_support.h"

namespace {

using namespace portest;
using Por::Util::Compare;
using Por::Util::IsEqual;

// Small value domains, so that equal units turn up often.
class UnitGenerator {
 public:
  explicit UnitGenerator(unsigned seed) : random_(seed) {}

  // Builds a value, then adds zero to two traits to it. Recursion ends because depth drops by one
  // at each level: at depth 0 the value is a leaf and its trait values are bare leaves without
  // traits of their own.
  UnitPtr Make(int depth) {
    UnitPtr unit = MakeValue(depth);
    const int traits = Pick(3);
    for (int i = 0; i < traits; ++i) {
      const char* names[] = {"a", "b"};
      unit->GetTraits().Add(Factory().CreateTrait(Por::Name(std::string(names[Pick(2)])), depth > 0 ? Make(depth - 1) : MakeLeaf()));
    }
    return unit;
  }

 private:
  // The distribution includes both ends, hence n - 1; n must be at least 1, or the range would be
  // inverted.
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  UnitPtr MakeLeaf() {
    // Draws 0 to 14: fourteen numbered cases, with 14 falling to the errors in the default branch.
    switch (Pick(15)) {
      case 0: return Nil();
      case 1: return Bool(Pick(2) == 1);
      case 2: return U8(static_cast<unsigned char>(Pick(2) * 255));
      case 3: return I8(static_cast<signed char>(Pick(3) - 1));
      case 4: return U16(static_cast<unsigned short>(Pick(2)));
      case 5: return I16(static_cast<short>(Pick(3) - 1));
      // 0x80000000 has the top bit set, so an order that read it as signed would put it below 1
      // instead of above.
      case 6: return U32(Pick(2) ? 0x80000000u : 1u);
      case 7: return I32(Pick(3) - 1);
      case 8: return U64(Pick(2) ? ~0ull : 0ull);
      case 9: return I64(Pick(3) - 1);
      case 10: {
        // The two zeros differ in their bits but are equal as doubles, so order and equality have
        // to agree on how they treat them.
        const double values[] = {-1.0, -0.0, 0.0, 2.5};
        return Dbl(values[Pick(4)]);
      }
      case 11: {
        // Zero to two bytes, each 0x00 or 0xFF, which gives empty blobs, blobs that are prefixes
        // of others, and bytes whose order depends on an unsigned reading.
        std::vector<unsigned char> bytes(static_cast<std::size_t>(Pick(3)));
        for (auto& b : bytes) b = static_cast<unsigned char>(Pick(2) * 0xFF);
        return BlobOf(bytes);
      }
      case 12: {
        // As numbers the first groups rank 0x100 above 0xFF, yet stored little-endian the bytes 00
        // 01 come before FF 00, so the two ways of comparing would disagree here.
        const char* guids[] = {"00000000-0000-0000-0000-000000000000", "00000100-0000-0000-0000-000000000000",
                               "000000FF-0000-0000-0000-0000000000FF"};
        return GuidOf(guids[Pick(3)]);
      }
      case 13: {
        const char16_t* strings[] = {u"", u"a", u"ab", u"B"};
        return Str(strings[Pick(4)]);
      }
      default: {
        if (Pick(3) == 0) return Err(Common::GetNoError());
        Common::Error error(static_cast<std::uint32_t>(5 + Pick(2)), Common::SourceLocation{});
        if (Pick(2)) Common::AddPosixError(error, static_cast<std::uint32_t>(Pick(2) + 1));
        return Err(error);
      }
    }
  }

  UnitPtr MakeValue(int depth) {
    // Above depth 0, two draws in three still give a leaf; the remaining third is split evenly
    // between arrays and composites, which keeps the trees small.
    if (depth == 0 || Pick(3) > 0) return MakeLeaf();
    if (Pick(2) == 0) {
      std::vector<UnitPtr> elements;
      const int count = Pick(3);
      for (int i = 0; i < count; ++i) elements.push_back(Make(depth - 1));
      return Array(std::move(elements));
    }
    UnitPtr composite = Composite();
    const char* names[] = {"", "x", "y", "z"};
    Por::Construction::CompositeValue& value = CompositeValueOf(*composite);
    const int count = Pick(3);
    // Names are drawn with repetition, so one composite may have the same name set twice, and the
    // empty name occurs too.
    for (int i = 0; i < count; ++i) value.Set(Factory().CreateProperty(Por::Name(std::string(names[Pick(4)])), Make(depth - 1)));
    return composite;
  }

  std::mt19937 random_;
};

// The seed fixes the draws, so a failure can be repeated. The result holds count generated units
// followed by count / 4 copies: 160 gives 200 units, the copies being of items 0, 3, up to 117.
std::vector<UnitPtr> Sample(unsigned seed, int count) {
  UnitGenerator generator(seed);
  std::vector<UnitPtr> units;
  for (int i = 0; i < count; ++i) units.push_back(generator.Make(i % 4));
  // Copies of some, so that equal but distinct objects are compared too.
  for (int i = 0; i < count / 4; ++i) units.push_back(Por::Util::CopyUnit(*units[static_cast<std::size_t>(i * 3)], Factory()));
  return units;
}

TEST(PorOrderProperties, AntisymmetricAndConsistentWithEquality) {
  const auto units = Sample(1234, 160);
  int equalPairs = 0;
  for (const auto& a : units) {
    for (const auto& b : units) {
      // Both loops run over the whole sample, so each unit also meets itself and each pair is seen
      // in both directions.
      const int ab = Compare(*a, *b);
      ASSERT_TRUE(ab >= -1 && ab <= 1);
      ASSERT_EQ(ab, -Compare(*b, *a));
      ASSERT_EQ(ab == 0, IsEqual(*a, *b));
      ASSERT_EQ(Por::Util::Less(*a, *b), ab == -1);
      // Comparing the pointers leaves out a unit met with itself. A twin pair counts twice, once
      // in each direction.
      if (ab == 0 && a != b) ++equalPairs;
    }
  }
  EXPECT_GT(equalPairs, 40);  // the sample does exercise equal, distinct units
}

TEST(PorOrderProperties, Transitive) {
  const auto units = Sample(99, 64);
  const std::size_t n = units.size();
  // Results are kept row by row, pair (i, j) at i * n + j. With 80 units that means 6,400
  // comparisons, while the loops below look at 512,000 triples.
  std::vector<int> order(n * n);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) order[i * n + j] = Compare(*units[i], *units[j]);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t k = 0; k < n; ++k) {
        const int ij = order[i * n + j];
        const int jk = order[j * n + k];
        if (ij <= 0 && jk <= 0) {
          ASSERT_LE(order[i * n + k], 0) << Describe(*units[i]) << " | " << Describe(*units[j]) << " | "
                                         << Describe(*units[k]);
        }
        // The check above would accept -1 for i against k even when both equal j; this one demands
        // that equality itself carries over.
        if (ij == 0 && jk == 0) {
          ASSERT_EQ(order[i * n + k], 0) << Describe(*units[i]) << " | " << Describe(*units[k]);
        }
      }
}

// The generator lives outside the rounds, so each round continues its sequence and adds different
// values.
TEST(PorOrderProperties, TraitSetsStaySortedAndFreeOfEqualTraits) {
  UnitGenerator generator(7);
  for (int round = 0; round < 30; ++round) {
    UnitPtr unit = Nil();
    std::vector<UnitPtr> added;
    for (int i = 0; i < 12; ++i) {
      UnitPtr value = generator.Make(1);
      // Some values are added twice, once as a distinct copy.
      if (i % 3 == 0) unit->GetTraits().Add(Factory().CreateTrait(i % 2 ? "n" : "m", Por::Util::CopyUnit(*value, Factory())));
      // The move gives the value away, so the copy above has to be made first. Each round makes 16
      // additions: 12 values and copies of those at i = 0, 3, 6 and 9.
      unit->GetTraits().Add(Factory().CreateTrait(i % 2 ? "n" : "m", std::move(value)));
    }
    const auto traits = TraitsOf(*unit);
    // Neighbours must ascend by name and, under one name, strictly by value. Starting at 1 lets
    // sets of zero or one trait pass.
    for (std::size_t i = 1; i < traits.size(); ++i) {
      const int byName = Por::CompareNames(traits[i - 1]->GetName(), traits[i]->GetName());
      ASSERT_LE(byName, 0);
      if (byName == 0) {
        ASSERT_EQ(Compare(traits[i - 1]->GetValue(), traits[i]->GetValue()), -1);
      }
    }
    // Tests every pair, not just neighbours, and with IsEqual instead of Compare, so equal traits
    // that ended up apart would show as well.
    for (std::size_t i = 0; i < traits.size(); ++i) {
      for (std::size_t j = i + 1; j < traits.size(); ++j) {
        ASSERT_FALSE(traits[i]->GetName() == traits[j]->GetName() &&
                     IsEqual(traits[i]->GetValue(), traits[j]->GetValue()));
      }
    }
  }
}

}  // namespace
