// The event proxy's subscriptions under real concurrency: handlers added and removed from several threads
// while the fake host's runner completes jobs, shutdown with jobs pending, destruction during a delivery.
// The proxy is made from the family's own creator, so this file also builds into the concurrency program
// that CI runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "core/common/dynamic_caster.h"
#include "host/fake_channel.h"
#include "host/fake_jobs.h"
#include "xidl/event_common.h"

namespace {

using namespace EventManagement;

std::string Reply(const std::string& method, const std::string& body) {
  return test::ReplyPacket("EventManager", method, body);
}

// A proxy whose "AbsorbQueue" calls become jobs of the fake host; "CreateQueue" answers 1, 2, 3, ...
struct Events {
  test::FakeJobs jobs;
  std::shared_ptr<test::FakeChannel> channel = std::make_shared<test::FakeChannel>();
  std::unique_ptr<ComponentManagement::Component> component;
  EventManager* api = nullptr;
  std::atomic<uint32_t> nextQueue{0};

  Events() {
    channel->PendCalls("AbsorbQueue", &jobs);
    channel->Respond([this](const std::string& method) {
      if (method == "CreateQueue") return Reply(method, "<result>" + std::to_string(++nextQueue) + "</result>");
      return Reply(method, "");
    });
    component = CreateEventManagerProxyComponent(channel);
    api = static_cast<EventManager*>(component->Cast(Common::CastName<EventManager>()));
  }
  size_t Sent(const std::string& method) const {
    size_t n = 0;
    for (const std::string& p : channel->Packets()) n += p.find("<request_EventManager_" + method + ">") != std::string::npos;
    return n;
  }
};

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
std::string FreshBatch() {
  static std::atomic<uint64_t> counter{0};
  std::string items;
  for (int i = 0; i < 2; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012llX", static_cast<unsigned long long>(++counter));
    items += std::string("<item><ID>") + id + "</ID></item>";
  }
  return Reply("AbsorbQueue", "<result><list>" + items + "</list></result>");
}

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
  std::atomic<bool> destroyedBeforeReturn{false};
  std::thread destroyer([&] {
    e->component.reset();
    destroyedBeforeReturn = !returned.load();
  });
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

}  // namespace
