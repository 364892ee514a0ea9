// The process-wide unit factory and the serializer's category table asked for from many threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "enterprise/common/por/serialize/por_serializer.h"
#include "enterprise/common/por/unit_equality.h"
#include "../por_test_support.h"

namespace {

using namespace portest;

constexpr int kThreads = 16;

TEST(PorFactoryConcurrency, GetInstanceGivesEveryThreadTheSameFactory) {
  // Holds the threads back until all are started, so that their first calls fall as close together
  // as possible. The main thread makes no call of its own in this test before the release.
  std::atomic<bool> go{false};
  // One slot per thread: no two threads write the same element, so no lock is needed, and the
  // joins make the results visible to the main thread.
  std::vector<Por::Construction::InMemoryUnitFactory*> seen(kThreads, nullptr);
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      seen[t] = Por::Construction::InMemoryUnitFactory::GetInstance();
      for (int i = 0; i < 2000; ++i) {
        if (Por::Construction::InMemoryUnitFactory::GetInstance() != seen[t]) ++mismatches[t];
      }
      // Units made through it on this thread are usable as any other.
      UnitPtr unit = seen[t]->CreateInt32(t);
      if (!unit) ++mismatches[t];
    });
  }
  go.store(true);
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(seen[t], Por::Construction::InMemoryUnitFactory::GetInstance());
    EXPECT_EQ(mismatches[t], 0);
  }
}

TEST(PorSerializerConcurrency, SerializersOnManyThreadsBuildTheSameUnit) {
  // The unit is declared before the serializer that holds its address, so it is destroyed after
  // it. The inner block closes Root, which delivers the unit, before the return reads it.
  auto build = [] {
    UnitPtr unit;
    std::unique_ptr<Serialization::Serializer> s;
    Por::Serialization::CreatePORSerializer(s, *Por::Construction::InMemoryUnitFactory::GetInstance(), &unit);
    {
      ElementScope root(*s, ElementDescriptor("Root", 1, Serialization::MakeTypeTraits("T")));
      ElementScope field(*s, ElementDescriptor("Items"));
      ElementScope vector(*s, ElementDescriptor("vector"));
      for (int i = 0; i < 50; ++i) {
        ElementScope item(*s, ElementDescriptor("item"));
        ElementScope optional(*s, ElementDescriptor("checked_type"));
        s->WriteBool(ElementDescriptor("is_init"), true);
        s->WriteInt32(ElementDescriptor("value"), i);
        // Scopes are closed by hand from the inside out, the order in which the elements were
        // opened.
        optional.Close();
        item.Close();
      }
      vector.Close();
      field.Close();
      // Raises a failed delivery instead of just logging it as Close does, so that the failure is
      // not lost.
      root.CloseOrThrow();
    }
    return unit;
  };
  std::atomic<bool> go{false};
  std::vector<UnitPtr> units(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      units[t] = build();
    });
  }
  go.store(true);
  for (auto& thread : threads) thread.join();
  // Built after the joins on one thread, as the reference the concurrent results are compared
  // with.
  const UnitPtr expected = build();
  for (const UnitPtr& unit : units) {
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(Por::Util::IsEqual(*unit, *expected));
  }
}

}  // namespace
