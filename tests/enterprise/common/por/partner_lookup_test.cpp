// Partner lookups over many values that share what a cheap key would look at: errors of one code that the
// error order tells apart by their fields or reasons only. Read from peers' blobs, every lookup (inclusion,
// equality, order, the trait walk, intersection) must answer what testing every candidate answers; keys
// must follow the equality exactly (apart where it compares, together where it does not); and where keys
// cannot split the candidates at all, the index must still find the first equal one.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "core/common/error_wire.h"
#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/equality_key.h"
#include "enterprise/common/por/partner_index.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_match.h"
#include "lookup_sizes.h"
#include "naive_partners.h"
#include "por_test_support.h"
#include "tests/support/por_blobs.h"

namespace {

using namespace portest;
using porblob::Bytes;
using porblob::ErrorFamily;
using porblob::ErrorRecordSpec;

constexpr ErrorFamily kFamilies[] = {ErrorFamily::kNumberField, ErrorFamily::kReasonCode, ErrorFamily::kReasonField,
                                     ErrorFamily::kWideField, ErrorFamily::kAnsiField};

UnitPtr Read(const Bytes& blob) {
  UnitPtr unit;
  Por::Util::ReadBlob(unit, blob, Factory());
  return unit;
}

Common::Error ErrorOf(const std::vector<ErrorRecordSpec>& chain) {
  const Bytes wire = porblob::ErrorWire(chain);
  return Common::DeserializeError(wire.data(), static_cast<std::uint32_t>(wire.size()));
}

// Nil with traits "t": the errors `first` .. `first` + count - 1 of every family, the families interleaved.
Bytes MixedErrorTraits(long long first, long long count) {
  Bytes b{0x55, 0x00};
  for (long long i = first; i < first + count; ++i) {
    for (ErrorFamily family : kFamilies) {
      b.push_back(0x54);
      porblob::PutName(b, "t");
      porblob::PutErrorUnit(b, porblob::FamilyError(family, i));
    }
  }
  b.push_back(0x45);
  return b;
}

void ExpectLookupsAsNaive(const Por::View::Unit& x, const Por::View::Unit& y) {
  EXPECT_EQ(Por::Util::AreTraitsIncluded(x, y), NaiveIncluded(x, y));
  EXPECT_EQ(Por::Util::AreTraitsEqual(x, y), NaiveIncluded(x, y) && NaiveIncluded(y, x));
  EXPECT_EQ(Por::Util::IsEqual(x, y), NaiveIsEqual(x, y));
  EXPECT_EQ(Por::Util::Compare(x, y), NaiveCompare(x, y));
  WalkLog walked(x, y), naive(x, y);
  Por::Util::WalkUnitTraits(x, y, walked);
  NaiveWalk(x, y, naive);
  EXPECT_EQ(walked.log, naive.log);
}

// Far above the sizes at which the lookups index their candidates (lookup_sizes.h), and never below.
constexpr long long kTraits = std::max<long long>(150, static_cast<long long>(lookup::kAllIndexed));

TEST(PorPartnerLookups, ErrorsOfOneCodeAgreeWithTestingEveryPartner) {
  for (ErrorFamily family : kFamilies) {
    SCOPED_TRACE(static_cast<int>(family));
    std::vector<UnitPtr> units;
    units.push_back(Read(porblob::ErrorTraits(family, 0, kTraits)));
    units.push_back(Por::Util::CopyUnit(*units[0], Factory()));
    units.push_back(Read(porblob::ErrorTraits(family, 1, kTraits)));      // one error differs at each end
    units.push_back(Read(porblob::ErrorTraits(family, 0, kTraits + 1)));  // one more
    units.push_back(Read(MixedErrorTraits(0, kTraits / 5)));
    units.push_back(Read(MixedErrorTraits(1, kTraits / 5)));
    for (const UnitPtr& unit : units) ASSERT_TRUE(unit);
    ASSERT_EQ(TraitsOf(*units[0]).size(), static_cast<std::size_t>(kTraits));  // none taken for another
    for (const UnitPtr& x : units) {
      for (const UnitPtr& y : units) ExpectLookupsAsNaive(*x, *y);
    }

    const UnitPtr source = Read(porblob::ErrorArray(family, 0, kTraits));
    const struct {
      long long first;
      ErrorFamily family;
    } operands[] = {{kTraits - 1, family}, {kTraits, family}, {0, family == ErrorFamily::kAnsiField ? ErrorFamily::kWideField : ErrorFamily::kAnsiField}};
    for (const auto& operand : operands) {
      const UnitPtr pattern = Read(porblob::ErrorIntersectionPattern(operand.family, operand.first, kTraits));
      ASSERT_TRUE(pattern);
      EXPECT_EQ(Por::MatchUnit(*source, *pattern), NaiveHasIntersection(*source, TraitsOf(*pattern)[0]->GetValue()))
          << "operand from " << operand.first;
    }
  }
}

// Pairs of errors and whether the error order finds them equal: keys must agree exactly then, and should
// differ otherwise, so that a lookup's bucket holds only the equal ones.
TEST(PorPartnerLookups, ErrorKeysFollowWhatTheErrorOrderCompares) {
  using porblob::AnsiField;
  using porblob::NumberField;
  using porblob::WideField;
  const auto module = AnsiField("$module", "por");
  const ErrorRecordSpec head{5, {NumberField("code", 2), module}};
  const ErrorRecordSpec reason{7, {NumberField("code", 3), module}};
  struct Case {
    const char* what;
    std::vector<ErrorRecordSpec> left, right;
    bool equal;
  };
  const Case cases[] = {
      {"the same", {head, reason}, {head, reason}, true},
      {"texts", {head}, {{5, head.fields, "another text"}}, true},
      {"line tags", {head}, {{5, head.fields, "e", 77}}, true},
      {"locations",
       {head},
       {{5, {NumberField("code", 2), module, AnsiField("$file", "f.cpp"), AnsiField("$func", "F"), NumberField("$line", 9)}}},
       true},
      {"the last field's value", {head}, {{5, {NumberField("code", 2), AnsiField("$module", "other")}}}, true},
      {"a last field of another name", {head}, {{5, {NumberField("code", 2), NumberField("x", 4)}}}, true},
      {"a last field alone", {{5, {NumberField("code", 2)}}}, {{5, {NumberField("code", 9)}}}, true},
      {"a reason's text", {head, reason}, {head, {7, reason.fields, "why"}}, true},
      {"head codes", {head}, {{6, head.fields}}, false},
      {"numbers", {head}, {{5, {NumberField("code", 13), module}}}, false},
      {"field names", {head}, {{5, {NumberField("kode", 2), module}}}, false},
      {"a field more", {head}, {{5, {NumberField("code", 2), NumberField("more", 0), module}}}, false},
      {"UTF-16 and 8-bit texts", {{5, {WideField("code", "2"), module}}}, {{5, {AnsiField("code", "2"), module}}}, false},
      {"UTF-16 texts", {{5, {WideField("code", "2"), module}}}, {{5, {WideField("code", "\xC3\xA9"), module}}}, false},
      {"8-bit texts", {{5, {AnsiField("code", "2"), module}}}, {{5, {AnsiField("code", "3"), module}}}, false},
      {"a text and a number", {{5, {AnsiField("code", "2"), module}}}, {head}, false},
      {"a reason and none", {head, reason}, {head}, false},
      {"reason codes", {head, reason}, {head, {8, reason.fields}}, false},
      {"reason fields", {head, reason}, {head, {7, {NumberField("code", 4), module}}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UnitPtr left = Err(ErrorOf(c.left));
    const UnitPtr right = Err(ErrorOf(c.right));
    ASSERT_EQ(Por::Util::IsEqual(*left, *right), c.equal);
    EXPECT_EQ(Por::Detail::UnitKey(*left).hash == Por::Detail::UnitKey(*right).hash, c.equal);
    EXPECT_EQ(Por::Detail::ValueKey(*left).hash == Por::Detail::ValueKey(*right).hash, c.equal);

    // Among many errors of the same code, through the indexed lookups.
    Bytes many{0x55, 0x00}, others{0x55, 0x00};
    for (long long i = 0; i < std::max<long long>(40, static_cast<long long>(lookup::kAllIndexed)); ++i) {
      for (Bytes* b : {&many, &others}) {
        b->push_back(0x54);
        porblob::PutName(*b, "t");
        porblob::PutErrorUnit(*b, porblob::FamilyError(ErrorFamily::kNumberField, 100 + i));
      }
    }
    many.push_back(0x45);
    others.push_back(0x45);
    UnitPtr x = Read(many);
    UnitPtr y = Read(others);
    ASSERT_TRUE(x && y);
    x = With(std::move(x), "t", Err(ErrorOf(c.left)));
    y = With(std::move(y), "t", Err(ErrorOf(c.right)));
    EXPECT_EQ(Por::Util::IsEqual(*x, *y), c.equal);
    ExpectLookupsAsNaive(*x, *y);
  }

  // A record of the library's own type and its copy through the wire form are equal, with equal keys.
  const Common::Error native(0x40001, u"a text", Common::SourceLocation{1, "here.cpp", "Here", 3});
  std::uint32_t size = 0;
  const std::unique_ptr<std::uint8_t[]> wire(Common::SerializeError(native, &size));
  const UnitPtr own = Err(native);
  const UnitPtr copy = Err(Common::DeserializeError(wire.get(), size));
  EXPECT_TRUE(Por::Util::IsEqual(*own, *copy));
  EXPECT_EQ(Por::Detail::UnitKey(*own).hash, Por::Detail::UnitKey(*copy).hash);
}

// A NaN double is neither before nor after any double, so adding one by one can leave a set holding one
// value twice; the walk must still pair each trait of one side with the first equal one of the other, and
// pass over a right trait whose twin was paired.
TEST(PorPartnerLookups, SetsHoldingAValueTwice) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Nine traits "d", and traits of another name up to the size at which every lookup indexes.
  constexpr int others = std::max(0, static_cast<int>(lookup::kAllIndexed) - 9);
  const auto build = [nan] {
    UnitPtr unit = Nil();
    for (double d : {0.5, 0.5, nan, nan, 3.0, 0.0, nan, 0.5, 3.0, 0.0, nan, 1.0}) unit = With(std::move(unit), "d", Dbl(d));
    for (int i = 0; i < others; ++i) unit = With(std::move(unit), "e", I32(i));
    return unit;
  };
  const UnitPtr x = build();
  const UnitPtr y = build();
  const std::vector<const Por::View::Trait*> traits = TraitsOf(*x);
  ASSERT_EQ(traits.size(), 9u + static_cast<std::size_t>(others));
  ASSERT_GE(traits.size(), lookup::kAllIndexed);
  int twice = 0;
  for (std::size_t i = 0; i < traits.size(); ++i) {
    for (std::size_t j = i + 1; j < traits.size(); ++j) twice += Por::Util::IsEqual(traits[i]->GetValue(), traits[j]->GetValue());
  }
  ASSERT_EQ(twice, 1) << Describe(*x);
  ExpectLookupsAsNaive(*x, *y);
  ExpectLookupsAsNaive(*y, *x);
}

// Keys that split nothing: the index must still find the first candidate equal to each sought unit, by
// ordering the bucket with the units' own order. Units holding a NaN are found only as themselves.
TEST(PorPartnerLookups, OneBucketForAllFindsTheFirstEqualCandidate) {
  struct Equality {
    const char* what;
    Por::Detail::EqualityKey (*key)(const Por::View::Unit&);
    int (*order)(const Por::View::Unit&, const Por::View::Unit&);
    bool (*equal)(const Por::View::Unit&, const Por::View::Unit&);
    bool (*naive)(const Por::View::Unit&, const Por::View::Unit&);
  };
  const Equality equalities[] = {
      {"values", Por::Detail::ValueKey, Por::Util::CompareValues, Por::Util::IsValueEqual, NaiveValueEqual},
      {"units", Por::Detail::UnitKey, Por::Util::Compare, Por::Util::IsEqual, NaiveIsEqual},
  };
  for (unsigned seed = 1; seed <= 8; ++seed) {
    ValuePool pool(seed);
    std::vector<UnitPtr> candidates;
    for (int i = 0; i < 120; ++i) candidates.push_back(pool.Make(2));
    for (int i = 0; i < 30; ++i) {  // equal twins, later in the index
      candidates.push_back(Por::Util::CopyUnit(*candidates[static_cast<std::size_t>(pool.Pick(120))], Factory()));
    }
    std::vector<const Por::View::Unit*> sought;
    std::vector<UnitPtr> others;
    for (int i = 0; i < 80; ++i) others.push_back(pool.Make(2));
    for (const UnitPtr& u : others) sought.push_back(u.get());
    for (int i = 0; i < 20; ++i) sought.push_back(candidates[static_cast<std::size_t>(pool.Pick(150))].get());

    for (const Equality& e : equalities) {
      SCOPED_TRACE(std::string(e.what) + " seed " + std::to_string(seed));
      std::vector<const Por::View::Unit*> items;
      for (const UnitPtr& c : candidates) items.push_back(c.get());
      const auto oneBucket = [&e](const Por::View::Unit& u) { return Por::Detail::EqualityKey{0, e.key(u).unique}; };
      const auto self = [](const Por::View::Unit& u) -> const void* { return &u; };
      const Por::Detail::PartnerIndex<Por::View::Unit> index(items, oneBucket, self, e.order);
      for (const Por::View::Unit* s : sought) {
        const Por::View::Unit* expected = nullptr;
        for (const Por::View::Unit* c : items) {
          if (e.naive(*s, *c)) {
            expected = c;
            break;
          }
        }
        const Por::View::Unit* found = index.Find(
            oneBucket(*s), s, [&](const Por::View::Unit& c) { return e.order(c, *s); },
            [&](const Por::View::Unit& c) { return e.equal(*s, c); });
        EXPECT_EQ(found, expected) << Describe(*s);
      }
    }
  }
}

}  // namespace
