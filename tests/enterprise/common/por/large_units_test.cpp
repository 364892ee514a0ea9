// Large units from a peer: trees whose properties and traits come in the worst order for a sorted holder
// (descending), many traits of one name, trait values carrying many traits of their own. They must read,
// copy and compare exactly like the same trees built in order; and the holders' bulk filling and the
// indexed partner lookups must give exactly what adding one by one and testing every partner give, which
// reference transcriptions of those algorithms check over generated sets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "enterprise/common/por/array_access.h"
#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/bulk_fill.h"
#include "enterprise/common/por/bulk_thresholds.h"
#include "enterprise/common/por/composite_value_holder.h"
#include "enterprise/common/por/pair_walks.h"
#include "enterprise/common/por/serialize/unit_serialization.h"
#include "enterprise/common/por/sorted_search.h"
#include "enterprise/common/por/unit_compare.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_util.h"
#include "enterprise/common/por/value_type_index.h"
#include "enterprise/serialize/base64.h"
#include "lookup_sizes.h"
#include "naive_partners.h"
#include "por_test_support.h"
#include "tests/enterprise/serialize/packet_support.h"
#include "tests/support/por_blobs.h"

namespace {

using namespace portest;
using porblob::Bytes;

// ---- Blobs written out by hand (tests/support/por_blobs.h).

using porblob::Digits;
using porblob::NamedNils;
using porblob::NestedTraitSets;
using porblob::PutInt32Unit;
using porblob::PutName;
using porblob::Range;
using porblob::SameNamedTraits;

UnitPtr Read(const Bytes& blob) {
  UnitPtr unit;
  Por::Util::ReadBlob(unit, blob, Factory());
  return unit;
}

Bytes BlobOfUnit(const Por::View::Unit& unit) {
  Bytes blob;
  Por::Util::WriteBlob(unit, blob);
  return blob;
}

// The same trees built in order through the factory.
UnitPtr NamedNilsInOrder(int n) {
  UnitPtr composite = Composite();
  for (int i = 0; i < n; ++i) CompositeValueOf(*composite).Set(Factory().CreateProperty(Por::Name(Digits(i)), Nil()));
  return composite;
}
UnitPtr SameNamedTraitsInOrder(int n) {
  UnitPtr unit = Nil();
  for (int i = 0; i < n; ++i) unit = With(std::move(unit), "t", I32(i));
  return unit;
}
UnitPtr NestedTraitSetsInOrder(int k) {
  UnitPtr unit = Nil();
  for (int second = 0; second < 2; ++second) {
    UnitPtr value = Nil();
    for (int i = 0; i < k; ++i) value = With(std::move(value), "m", I32(i));
    if (second == 1) value = With(std::move(value), "z", Nil());
    unit = With(std::move(unit), "n", std::move(value));
  }
  return unit;
}

// Sizes at which adding one by one into sorted storage and testing every partner took minutes.
TEST(PorLargeUnits, WorstOrdersReadCopyAndCompareLikeTreesBuiltInOrder) {
  struct Case {
    const char* shape;
    Bytes blob;
    UnitPtr expected;
  };
  constexpr int kProperties = 170000;
  constexpr int kTraits = 25000;
  constexpr int kNested = 8000;
  Case cases[] = {
      {"descending property names", NamedNils(Range(kProperties, true)), NamedNilsInOrder(kProperties)},
      {"descending values of one trait name", SameNamedTraits(Range(kTraits, true)), SameNamedTraitsInOrder(kTraits)},
      {"trait values with many traits", NestedTraitSets(kNested), NestedTraitSetsInOrder(kNested)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.shape);
    const UnitPtr unit = Read(c.blob);
    ASSERT_TRUE(unit);
    // Written back in set order: exactly the blob of the tree built in order.
    const Bytes expected = BlobOfUnit(*c.expected);
    EXPECT_TRUE(BlobOfUnit(*unit) == expected);
    EXPECT_TRUE(Por::Util::IsEqual(*unit, *c.expected));
    EXPECT_EQ(Por::Util::Compare(*c.expected, *unit), 0);
    const UnitPtr copy = Por::Util::CopyUnit(*unit, Factory());
    EXPECT_TRUE(Por::Util::IsEqual(*copy, *unit));
  }
  // The last shape inside a reply packet, read as a type reader reads a unit field.
  const Bytes blob = NestedTraitSets(kNested);
  const std::string packet = packet_test::Packet("<u><is_empty>0</is_empty><value>" +
                                                 Serialization::EncodeBase64(blob.data(), blob.size()) +
                                                 "</value></u>");
  auto reader = packet_test::Reader(packet);
  reader->BeginElement(ElementDescriptor("u"));
  UnitPtr fromPacket;
  Por::Serialization::ReadUnit(fromPacket, *reader);
  ASSERT_TRUE(fromPacket);
  EXPECT_TRUE(Por::Util::IsEqual(*fromPacket, *NestedTraitSetsInOrder(kNested)));
}

// A peer's blob that breaks off after many properties and traits held aside: refused, nothing leaks.
TEST(PorLargeUnits, BlobRefusedHalfWayThroughAFillLeavesNothingBehind) {
  Bytes blob = NamedNils(Range(200, true));
  blob.pop_back();  // the composite's "E"
  blob.push_back(0x54);
  PutName(blob, "t");
  blob.insert(blob.end(), {0x55, 0x00});
  for (int i = 100; i > 0; --i) {
    blob.push_back(0x54);
    PutName(blob, "m");
    PutInt32Unit(blob, i);
  }
  blob.push_back(0x20);  // neither a tag nor a kind
  const Common::Error error = CaughtError([&] { (void)Read(blob); });
  EXPECT_EQ(error.GetCode(), 0xFA0021u);
}

// ---- References: the algorithms the holders and lookups must agree with, one item at a time.

bool TraitBefore(const Por::Name& name, const Por::View::Unit& value, const Por::Name& otherName,
                 const Por::View::Unit& otherValue) {
  const int byName = Por::CompareNames(name, otherName);
  if (byName != 0) return byName < 0;
  return Por::Util::Less(value, otherValue);
}

struct Entry {
  const Por::Name* name;
  const Por::View::Unit* value;
};

// Add, one trait at a time: bisection for the range of traits neither before nor after the new one, an
// equal one there drops it, otherwise it goes at the range's end.
std::vector<Entry> AddOneByOne(const std::vector<Entry>& arriving) {
  std::vector<Entry> set;
  for (const Entry& added : arriving) {
    const std::size_t lower = Por::Detail::PartitionPoint(set.size(), [&](std::size_t i) {
      return TraitBefore(*set[i].name, *set[i].value, *added.name, *added.value);
    });
    const std::size_t upper = Por::Detail::PartitionPoint(set.size(), [&](std::size_t i) {
      return !TraitBefore(*added.name, *added.value, *set[i].name, *set[i].value);
    });
    bool dropped = false;
    for (std::size_t i = lower; i < upper && !dropped; ++i) dropped = Por::Util::IsEqual(*set[i].value, *added.value);
    if (!dropped) set.insert(set.begin() + static_cast<std::ptrdiff_t>(upper), added);
  }
  return set;
}

std::vector<Entry> EntriesOf(const Por::View::Unit& unit) {
  std::vector<Entry> entries;
  for (const Por::View::Trait* t : TraitsOf(unit)) entries.push_back({&t->GetName(), &t->GetValue()});
  return entries;
}

// The unit's traits are the expected ones, name by name and value by value (compared as blobs, which keep
// a NaN's bits).
void ExpectTraits(const Por::View::Unit& unit, const std::vector<Entry>& expected) {
  const std::vector<const Por::View::Trait*> actual = TraitsOf(unit);
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_STREQ(actual[i]->GetName().GetText(), expected[i].name->GetText()) << "trait " << i;
    EXPECT_TRUE(BlobOfUnit(actual[i]->GetValue()) == BlobOfUnit(*expected[i].value)) << "trait " << i;
  }
}

