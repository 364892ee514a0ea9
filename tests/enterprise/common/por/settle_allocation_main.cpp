// A holder filled in bulk that cannot allocate keeps every item. Each allocation of the bulk path fails in
// turn, for a trait set and a composite: every add through the fill (the one on which the holder begins
// holding items aside included), then the settling. A failed add leaves the holder as it was before it
// (the same items, noted by the fill as before) and a failed settle leaves every item held aside; the same
// step is then tried again with the next allocation failing, until it allocates no more. At the end, with
// the fill gone, the unit writes the blob of adding the items one by one. A holder destroyed while the fill
// notes it, and a fill destroyed while it notes holders, allocate nothing. A type's unit built through the
// Por serializer, with memory short from each of its allocations on, reports the failure and leaks nothing.
//
// A program of its own: it replaces the global allocation functions, which hold for a whole program. They
// fail only where a test arms them, on its own thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "enterprise/common/por/blob.h"
#include "enterprise/common/por/bulk_fill.h"
#include "enterprise/common/por/bulk_thresholds.h"
#include "enterprise/common/por/serialize/por_aware.h"
#include "enterprise/common/por/serialize/por_serializer.h"
#include "enterprise/common/por/unit_copy.h"
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_util.h"
#include "por_test_support.h"

#include "support/failing_allocation.h"

bool AllocationFailsNow() noexcept { return NthAllocationFails(); }

namespace {

using namespace portest;
using Bytes = std::vector<unsigned char>;
using Por::Detail::BulkFill;

Bytes BlobOf(const Por::View::Unit& unit) {
  Bytes blob;
  Por::Util::WriteBlob(unit, blob);
  return blob;
}

std::string Numbered(const char* prefix, std::size_t i) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%05zu", i);
  return prefix + std::string(digits);
}

// What f did with the n-th allocation from its start failing (and, when memory stays short, every later
// one, until f is left).
enum class Outcome {
  kFailed,     // it threw bad_alloc
  kAbsorbed,   // the allocation failed and f went on without it
  kNotReached  // f allocated fewer times
};
template <class F>
Outcome WithAllocationFailing(unsigned long nth, F f, bool staysShort = false) {
  failingAllocation = nth;
  memoryStaysShort = staysShort;
  Outcome outcome = Outcome::kFailed;
  try {
    f();
    outcome = failingAllocation == 0 ? Outcome::kAbsorbed : Outcome::kNotReached;
  } catch (const std::bad_alloc&) {
  }
  failingAllocation = 0;
  memoryStaysShort = allFail = false;
  return outcome;
}

// One item, made before any allocation is armed: a trait, or a property's name and value (the fill makes
// the property, as a reader's fill does).
struct Item {
  Por::Construction::TraitPtr trait;
  Por::Name name;
  UnitPtr value;
};
Item Trait(double value) { return {Factory().CreateTrait(Por::Name(std::string("t")), Dbl(value)), {}, {}}; }
Item Property(std::size_t name, int value) { return {{}, Por::Name(Numbered("p", name)), I32(value)}; }

void AddThroughFill(BulkFill& fill, Por::Construction::Unit& unit, Item item) {
  if (item.trait) {
    fill.AddTrait(unit, std::move(item.trait));
  } else {
    fill.AddProperty(unit, item.name, std::move(item.value), Factory());
  }
}
void AddOneByOne(Por::Construction::Unit& unit, Item item) {
  if (item.trait) {
    unit.GetTraits().Add(std::move(item.trait));
  } else {
    Por::Util::AddProperty(unit, item.name, std::move(item.value), Factory());
  }
}

// The items of one holder, in the order they are added; the filled unit must answer as one holding the
// same items added one by one.
struct Shape {
  const char* what;
  UnitPtr (*make)();
  std::size_t count;
  std::function<Item(std::size_t i)> item;
  // Whether `bulk` holds what `one` holds, read without settling it. `expected` is one's blob.
  std::function<bool(Por::Construction::Unit& bulk, Por::Construction::Unit& one, const Bytes& expected)> same;
};

// A trait set answers its reads from its list, which writing its blob does not change.
bool SameTraits(Por::Construction::Unit& bulk, Por::Construction::Unit&, const Bytes& expected) {
  return BlobOf(bulk) == expected;
}

