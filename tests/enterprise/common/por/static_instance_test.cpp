// The lock-free static instance and the process-wide unit factory, from many threads at once.
#include "enterprise/common/por/static_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "por_test_support.h"

namespace {

std::atomic<int> gMade{0};
std::atomic<int> gDestroyed{0};

// Counts its own constructions and destructions in the two globals, so a test can tell how many
// objects are alive. Traits are forwarded to an inner nil unit.
class Counted final : public Por::Construction::Unit {
 public:
  Counted() { gMade.fetch_add(1); }
  ~Counted() override { gDestroyed.fetch_add(1); }
  void Accept(Por::View::UnitReader&) const override {}
  void Accept(Por::Modification::UnitWriter&) override {}
  void Accept(Por::Construction::UnitBuilder&) override {}
  const Por::View::Traits& GetTraits() const override { return inner_->GetTraits(); }
  Por::Construction::Traits& GetTraits() override { return inner_->GetTraits(); }

 private:
  Por::Construction::UnitPtr inner_ = portest::Nil();
};

std::unique_ptr<Por::Construction::Unit> MakeCounted() { return std::make_unique<Counted>(); }

// Runs body(0) to body(threads - 1), each on its own thread, and returns once all have finished.
// The join also keeps `ready` and `body`, which the threads hold by reference, alive long enough.
template <class F>
void RunTogether(int threads, F body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    // `i` is captured by value because the loop goes on changing it.
    pool.emplace_back([&, i] {
      ready.fetch_add(1);
      // Spins until the last thread has checked in, so that the bodies start close together and
      // really compete.
      while (ready.load() < threads) {
      }
      body(i);
    });
  }
  for (auto& t : pool) t.join();
}

TEST(PorStaticInstanceConcurrency, OneObjectIsPublishedAndTheLosersAreDestroyed) {
  constexpr int kThreads = 16;
  for (int round = 0; round < 20; ++round) {
    // The counters are global, so each round starts them from zero.
    gMade = 0;
    gDestroyed = 0;
    {
      Por::Util::StaticInstance<> instance(MakeCounted);
      std::vector<Por::Construction::Unit*> seen(kThreads);
      // Each thread writes only its own element, so the vector needs no lock.
      RunTogether(kThreads, [&](int i) { seen[static_cast<std::size_t>(i)] = instance.Get(); });
      for (auto* p : seen) EXPECT_EQ(p, seen[0]);
      EXPECT_EQ(instance.Get(), seen[0]);
      // However many threads made an object, one may remain: if 5 were made, 4 must be gone
      // already.
      EXPECT_EQ(gMade.load() - gDestroyed.load(), 1);
    }
    // Leaving the scope destroyed the instance, and the published object must go with it.
    EXPECT_EQ(gMade.load(), gDestroyed.load());
  }
}

TEST(PorStaticInstanceConcurrency, NullFromMakePublishesNothing) {
  // Static, so the lambda can use it without a capture.
  static int calls = 0;
  Por::Util::StaticInstance<> instance([]() -> std::unique_ptr<Por::Construction::Unit> {
    return ++calls == 1 ? nullptr : portest::Nil();
  });
  // The first call gets null from make; the second must call make again rather than remember the
  // null.
  EXPECT_EQ(instance.Get(), nullptr);
  EXPECT_NE(instance.Get(), nullptr);
  EXPECT_EQ(calls, 2);
}

TEST(PorStaticInstanceConcurrency, UnitFactoryIsOneInstanceForAllThreads) {
  constexpr int kThreads = 8;
  std::vector<Por::Construction::InMemoryUnitFactory*> seen(kThreads);
  RunTogether(kThreads, [&](int i) {
    seen[static_cast<std::size_t>(i)] = Por::Construction::InMemoryUnitFactory::GetInstance();
    // Units of separate threads from the one factory.
    auto unit = seen[static_cast<std::size_t>(i)]->CreateString(u"x");
    unit->GetTraits().Add(seen[static_cast<std::size_t>(i)]->CreateTrait("Is", seen[static_cast<std::size_t>(i)]->CreateNil()));
  });
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
