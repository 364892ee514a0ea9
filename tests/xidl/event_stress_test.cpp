// A seeded random stress of the event proxy under the fake host: rounds of 2 to 8 job threads completing
// calls, some of them on the library's own thread (inside SetHandler or Execute), and handlers that do
// nothing, sleep, remove themselves or another subscription's handler, add handlers, shut a proxy down or
// destroy it. The handlers check with atomics that no call starts once its RemoveHandler, Shutdown or
// destruction has returned, and that such a return waited for the calls under way on other threads (unless
// that thread was itself waiting, maybe for this one); the fake host checks that no job is deleted inside its
// own notification; every job is deleted at the end; a watchdog ends a deadlock.
//
// It runs briefly by default; VANTREL_EVENT_STRESS_SECONDS sets how long, VANTREL_EVENT_STRESS_SEED the seed
// of its first round (each round's seed is printed with any failure).
#include <algorithm>
#include <array>
#include <cinttypes>
#include <random>
#include <string>
#include <vector>

#include "xidl/event_fixture.h"

namespace {

using namespace EventManagement;
using Clock = std::chrono::steady_clock;

constexpr int kProxies = 2;
constexpr uint32_t kTypes = 3;
constexpr int kHandlers = 1024;  // per round; each is registered at most once
constexpr int kThreads = 32;   // per round: the runners, the main thread and what the handlers start

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : fallback;
}

// What one thread is doing in a round: the calls of each handler on its stack, and whether it is inside an
// operation that waits for calls on other threads (RemoveHandler, Shutdown, destruction).
struct ThreadRecord {
  std::array<std::atomic<int>, kHandlers> calls{};
  std::atomic<int> waiting{0};
};

// One proxy of a round. A host destroys a proxy only once nothing of its own calls into it any more: calls go
// through Enter and Leave, and the destruction claims the proxy only while no other thread is inside
// (each thread writes only its own counter, so that the gate orders no call after another).
struct Proxy {
  std::unique_ptr<ComponentManagement::Component> component;
  EventManager* api = nullptr;
  std::array<std::atomic<int>, kThreads> inside{};
  std::atomic<bool> dead{false};       // claimed for destruction
  std::atomic<bool> destroyed{false};
  std::atomic<bool> quiet{false};  // a Shutdown or the destruction has returned: no handler may start
};

struct Round;

// Its fields are set before its state leaves kFresh (stored with release: what reads them loads the state
// with acquire first).
struct Handler : EventDispatcher {
  enum State { kFresh, kAdding, kRegistered, kGone };
  Round* round = nullptr;
  int index = 0;
  Proxy* proxy = nullptr;
  uint32_t type = 0;
  std::atomic<int> state{kFresh};
  Common::Error Dispatch(std::shared_ptr<Event> event) override;
};

struct Totals {
  uint64_t rounds = 0, deliveries = 0, notifications = 0, onCallingThread = 0, shutdowns = 0, destructions = 0;
};

std::atomic<uint64_t> gRounds{0};

struct Round {
  Round(uint64_t seed, Clock::time_point end)
      : serial(++gRounds),
        seed(seed), end(end), runners(2 + seed % 7), jobs(runners), channel(eventtest::EventChannel(jobs)) {}

  const uint64_t serial;  // what tells the rounds apart for the threads' own records
  const uint64_t seed;
  const Clock::time_point end;
  const size_t runners;
  test::FakeJobs jobs;
  std::shared_ptr<test::FakeChannel> channel;
  std::array<ThreadRecord, kThreads> threads;
  std::atomic<int> threadCount{0};
  std::array<Handler, kHandlers> handlers;
  std::atomic<int> handed{0};
  std::mutex made;                            // guards proxies
  std::vector<std::unique_ptr<Proxy>> proxies;  // every proxy of the round, kept until its end
  std::array<std::atomic<Proxy*>, kProxies> current{};
  std::atomic<bool> stopping{false};
  std::atomic<uint64_t> deliveries{0}, shutdowns{0}, destructions{0};
  std::atomic<int> violations{0};
  std::mutex firstLock;
  std::string first;  // the first violation

  void Violation(const std::string& what) {
    if (violations++ == 0) {
      std::lock_guard<std::mutex> hold(firstLock);
      first = what;
    }
  }
  std::string First() {
    std::lock_guard<std::mutex> hold(firstLock);
    return first;
  }