// A composite settles itself at any read but Find: every name is looked up in both.
bool SameProperties(Por::Construction::Unit& bulk, Por::Construction::Unit& one, std::size_t names) {
  for (std::size_t i = 0; i < names; ++i) {
    const Por::Name name(Numbered("p", i));
    const Por::Construction::Property* held = Por::Util::FindProperty(bulk, name);
    const Por::Construction::Property* wanted = Por::Util::FindProperty(one, name);
    if ((held == nullptr) != (wanted == nullptr) ||
        (held != nullptr && !Por::Util::IsEqual(held->GetUnit(), wanted->GetUnit()))) {
      ADD_FAILURE() << "property " << name.GetText() << (wanted == nullptr ? " held, not set" : " lost or changed");
      return false;
    }
  }
  return true;
}

std::vector<Shape> Shapes() {
  using Por::Detail::kCompositeAsideFrom;
  using Por::Detail::kPositionListBlock;
  using Por::Detail::kTraitListFrom;
  using Por::Detail::kTraitsComparedInPlace;
  std::vector<Shape> shapes;

  // Names that go in front of each other, past the threshold (held aside, the table of names growing
  // twice), then every fifth again: replacing one held aside and one in the sequence.
  constexpr std::size_t names = 4 * kCompositeAsideFrom + 5;
  shapes.push_back({"composite", [] { return Composite(); }, names + names / 5,
                    [](std::size_t i) {
                      return i < names ? Property(names - 1 - i, static_cast<int>(i)) : Property(5 * (i - names), -1);
                    },
                    [](Por::Construction::Unit& bulk, Por::Construction::Unit& one, const Bytes&) {
                      return SameProperties(bulk, one, names);
                    }});

  // Values that go in front of each other, past the threshold: the set moves to its list.
  constexpr std::size_t traits = 3 * kTraitListFrom + 5;
  shapes.push_back({"trait set", Nil, traits,
                    [](std::size_t i) { return Trait(static_cast<double>(traits - i)); }, SameTraits});

  // Negative doubles in order (each at the end), NaNs past a block of the list (unordered against
  // everything: the set moves to its list, a block splits), then doubles among them (the list indexes its
  // traits, the negative ones, and tracks the new ones across splits), then the negative ones and every
  // third double again, found among those indexed and dropped.
  constexpr std::size_t negatives = kTraitListFrom + 1;
  constexpr std::size_t nans = std::max(kPositionListBlock * 11 / 8, 2 * kTraitListFrom);
  constexpr std::size_t doubles = std::max(kPositionListBlock * 5 / 8, 2 * kTraitsComparedInPlace);
  const auto negative = [](std::size_t i) { return -static_cast<double>(negatives - i); };
  const auto shuffled = [](std::size_t i) { return static_cast<double>((i * 7919) % doubles); };
  shapes.push_back({"trait set of NaNs and doubles", Nil, 2 * negatives + nans + doubles + (doubles + 2) / 3,
                    [=](std::size_t i) {
                      if (i < negatives) return Trait(negative(i));
                      i -= negatives;
                      if (i < nans) return Trait(std::numeric_limits<double>::quiet_NaN());
                      i -= nans;
                      if (i < doubles) return Trait(shuffled(i));
                      i -= doubles;
                      if (i < negatives) return Trait(negative(i));
                      return Trait(shuffled(3 * (i - negatives)));
                    },
                    SameTraits});
  return shapes;
}

