// A holder filled in bulk that cannot allocate keeps every item. Each allocation of the bulk path fails in
// turn, for a trait set and a composite: every add through the fill (the one on which the holder begins
// holding items aside included), then the settling. A failed add leaves the holder as it was before it
// (the same items, noted by the fill as before) and a failed settle leaves every item held aside; the same
// step is then tried again with the next allocation failing, until it allocates no more. At the end, with
// the fill gone, the unit writes the blob of adding the items one by one. A holder destroyed while the fill
// notes it allocates nothing.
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
#include "enterprise/common/por/unit_equality.h"
#include "enterprise/common/por/unit_util.h"
#include "por_test_support.h"

namespace {

// 0: allocations succeed; n: the n-th allocation from now on this thread fails, then all succeed again.
thread_local unsigned long failingAllocation = 0;
// Every allocation on this thread fails.
thread_local bool allFail = false;

bool FailsNow() { return allFail || (failingAllocation != 0 && --failingAllocation == 0); }

void* Allocate(std::size_t n) {
  if (FailsNow()) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* AllocateOrNull(std::size_t n) noexcept { return FailsNow() ? nullptr : std::malloc(n ? n : 1); }

}  // namespace

// Every form but the aligned ones, which keep their own pairing.
void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrNull(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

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

// What f did with the n-th allocation from its start failing.
enum class Outcome {
  kFailed,     // it threw bad_alloc
  kAbsorbed,   // the allocation failed and f went on without it
  kNotReached  // f allocated fewer times
};
template <class F>
Outcome WithAllocationFailing(unsigned long nth, F f) {
  failingAllocation = nth;
  try {
    f();
  } catch (const std::bad_alloc&) {
    failingAllocation = 0;
    return Outcome::kFailed;
  }
  const bool reached = failingAllocation == 0;
  failingAllocation = 0;
  return reached ? Outcome::kAbsorbed : Outcome::kNotReached;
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
  const std::size_t names = 4 * kCompositeAsideFrom + 5;
  shapes.push_back({"composite", [] { return Composite(); }, names + names / 5,
                    [names](std::size_t i) {
                      return i < names ? Property(names - 1 - i, static_cast<int>(i)) : Property(5 * (i - names), -1);
                    },
                    [names](Por::Construction::Unit& bulk, Por::Construction::Unit& one, const Bytes&) {
                      return SameProperties(bulk, one, names);
                    }});

  // Values that go in front of each other, past the threshold: the set moves to its list.
  const std::size_t traits = 3 * kTraitListFrom + 5;
  shapes.push_back({"trait set", Nil, traits,
                    [traits](std::size_t i) { return Trait(static_cast<double>(traits - i)); }, SameTraits});

  // Negative doubles in order (each at the end), NaNs past a block of the list (unordered against
  // everything: the set moves to its list, a block splits), then doubles among them (the list indexes its
  // traits, the negative ones, and tracks the new ones across splits), then the negative ones and every
  // third double again, found among those indexed and dropped.
  const std::size_t negatives = kTraitListFrom + 1;
  const std::size_t nans = std::max(kPositionListBlock * 11 / 8, 2 * kTraitListFrom);
  const std::size_t doubles = std::max(kPositionListBlock * 5 / 8, 2 * kTraitsComparedInPlace);
  const auto negative = [negatives](std::size_t i) { return -static_cast<double>(negatives - i); };
  const auto shuffled = [doubles](std::size_t i) { return static_cast<double>((i * 7919) % doubles); };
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
// without allocating, and leaves the fill; the fill then settles nothing.
TEST(PorBulkAllocation, AHolderDestroyedWhileFilledAllocatesNothing) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.what);
    BulkFill fill;
    UnitPtr bulk = shape.make();
    for (std::size_t i = 0; i < shape.count; ++i) AddThroughFill(fill, *bulk, shape.item(i));
    ASSERT_GT(fill.Mark(), 0u) << "nothing held aside";
    allFail = true;
    bulk.reset();
    fill.Settle();
    allFail = false;
  }
}

}  // namespace