// A blob of nil with the given traits in the given order; each value's own blob is spliced in.
Bytes BlobWithTraits(const std::vector<Entry>& traits) {
  Bytes b{0x55, 0x00};
  for (const Entry& e : traits) {
    b.push_back(0x54);
    PutName(b, e.name->GetText());
    const Bytes value = BlobOfUnit(*e.value);
    b.insert(b.end(), value.begin(), value.end());
  }
  b.push_back(0x45);
  return b;
}

TEST(PorLargeUnits, TraitSetsFilledInBulkHoldWhatAddingOneByOneGives) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    ValuePool pool(seed);
    // The traits sent, named a or b.
    std::vector<UnitPtr> sources;
    std::vector<Por::Name> names;
    // Past the size at which a set moves to its list, and often past a list's block.
    const int count = static_cast<int>(Por::Detail::kTraitListFrom) + 8 +
                      pool.Pick(static_cast<int>(Por::Detail::kTraitListFrom + Por::Detail::kPositionListBlock));
    names.reserve(static_cast<std::size_t>(count));
    std::vector<Entry> arriving;
    std::vector<UnitPtr> values;  // each source as a peer's blob gives it (a NaN may reorder its traits)
    for (int i = 0; i < count; ++i) {
      sources.push_back(pool.Make(2));
      values.push_back(Read(BlobOfUnit(*sources.back())));
      names.emplace_back(std::string(pool.Pick(2) ? "a" : "b"));
    }
    for (int i = 0; i < count; ++i) arriving.push_back({&names[static_cast<std::size_t>(i)], values[static_cast<std::size_t>(i)].get()});
    std::vector<Entry> sent;
    for (int i = 0; i < count; ++i) sent.push_back({&names[static_cast<std::size_t>(i)], sources[static_cast<std::size_t>(i)].get()});

    const std::vector<Entry> expected = AddOneByOne(arriving);
    const UnitPtr read = Read(BlobWithTraits(sent));
    ASSERT_TRUE(read);
    ExpectTraits(*read, expected);

    // A copy adds the traits in the read set's order: what adding that order one by one gives.
    const UnitPtr copy = Por::Util::CopyUnit(*read, Factory());
    ExpectTraits(*copy, AddOneByOne(EntriesOf(*read)));

    // A property reopened once per trait collects them the same way.
    Bytes reopened{0x55, 0x43};
    for (const Entry& e : sent) {
      reopened.push_back(0x50);
      PutName(reopened, "p");
      reopened.insert(reopened.end(), {0x55, 0x07, 0, 0, 0, 0, 0x54});
      PutName(reopened, e.name->GetText());
      const Bytes value = BlobOfUnit(*e.value);
      reopened.insert(reopened.end(), value.begin(), value.end());
      reopened.push_back(0x45);
    }
    reopened.push_back(0x45);
    const UnitPtr composite = Read(reopened);
    ASSERT_TRUE(composite);
    const std::vector<const Por::View::Property*> properties = PropertiesOf(*composite);
    ASSERT_EQ(properties.size(), 1u);
    ExpectTraits(properties[0]->GetUnit(), expected);
  }
}