TEST(PorBulkAllocation, EveryFailedAllocationOfAFillLosesNoItem) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.what);
    // What the fill notes after each add when nothing fails.
    std::vector<std::size_t> marks;
    {
      const UnitPtr unit = shape.make();
      BulkFill fill;
      for (std::size_t i = 0; i < shape.count; ++i) {
        AddThroughFill(fill, *unit, shape.item(i));
        marks.push_back(fill.Mark());
      }
    }
    ASSERT_GT(marks.back(), 0u) << "nothing held aside";

    const UnitPtr bulk = shape.make();
    const UnitPtr one = shape.make();
    Bytes expected = BlobOf(*one);
    auto fill = std::make_unique<BulkFill>();
    unsigned long enteringFailures = 0;
    for (std::size_t i = 0; i < shape.count; ++i) {
      for (unsigned long nth = 1;; ++nth) {
        Item item = shape.item(i);
        const bool entering = fill->Mark() != marks[i];
        const Outcome outcome = WithAllocationFailing(nth, [&] { AddThroughFill(*fill, *bulk, std::move(item)); });
        if (outcome == Outcome::kNotReached) break;
        if (entering) ++enteringFailures;
        // The add went on without the allocation: done, as when it allocates no more (trying it again
        // would add a second item, which a NaN's trait would be).
        if (outcome == Outcome::kAbsorbed) break;
        if (!shape.same(*bulk, *one, expected)) {
          ADD_FAILURE() << "item " << i << ", allocation " << nth << " failed";
          return;
        }
      }
      // A holder that began holding items aside on a failed add is noted all the same.
      ASSERT_EQ(fill->Mark(), marks[i]) << "item " << i << ": the fill notes other holders than when nothing fails";
      AddOneByOne(*one, shape.item(i));
      expected = BlobOf(*one);
    }
    EXPECT_GT(enteringFailures, 0u) << "beginning to hold items aside allocated nothing";

    unsigned long settleFailures = 0;
    for (unsigned long nth = 1;; ++nth) {
      const Outcome outcome = WithAllocationFailing(nth, [&] { fill->Settle(); });
      if (outcome == Outcome::kNotReached) break;
      ++settleFailures;
      // Still noted, the holder is settled by the next try.
      if (outcome == Outcome::kFailed && !shape.same(*bulk, *one, expected)) {
        ADD_FAILURE() << "settling, allocation " << nth << " failed";
        return;
      }
    }
    EXPECT_GT(settleFailures, 0u) << "settling allocated nothing";
    EXPECT_EQ(fill->Mark(), 0u);
    // The unit outlives its fill: a holder still pointing at it would be caught by AddressSanitizer.
    fill.reset();
    EXPECT_TRUE(BlobOf(*bulk) == expected);
  }
}

// A unit destroyed while its holder is noted by the fill (a reader stopped by an error) destroys its items
// without allocating, and leaves the fill; the fill then settles nothing. A fill destroyed while it notes
// a holder (an error unwinding past it) allocates nothing either: the holder forgets it and keeps every
// item, found and read as before, takes the next item one by one as it would have, and is destroyed
// without touching the fill (on the heap, so that AddressSanitizer sees a touch).
TEST(PorBulkAllocation, AHolderOrAFillDestroyedWhileFilledAllocatesNothing) {
  for (const bool fillFirst : {false, true}) {
    for (const Shape& shape : Shapes()) {
      SCOPED_TRACE(std::string(shape.what) + (fillFirst ? ", fill destroyed first" : ", unit destroyed first"));
      auto fill = std::make_unique<BulkFill>();
      UnitPtr bulk = shape.make();
      const UnitPtr one = shape.make();
      for (std::size_t i = 0; i < shape.count; ++i) {
        AddThroughFill(*fill, *bulk, shape.item(i));
        AddOneByOne(*one, shape.item(i));
      }
      ASSERT_GT(fill->Mark(), 0u) << "nothing held aside";
      allFail = true;
      if (fillFirst) {
        fill.reset();
        allFail = false;
        EXPECT_TRUE(shape.same(*bulk, *one, BlobOf(*one)));
        AddOneByOne(*bulk, shape.item(0));
        AddOneByOne(*one, shape.item(0));
        EXPECT_TRUE(BlobOf(*bulk) == BlobOf(*one));
        allFail = true;
      }
      bulk.reset();
      if (fill) fill->Settle();
      allFail = false;
    }
  }
}

// A type's unit as its factory builds it through the Por serializer, but with the root element closed by a
// call of its own, where the error that ends the build is seen: a composite of properties in falling name
// order (held aside, settled by the root's Finalize) and a property written as a Por unit whose trait set
// goes into its list when copied (a copy's fill, settled by the copy), unless `traits` is null. `closing`
// tells whether the error came from closing the root; `delivered`, whether the caller's unit pointer held a
// unit then.
constexpr const char* kWideType = "Test::Wide";
const std::size_t kWideProperties = 2 * Por::Detail::kCompositeAsideFrom + 5;

