// A holder filled in bulk that cannot allocate while it settles keeps every item: the trait set and the
// composite, settled through their fill with the n-th allocation failing, for each n until settling
// allocates no more; every item is still found afterwards, and a settle that then succeeds gives what
// adding one by one gives.
//
// A program of its own: it replaces the global allocation functions, which hold for a whole program. They
// fail only where a test arms them, on its own thread.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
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

bool FailsNow() { return failingAllocation != 0 && --failingAllocation == 0; }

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

// A holder's items, added to one unit through a fill and to another one by one, and whether every item
// added is still in the filled unit.
struct Shape {
  const char* what;
  UnitPtr (*make)();
  std::function<void(Por::Detail::BulkFill& fill, Por::Construction::Unit& bulk, Por::Construction::Unit& one)> add;
  std::function<bool(Por::Construction::Unit& bulk, const Por::View::Unit& one)> intact;
};

// Items that go in front of each other, past the threshold: held aside until the fill settles.
constexpr std::size_t kItems = 3 * Por::Detail::kCompositeAsideFrom + 3 * Por::Detail::kTraitListFrom + 5;

TEST(PorSettleAllocation, AFailedAllocationWhileSettlingLosesNoItem) {
  const Shape shapes[] = {
      {"composite", [] { return Composite(); },
       [](Por::Detail::BulkFill& fill, Por::Construction::Unit& bulk, Por::Construction::Unit& one) {
         for (std::size_t i = kItems; i-- > 0;) {
           fill.AddProperty(bulk, Por::Name(Numbered("p", i)), I32(static_cast<int>(i)), Factory());
           Por::Util::AddProperty(one, Por::Name(Numbered("p", i)), I32(static_cast<int>(i)), Factory());
         }
       },
       [](Por::Construction::Unit& bulk, const Por::View::Unit&) {
         // Find reads the properties held aside where they are, without settling.
         for (std::size_t i = 0; i < kItems; ++i) {
           const Por::Construction::Property* found = Por::Util::FindProperty(bulk, Por::Name(Numbered("p", i)));
           if (found == nullptr || !Por::Util::IsEqual(found->GetUnit(), *I32(static_cast<int>(i)))) {
             ADD_FAILURE() << "property " << i << " lost";
             return false;
           }
         }
         return true;
       }},
      {"trait set", Nil,
       [](Por::Detail::BulkFill& fill, Por::Construction::Unit& bulk, Por::Construction::Unit& one) {
         for (std::size_t i = kItems; i-- > 0;) {
           fill.AddTrait(bulk, Factory().CreateTrait(Por::Name("t"), I32(static_cast<int>(i))));
           one.GetTraits().Add(Factory().CreateTrait(Por::Name("t"), I32(static_cast<int>(i))));
         }
       },
       [](Por::Construction::Unit& bulk, const Por::View::Unit& one) {
         // A trait set answers reads from its list.
         return TraitsOf(bulk).size() == kItems && Por::Util::AreTraitsEqual(bulk, one);
       }},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    unsigned long failures = 0;
    for (unsigned long nth = 1;; ++nth) {
      SCOPED_TRACE(testing::Message() << "allocation " << nth << " fails");
      const UnitPtr bulk = shape.make();
      const UnitPtr one = shape.make();
      Por::Detail::BulkFill fill;
      shape.add(fill, *bulk, *one);
      ASSERT_GT(fill.Mark(), 0u) << "nothing held aside";
      bool failed = false;
      failingAllocation = nth;
      try {
        fill.Settle();
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      failingAllocation = 0;
      EXPECT_TRUE(shape.intact(*bulk, *one));
      // Still noted by the fill, the holder settles once allocations succeed.
      fill.Settle();
      EXPECT_TRUE(BlobOf(*bulk) == BlobOf(*one));
      if (!failed) break;
      ++failures;
    }
    EXPECT_GT(failures, 0u) << "settling allocated nothing";
  }
}

}  // namespace