// Sets of sizes on either side of the lookups' thresholds (lookup_sizes.h), the first in place and the third
// indexed, and of sizes that mix the two.
TEST(PorLargeUnits, IndexedPartnerLookupsAgreeWithTestingEveryPartner) {
  const int inPlace = static_cast<int>(lookup::kAllInPlace);
  const int indexed = static_cast<int>(lookup::kAllIndexed);
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    ValuePool pool(seed);
    std::vector<UnitPtr> units;
    for (const int count : {inPlace, 6 + pool.Pick(30), indexed, 6 + pool.Pick(30)}) {
      UnitPtr unit = pool.WithTraits(count, 2);
      // A set keeps a trait of a name and value it holds once: add others until it holds `count`.
      while (TraitsOf(*unit).size() < static_cast<std::size_t>(count)) unit = With(std::move(unit), "a", pool.Make(2));
      units.push_back(std::move(unit));
    }
    // Equal but distinct objects, and near misses: a copy with one more trait.
    units.push_back(Por::Util::CopyUnit(*units[0], Factory()));
    units.push_back(With(Por::Util::CopyUnit(*units[1], Factory()), "a", pool.Make(2)));
    units.push_back(Por::Util::CopyUnit(*units[1], Factory()));
    for (const UnitPtr& x : units) {
      for (const UnitPtr& y : units) {
        EXPECT_EQ(Por::Util::IsEqual(*x, *y), NaiveIsEqual(*x, *y));
        EXPECT_EQ(Por::Util::AreTraitsIncluded(*x, *y), NaiveIncluded(*x, *y));
        EXPECT_EQ(Por::Util::AreTraitsEqual(*x, *y), NaiveIncluded(*x, *y) && NaiveIncluded(*y, *x));
        WalkLog walked(*x, *y), naive(*x, *y);
        Por::Util::WalkUnitTraits(*x, *y, walked);
        NaiveWalk(*x, *y, naive);
        EXPECT_EQ(walked.log, naive.log);
      }
    }
  }
}