  int Me() {
    thread_local uint64_t round = 0;
    thread_local int index = 0;
    if (round != serial) {
      index = threadCount++;
      if (index >= kThreads) {
        std::fprintf(stderr, "event stress: more than %d threads\n", kThreads);
        std::abort();
      }
      round = serial;
    }
    return index;
  }

  std::mt19937_64& Random() {
    thread_local uint64_t round = 0;
    thread_local std::mt19937_64 engine;
    if (round != serial) {
      engine.seed(seed * 1000003u + static_cast<uint64_t>(Me()));
      round = serial;
    }
    return engine;
  }
  uint64_t Below(uint64_t n) { return Random()() % n; }

  // ---- The proxies ------------------------------------------------------------------------------------

  Proxy* MakeProxy(int slot) {
    auto proxy = std::make_unique<Proxy>();
    proxy->component = CreateEventManagerProxyComponent(channel);
    proxy->api = eventtest::Api(*proxy->component);
    Proxy* made = proxy.get();
    {
      std::lock_guard<std::mutex> hold(this->made);
      proxies.push_back(std::move(proxy));
    }
    current[slot].store(made, std::memory_order_release);
    return made;
  }

  bool Enter(Proxy& proxy) {
    std::atomic<int>& mine = proxy.inside[Me()];
    mine.fetch_add(1, std::memory_order_seq_cst);
    if (!proxy.dead.load(std::memory_order_seq_cst)) return true;
    mine.fetch_sub(1, std::memory_order_release);
    return false;
  }
  void Leave(Proxy& proxy) { proxy.inside[Me()].fetch_sub(1, std::memory_order_release); }

  // The proxy, if no other thread is inside it; this thread may be (a handler called inside AddHandler).
  bool Claim(Proxy& proxy) {
    if (proxy.dead.exchange(true, std::memory_order_seq_cst)) return false;
    for (int t = 0; t < kThreads; ++t) {
      if (t != Me() && proxy.inside[t].load(std::memory_order_seq_cst) != 0) {
        proxy.dead.store(false, std::memory_order_seq_cst);
        return false;
      }
    }
    return true;
  }

  // ---- What handlers and the main thread do -----------------------------------------------------------

  void Add() {
    const int index = handed.fetch_add(1, std::memory_order_relaxed);
    if (index >= kHandlers) return;
    Proxy* proxy = current[Below(kProxies)].load(std::memory_order_acquire);
    Handler& h = handlers[index];
    h.round = this;
    h.index = index;
    h.proxy = proxy;
    h.type = static_cast<uint32_t>(Below(kTypes));
    if (!Enter(*proxy)) {
      h.state.store(Handler::kGone, std::memory_order_release);
      return;
    }
    h.state.store(Handler::kAdding, std::memory_order_release);
    const uint32_t code = proxy->api->AddHandler(h.type, &h).GetCode();
    Leave(*proxy);
    // A delivery inside AddHandler may already have removed it.
    int adding = Handler::kAdding;
    h.state.compare_exchange_strong(adding, code == 0 ? Handler::kRegistered : Handler::kGone,
                                    std::memory_order_release);
    if (code != 0 && code != kEventProxyShutDown) Violation("AddHandler failed with " + std::to_string(code));
  }

  // A registered handler, of another subscription than `not` when given.
  Handler* Registered(const Handler* not_ = nullptr) {
    const int n = std::min(handed.load(std::memory_order_relaxed), kHandlers);
    for (int attempt = 0; n > 0 && attempt < 8; ++attempt) {
      Handler& h = handlers[Below(static_cast<uint64_t>(n))];
      if (h.state.load(std::memory_order_acquire) != Handler::kRegistered) continue;
      if (not_ != nullptr && h.proxy == not_->proxy && h.type == not_->type) continue;
      return &h;
    }
    return nullptr;
  }

  void Remove(Handler& h) {
    if (!Enter(*h.proxy)) return;
    ThreadRecord& me = threads[Me()];
    me.waiting.fetch_add(1, std::memory_order_relaxed);
    h.proxy->api->RemoveHandler(h.type, &h);
    me.waiting.fetch_sub(1, std::memory_order_relaxed);
    Leave(*h.proxy);
    h.state.store(Handler::kGone, std::memory_order_release);
    ExpectNoCallUnderWay([&](const Handler& other) { return &other == &h; }, "RemoveHandler");
  }