UnitPtr NaNTraits() {
  UnitPtr unit = Nil();
  for (std::size_t i = 0; i < Por::Detail::kTraitListFrom + 8; ++i) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    unit->GetTraits().Add(Factory().CreateTrait(Por::Name(std::string("t")), Dbl(nan)));
  }
  return unit;
}

UnitPtr BuildWide(const Por::View::Unit* traits, bool& closing, bool& delivered) {
  UnitPtr unit;
  std::unique_ptr<Serialization::Serializer> serializer;
  Por::Serialization::CreatePORSerializer(serializer, Factory(), &unit);
  const ElementDescriptor root("Root", 1, Serialization::MakeTypeTraits(kWideType));
  serializer->BeginElement(root);
  for (std::size_t i = kWideProperties; i-- > 0;) {
    serializer->WriteInt32(ElementDescriptor(Numbered("p", i).c_str()), static_cast<int>(i));
  }
  if (traits != nullptr) {
    auto* aware = static_cast<Por::Serialization::PorAwareSerializer*>(
        serializer->Cast(Serialization::kPorAwareSerializerCast));
    aware->WriteUnit(ElementDescriptor("traits"), traits);
  }
  try {
    closing = true;
    serializer->EndElement(root);
    closing = false;
  } catch (const std::bad_alloc&) {
    delivered = unit != nullptr;
    throw;
  }
  serializer.reset();
  return unit;
}

TEST(PorBulkAllocation, ASerializerBuildShortOfMemoryReportsItAndLeaksNothing) {
  const UnitPtr traits = NaNTraits();
  const UnitPtr expected = Composite();
  for (std::size_t i = 0; i < kWideProperties; ++i) {
    Por::Util::AddProperty(*expected, Por::Name(Numbered("p", i)), I32(static_cast<int>(i)), Factory());
  }
  Por::Util::AddProperty(*expected, Por::Name(std::string("traits")), Por::Util::CopyUnit(*traits, Factory()),
                         Factory());
  expected->GetTraits().Add(Factory().CreateTrait(Por::Name(std::string("Version")), U64(1)));
  expected->GetTraits().Add(Factory().CreateTrait(Por::Name(std::string("Is")), Str(u"Test::Wide")));

  unsigned long failures = 0;
  unsigned long closingFailures = 0;
  for (unsigned long nth = 1;; ++nth) {
    UnitPtr built;
    bool closing = false;
    bool delivered = false;
    const Outcome outcome =
        WithAllocationFailing(nth, [&] { built = BuildWide(traits.get(), closing, delivered); }, true);
    if (outcome == Outcome::kFailed) {
      ++failures;
      if (closing) ++closingFailures;
      ASSERT_FALSE(delivered) << "allocation " << nth << " failed, yet a unit was delivered";
      continue;
    }
    ASSERT_TRUE(built) << "allocation " << nth;
    ASSERT_TRUE(BlobOf(*built) == BlobOf(*expected)) << "allocation " << nth << ": " << Describe(*built);
    if (outcome == Outcome::kNotReached) break;
  }
  EXPECT_GT(closingFailures, 0u) << "closing the root allocated nothing";
  EXPECT_GT(failures, closingFailures) << "only closing the root allocated";

  // Delivered settled: reading it allocates nothing, so that threads can read it at once. (Without a unit
  // written as a value, which has the delivered tree read, and so settled, for its depth.)
  bool closing = false;
  bool delivered = false;
  const UnitPtr composite = BuildWide(nullptr, closing, delivered);
  std::size_t count = 0;
  auto each = Por::MakeProcessor<Por::Construction::Property>([&count](Por::Construction::Property&) {
    ++count;
    return false;
  });
  EXPECT_EQ(WithAllocationFailing(1, [&] { CompositeValueOf(*composite).ForEach(each); }, true), Outcome::kNotReached)
      << "reading the unit delivered settles it";
  EXPECT_EQ(count, kWideProperties);
}

}  // namespace
