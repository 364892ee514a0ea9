// The event proxy's subscriptions under real concurrency: handlers added and removed from several threads
// while the fake host's runners complete jobs, two subscriptions delivering at once, shutdown with jobs
// pending or racing a removal, destruction during a delivery.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "support/process.h"
#include "xidl/event_fixture.h"

namespace {

using namespace EventManagement;
using eventtest::Batch;
using eventtest::Events;
using eventtest::Meeting;
using eventtest::Watchdog;

// A handler that must never be called while it is not registered, and never twice with one event.
struct Guarded : EventDispatcher {
  std::atomic<bool> registered{false};
  std::atomic<int> violations{0};
  std::mutex mutex;
  std::set<std::string> seen;
  std::function<void()> inside;
  Common::Error Dispatch(std::shared_ptr<Event> event) override {
    if (!registered) ++violations;
    {
      std::lock_guard<std::mutex> hold(mutex);
      if (!seen.insert(Common::GuidToString(event->ID)).second) ++violations;
    }
    if (inside) inside();
    return {};
  }
};

// Every completed call carries two events with IDs never used before.
std::string FreshBatch() { return Batch(2); }

TEST(EventSubscriptionConcurrency, HandlersComeAndGoWhileJobsComplete) {
  Events e;
  ASSERT_NE(e.api, nullptr);
  e.jobs.AutoComplete([](Binding::Request&) { return FreshBatch(); });
  constexpr int kThreads = 4, kRounds = 60;
  std::vector<std::unique_ptr<Guarded>> handlers;
  for (int i = 0; i < kThreads * 2; ++i) handlers.push_back(std::make_unique<Guarded>());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (int k = 0; k < 2; ++k) {
          Guarded& h = *handlers[t * 2 + k];
          const uint32_t type = static_cast<uint32_t>((t + k + round) % 3);
          h.registered = true;
          EXPECT_EQ(e.api->AddHandler(type, &h).GetCode(), 0u);
          std::this_thread::yield();
          EXPECT_EQ(e.api->RemoveHandler(type, &h).GetCode(), 0u);
          h.registered = false;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  e.jobs.StopAutoComplete();
  for (const auto& h : handlers) EXPECT_EQ(h->violations.load(), 0);
  EXPECT_EQ(e.jobs.Live(), 0u) << "every subscription ended with its jobs deleted";
  EXPECT_EQ(e.jobs.HandlerExceptions(), 0u);
  EXPECT_EQ(e.Sent("CreateQueue"), e.Sent("DestroyQueue"));
}

// Handlers that add and remove handlers of other types from inside their deliveries, while other threads do
// the same from outside: nothing deadlocks.
TEST(EventSubscriptionConcurrency, HandlersChangeOtherSubscriptionsFromInside) {
  Events e;
  ASSERT_NE(e.api, nullptr);
  Guarded inner, outer;
  inner.registered = true;
  outer.registered = true;
  outer.inside = [&] {
    EXPECT_EQ(e.api->AddHandler(9, &inner).GetCode(), 0u);
    EXPECT_EQ(e.api->RemoveHandler(9, &inner).GetCode(), 0u);
  };
  ASSERT_EQ(e.api->AddHandler(1, &outer).GetCode(), 0u);
  e.jobs.AutoComplete([](Binding::Request&) { return FreshBatch(); });
  std::thread other([&] {
    Guarded mine;
    mine.registered = true;
    for (int i = 0; i < 100; ++i) {
      EXPECT_EQ(e.api->AddHandler(2, &mine).GetCode(), 0u);
      EXPECT_EQ(e.api->RemoveHandler(2, &mine).GetCode(), 0u);
    }
  });
  other.join();
  EXPECT_EQ(e.api->RemoveHandler(1, &outer).GetCode(), 0u);
  e.jobs.StopAutoComplete();
  EXPECT_EQ(outer.violations.load() + inner.violations.load(), 0);
  EXPECT_EQ(e.jobs.Live(), 0u);
}

TEST(EventSubscriptionConcurrency, ShutdownWithJobsPending) {
  Events e;
  ASSERT_NE(e.api, nullptr);
  Guarded h;
  h.registered = true;
  for (uint32_t type : {4u, 1u, 9u}) ASSERT_EQ(e.api->AddHandler(type, &h).GetCode(), 0u);
  e.jobs.AutoComplete([](Binding::Request&) { return FreshBatch(); });
  std::thread stopper([&] { e.component->Stop(); });
  stopper.join();
  h.registered = false;
  e.jobs.StopAutoComplete();
  EXPECT_EQ(e.jobs.Live(), 0u);
  EXPECT_EQ(h.violations.load(), 0);
  EXPECT_EQ(e.Sent("DestroyQueue"), 3u);
}

// The proxy destroyed on another thread while a handler is inside its delivery: the destruction waits for
// the delivery and leaves no job behind.
TEST(EventSubscriptionConcurrency, DestructionWithAJobMidDelivery) {
  auto e = std::make_unique<Events>();
  ASSERT_NE(e->api, nullptr);
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, release = false;
  std::atomic<bool> returned{false};
  Guarded slow;
  slow.registered = true;
  slow.inside = [&] {
    std::unique_lock<std::mutex> hold(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(hold, [&] { return release; });
    returned = true;
  };
  ASSERT_EQ(e->api->AddHandler(2, &slow).GetCode(), 0u);
  test::FakeJobs* jobs = &e->jobs;
  std::thread completer([&] { jobs->CompleteNext(FreshBatch()); });
  {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return inside; });
  }
  std::atomic<bool> destroyedBeforeReturn{false}, destroyed{false};
  std::atomic<pid_t> destroying{0};
  std::thread destroyer([&] {
    destroying = test::ThisThreadId();
    e->component.reset();
    destroyedBeforeReturn = !returned.load();
    destroyed = true;
  });
  // The handler is released once the destruction waits for it (asleep), or has returned without waiting.
  while (destroying.load() == 0) std::this_thread::yield();
  while (!destroyed.load() && !test::AwaitThreadAsleep(destroying.load(), std::chrono::seconds(1))) {
  }
  {
    std::lock_guard<std::mutex> hold(mutex);
    release = true;
  }
  changed.notify_all();
  destroyer.join();
  completer.join();
  EXPECT_FALSE(destroyedBeforeReturn.load());
  EXPECT_EQ(jobs->Live(), 0u);
  EXPECT_EQ(e->Sent("DestroyQueue"), 1u);
  e.reset();
}

// Two subscriptions deliver at once on two of the host's threads, and each handler removes the other's
// handler (the last of its type) from inside its delivery: neither removal may wait for the other for ever,
// and no handler is called once its removal has returned.
TEST(EventSubscriptionConcurrency, HandlersRemoveEachOtherWhileBothDeliver) {
  Watchdog watchdog("HandlersRemoveEachOtherWhileBothDeliver");
  Events e;
  ASSERT_NE(e.api, nullptr);
  Guarded first, second;
  Meeting bothInside(2);
  std::atomic<int> removals{0};
  auto removeOther = [&](uint32_t otherType, Guarded& other) {
    return [&, otherType] {
      if (!bothInside.ArriveAndWait()) ADD_FAILURE() << "the two deliveries did not overlap";
      EXPECT_EQ(e.api->RemoveHandler(otherType, &other).GetCode(), 0u);
      other.registered = false;
      ++removals;
    };
  };
  first.inside = removeOther(2, second);
  second.inside = removeOther(1, first);
  first.registered = second.registered = true;
  ASSERT_EQ(e.api->AddHandler(1, &first).GetCode(), 0u);
  ASSERT_EQ(e.api->AddHandler(2, &second).GetCode(), 0u);
  // One event each: the two jobs complete on two runners at the same time.
  eventtest::CompleteTwoAtOnce(e.jobs);
  EXPECT_EQ(removals.load(), 2);
  EXPECT_EQ(first.violations.load() + second.violations.load(), 0);
  EXPECT_EQ(e.Sent("DestroyQueue"), 2u);
  EXPECT_EQ(e.jobs.Waiting(), 0u) << "both subscriptions stopped";
  e.component.reset();
  EXPECT_EQ(e.jobs.Live(), 0u);
  EXPECT_EQ(e.jobs.DeletedInsideNotification(), 0u);
}

// Shutdown on one thread while a delivery is under way on a host thread; on a third thread RemoveHandler
// for a handler that has not had its turn yet. Once RemoveHandler has returned the handler may be freed:
// it must not be called any more.
TEST(EventSubscriptionConcurrency, RemoveHandlerRacingShutdownDuringADelivery) {
  Watchdog watchdog("RemoveHandlerRacingShutdownDuringADelivery");
  Events e;
  ASSERT_NE(e.api, nullptr);
  Guarded holding, removed, probe;
  Meeting inside(1), release(1);
  holding.inside = [&] {
    inside.ArriveAndWait();
    release.Wait();
  };
  holding.registered = removed.registered = probe.registered = true;
  ASSERT_EQ(e.api->AddHandler(1, &holding).GetCode(), 0u);
  ASSERT_EQ(e.api->AddHandler(1, &removed).GetCode(), 0u);
  std::thread completer([&] { EXPECT_TRUE(e.jobs.CompleteNext(Batch(2))); });
  inside.Wait();  // the first handler of the batch's first event is being called
  std::thread stopper([&] { e.component->Stop(); });
  // Shutdown has taken the subscriptions once AddHandler is refused.
  while (e.api->AddHandler(1, &probe).GetCode() != kEventProxyShutDown) std::this_thread::yield();
  EXPECT_EQ(e.api->RemoveHandler(1, &removed).GetCode(), 0u);
  removed.registered = false;
  release.ArriveAndWait();
  stopper.join();
  completer.join();
  EXPECT_EQ(removed.violations.load(), 0) << "called after its RemoveHandler had returned";
  EXPECT_EQ(holding.violations.load(), 0);
  EXPECT_EQ(e.Sent("DestroyQueue"), 1u);
  e.component.reset();
  EXPECT_EQ(e.jobs.Live(), 0u);
}

// A handler being called on a host thread is removed from another thread, while subscribed and after
// Shutdown has taken the subscriptions: RemoveHandler returns once that call has returned (so the caller may
// free the handler then), and no later: not only when the notification ends, for which a handler after it in
// the batch may be waiting.
TEST(EventSubscriptionConcurrency, RemoveHandlerWaitsForTheCallUnderWay) {
  struct Case {
    const char* name;
    bool shutDown;
    bool nextWaitsForTheRemoval;  // a handler after it in the batch returns only once RemoveHandler has
  };
  const Case cases[] = {
      {"subscribed", false, false},
      {"after Shutdown", true, false},
      {"subscribed, the next handler of the batch waiting for RemoveHandler", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watchdog watchdog("RemoveHandlerWaitsForTheCallUnderWay");
    Events e;
    ASSERT_NE(e.api, nullptr);
    Guarded busy, next, probe;
    Meeting inside(1), release(1), removal(2);
    std::atomic<bool> returned{false}, removed{false};
    busy.inside = [&] {
      inside.ArriveAndWait();
      release.Wait();
      if (removed) returned = true;
    };
    next.inside = [&] {
      EXPECT_TRUE(removal.ArriveAndWait()) << "RemoveHandler did not return once the call had returned";
    };
    busy.registered = next.registered = probe.registered = true;
    ASSERT_EQ(e.api->AddHandler(1, &busy).GetCode(), 0u);
    if (c.nextWaitsForTheRemoval) {
      ASSERT_EQ(e.api->AddHandler(1, &next).GetCode(), 0u);
    }
    std::thread completer([&] { EXPECT_TRUE(e.jobs.CompleteNext(Batch(1))); });
    inside.Wait();
    std::thread stopper;
    if (c.shutDown) {
      stopper = std::thread([&] { e.component->Stop(); });
      while (e.api->AddHandler(1, &probe).GetCode() != kEventProxyShutDown) std::this_thread::yield();
    }
    std::atomic<bool> removeReturned{false};
    std::atomic<pid_t> remover{0};
    std::thread removing([&] {
      remover = test::ThisThreadId();
      EXPECT_EQ(e.api->RemoveHandler(1, &busy).GetCode(), 0u);
      removeReturned = true;
      EXPECT_TRUE(returned.load()) << "RemoveHandler returned while the handler was still being called";
      if (c.nextWaitsForTheRemoval) removal.Arrive();
    });
    while (remover.load() == 0) std::this_thread::yield();
    // Asleep: waiting for the call (nothing else it takes is held for long).
    EXPECT_TRUE(test::AwaitThreadAsleep(remover.load(), std::chrono::seconds(20)));
    EXPECT_FALSE(removeReturned.load());
    removed = true;
    release.ArriveAndWait();
    removing.join();
    if (stopper.joinable()) stopper.join();
    completer.join();
    EXPECT_EQ(busy.violations.load() + next.violations.load(), 0);
  }
}

// The subscription's last handler goes from inside its own delivery, by RemoveHandler or by the component's
// Stop: the job that is notifying must not be deleted before its notification has returned (the fake host
// fails the test when it is), and it is deleted later all the same.
TEST(EventSubscriptionConcurrency, LastHandlerGoesInsideItsOwnDelivery) {
  struct Case {
    const char* name;
    std::function<void(Events&, Guarded&)> leave;
  };
  const Case cases[] = {
      {"RemoveHandler", [](Events& e, Guarded& self) { EXPECT_EQ(e.api->RemoveHandler(3, &self).GetCode(), 0u); }},
      {"Stop", [](Events& e, Guarded&) { e.component->Stop(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Watchdog watchdog(c.name);
    Events e;
    ASSERT_NE(e.api, nullptr);
    Guarded self;
    self.inside = [&] {
      c.leave(e, self);
      self.registered = false;
    };
    self.registered = true;
    ASSERT_EQ(e.api->AddHandler(3, &self).GetCode(), 0u);
    ASSERT_TRUE(e.jobs.CompleteNext(Batch(2)));
    EXPECT_EQ(self.violations.load(), 0) << "called again in the same batch";
    EXPECT_EQ(e.jobs.DeletedInsideNotification(), 0u);
    EXPECT_EQ(e.Sent("CancelQueueAbsorbing"), 1u);
    EXPECT_EQ(e.Sent("DestroyQueue"), 1u);
    EXPECT_EQ(e.jobs.Waiting(), 0u);
    e.component.reset();
    EXPECT_EQ(e.jobs.Live(), 0u) << "the notifying job is deleted afterwards";
  }
}

}  // namespace