  void Shutdown(Proxy& proxy) {
    if (!Enter(proxy)) return;
    ThreadRecord& me = threads[Me()];
    me.waiting.fetch_add(1, std::memory_order_relaxed);
    proxy.component->Stop();
    me.waiting.fetch_sub(1, std::memory_order_relaxed);
    Leave(proxy);
    proxy.quiet.store(true, std::memory_order_relaxed);
    ++shutdowns;
    ExpectNoCallUnderWay([&](const Handler& h) { return h.proxy == &proxy; }, "Shutdown");
  }

  // Destroys the proxy if nothing else calls into it, else shuts it down.
  void Destroy(Proxy& proxy) {
    if (!Claim(proxy)) {
      Shutdown(proxy);
      return;
    }
    ThreadRecord& me = threads[Me()];
    me.waiting.fetch_add(1, std::memory_order_relaxed);
    proxy.component.reset();
    proxy.destroyed.store(true, std::memory_order_release);
    me.waiting.fetch_sub(1, std::memory_order_relaxed);
    proxy.quiet.store(true, std::memory_order_relaxed);
    ++destructions;
    ExpectNoCallUnderWay([&](const Handler& h) { return h.proxy == &proxy; }, "the destruction");
  }

  // The next few completions happen on the library's own thread.
  void Synchronous() {
    static constexpr unsigned kWhere[] = {test::FakeJobs::kInSetHandler, test::FakeJobs::kInExecute,
                                          test::FakeJobs::kInSetHandler | test::FakeJobs::kInExecute};
    jobs.CompleteOnCallingThread(kWhere[Below(3)], 1 + Below(4), [](Binding::Request&) { return eventtest::Batch(1); });
  }

  // Once an operation returned, no call of the handlers it concerns is under way on another thread, except
  // on a thread that is itself inside a waiting operation (it may wait for this one: two handlers removing
  // each other, or a Shutdown from inside a handler).
  template <class Concerns>
  void ExpectNoCallUnderWay(const Concerns& concerns, const char* operation) {
    const int self = Me();
    const int threadsNow = std::min(threadCount.load(std::memory_order_relaxed), kThreads);
    const int handlersNow = std::min(handed.load(std::memory_order_relaxed), kHandlers);
    for (int t = 0; t < threadsNow; ++t) {
      if (t == self || threads[t].waiting.load(std::memory_order_relaxed) != 0) continue;
      for (int i = 0; i < handlersNow; ++i) {
        if (handlers[i].state.load(std::memory_order_acquire) == Handler::kFresh) continue;
        if (concerns(handlers[i]) && threads[t].calls[i].load(std::memory_order_relaxed) != 0) {
          Violation(std::string(operation) + " returned while handler " + std::to_string(i) +
                    " was being called on another thread");
        }
      }
    }
  }

  void Act(Handler& self) {
    if (stopping.load(std::memory_order_relaxed)) return;
    const uint64_t roll = Below(100);
    if (roll < 30) return;
    if (roll < 45) {
      std::this_thread::sleep_for(std::chrono::microseconds(Below(200)));
    } else if (roll < 55) {
      Remove(self);
    } else if (roll < 65) {
      if (Handler* other = Registered(&self)) Remove(*other);
    } else if (roll < 82) {
      Add();
    } else if (roll < 84) {
      Shutdown(*self.proxy);
    } else if (roll < 86) {
      Destroy(*self.proxy);
    } else {
      Synchronous();
    }
  }

  // ---- The round ----------------------------------------------------------------------------------------