// Properties set in bulk, with repeats: one per name, the last set winning, as with Set one by one; Find
// sees those held aside.
TEST(PorLargeUnits, CompositesFilledInBulkHoldWhatSettingOneByOneGives) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    // Names enough to pass the size at which a composite holds properties aside, and repeats.
    const std::uint32_t names = 4 * Por::Detail::kCompositeAsideFrom + 22;
    const int count = static_cast<int>(Por::Detail::kCompositeAsideFrom + 8 + random() % (3 * names));
    std::vector<std::pair<std::string, int>> sets;
    for (int i = 0; i < count; ++i) sets.emplace_back(Digits(static_cast<int>(random() % names)), i);

    UnitPtr oneByOne = Composite();
    UnitPtr bulk = Composite();
    {
      Por::Detail::BulkFill fill;
      for (const auto& [name, value] : sets) {
        Por::Util::AddProperty(*oneByOne, Por::Name(name), I32(value), Factory());
        fill.AddProperty(*bulk, Por::Name(name), I32(value), Factory());
        const Por::Construction::Property* found = Por::Util::FindProperty(*bulk, Por::Name(name));
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(Por::Util::IsEqual(found->GetUnit(), *I32(value)));
      }
      fill.Settle();
    }
    EXPECT_TRUE(BlobOfUnit(*bulk) == BlobOfUnit(*oneByOne));

    // The same through a blob: a repeated property is updated in place, so its last value stays.
    Bytes blob{0x55, 0x43};
    std::map<std::string, int> last;
    for (const auto& [name, value] : sets) {
      blob.push_back(0x50);
      PutName(blob, name);
      PutInt32Unit(blob, value);
      last[name] = value;
    }
    blob.push_back(0x45);
    const UnitPtr read = Read(blob);
    ASSERT_TRUE(read);
    EXPECT_TRUE(BlobOfUnit(*read) == BlobOfUnit(*oneByOne));
    EXPECT_EQ(PropertiesOf(*read).size(), last.size());
  }
}

// Trait holders work out their values' keys on first use; readers on several threads may get there at once
// and must all see the same answers.
TEST(PorEqualityConcurrency, ThreadsCompareOneTreeAtOnce) {
  ValuePool pool(7);
  const UnitPtr unit = pool.WithTraits(60, 2);
  const UnitPtr copy = Por::Util::CopyUnit(*unit, Factory());
  const UnitPtr other = With(Por::Util::CopyUnit(*unit, Factory()), "a", I32(99));
  const bool equal = NaiveIsEqual(*unit, *copy);
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        if (Por::Util::IsEqual(*unit, *copy) != equal) ++mismatches[static_cast<std::size_t>(t)];
        if (Por::Util::IsEqual(*unit, *other)) ++mismatches[static_cast<std::size_t>(t)];
        if (Por::Util::AreTraitsIncluded(*other, *unit)) ++mismatches[static_cast<std::size_t>(t)];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