  void Run() {
    for (int slot = 0; slot < kProxies; ++slot) MakeProxy(slot);
    jobs.AutoComplete([this](Binding::Request&) { return eventtest::Batch(1 + static_cast<int>(seed % 2)); });
    while (Clock::now() < end && handed.load(std::memory_order_relaxed) < kHandlers) {
      const uint64_t roll = Below(100);
      if (roll < 40) {
        Add();
      } else if (roll < 60) {
        if (Handler* h = Registered()) Remove(*h);
      } else if (roll < 75) {
        Synchronous();
      } else if (roll < 78) {
        Destroy(*current[Below(kProxies)].load(std::memory_order_acquire));
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(Below(500)));
      }
      // A proxy shut down or destroyed is replaced by a new one over the same host.
      for (int slot = 0; slot < kProxies; ++slot) {
        if (current[slot].load(std::memory_order_relaxed)->quiet.load(std::memory_order_relaxed)) MakeProxy(slot);
      }
    }
    TearDown();
  }

  void TearDown() {
    stopping = true;
    jobs.StopAutoComplete();
    jobs.CompleteOnCallingThread(0, 0, nullptr);
    std::vector<Proxy*> all;
    {
      std::lock_guard<std::mutex> hold(made);
      for (const auto& proxy : proxies) all.push_back(proxy.get());
    }
    for (Proxy* proxy : all) {
      // The calls under way in handlers end by themselves: they start nothing new once stopping. A
      // destruction under way in a handler ends too.
      bool claimed = false;
      while (!proxy->destroyed.load(std::memory_order_acquire) && !(claimed = Claim(*proxy))) std::this_thread::yield();
      if (claimed) proxy->component.reset();
    }
    EXPECT_TRUE(jobs.AwaitNoNotification(std::chrono::seconds(60)));
    // The library's next activity deletes the jobs whose notifications outlived their proxy.
    Handler idle;
    std::unique_ptr<ComponentManagement::Component> last = CreateEventManagerProxyComponent(channel);
    eventtest::Api(*last)->RemoveHandler(0, &idle);
    last.reset();
  }
};

Common::Error Handler::Dispatch(std::shared_ptr<Event>) {
  const int now = state.load(std::memory_order_relaxed);
  if (now != kAdding && now != kRegistered) {
    round->Violation("handler " + std::to_string(index) + " called after its RemoveHandler returned");
  } else if (proxy->quiet.load(std::memory_order_relaxed)) {
    round->Violation("handler " + std::to_string(index) + " called after its proxy's Shutdown returned");
  }
  std::atomic<int>& mine = round->threads[round->Me()].calls[index];
  mine.fetch_add(1, std::memory_order_relaxed);
  round->deliveries.fetch_add(1, std::memory_order_relaxed);
  round->Act(*this);
  mine.fetch_sub(1, std::memory_order_relaxed);
  return {};
}

TEST(EventProxyStressConcurrency, SeededHandlersAndHosts) {
  const auto seconds = std::chrono::seconds(EnvNumber("VANTREL_EVENT_STRESS_SECONDS", 3));
  uint64_t seed = EnvNumber("VANTREL_EVENT_STRESS_SEED", static_cast<uint64_t>(
                                                             Clock::now().time_since_epoch().count()) % 1000000007u);
  const uint64_t firstSeed = seed;
  const Clock::time_point end = Clock::now() + seconds;
  Totals totals;
  do {
    const std::string name = "event stress round with VANTREL_EVENT_STRESS_SEED=" + std::to_string(seed);
    SCOPED_TRACE(name);
    eventtest::Watchdog watchdog(name, std::chrono::seconds(120));
    auto round = std::make_unique<Round>(seed, std::min(end, Clock::now() + std::chrono::milliseconds(400)));
    round->Run();
    EXPECT_EQ(round->violations.load(), 0) << round->First();
    EXPECT_EQ(round->jobs.DeletedInsideNotification(), 0u);
    EXPECT_EQ(round->jobs.HandlerExceptions(), 0u);
    EXPECT_EQ(round->jobs.Live(), 0u) << "jobs left once everything is torn down";
    ++totals.rounds;
    totals.deliveries += round->deliveries.load();
    totals.notifications += round->jobs.Completed();
    totals.onCallingThread += round->jobs.CompletedOnCallingThread();
    totals.shutdowns += round->shutdowns.load();
    totals.destructions += round->destructions.load();
    if (testing::Test::HasFailure()) break;
    ++seed;
  } while (Clock::now() < end);
  std::printf("event stress: first seed %" PRIu64 ", %" PRIu64 " rounds, %" PRIu64 " notifications (%" PRIu64
              " on the library's thread), %" PRIu64 " handler calls, %" PRIu64 " shutdowns, %" PRIu64
              " destructions\n",
              firstSeed, totals.rounds, totals.notifications, totals.onCallingThread, totals.deliveries,
              totals.shutdowns, totals.destructions);
}

}  // namespace
