// The event proxy under hosts that notify where a library may not expect it: on the thread that is inside
// SetHandler or the channel's Execute; a proxy destroyed from its own delivery, or while another thread is
// inside RemoveHandler; a waiting thread held up after its wait has ended; the process exiting while a host
// thread delivers. Each case runs in a child process
// of its own with a time limit, so that a crash or a deadlock fails the test and not the test program.
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <functional>
#include <set>
#include <stdexcept>

#include "support/process.h"
#include "xidl/event_fixture.h"

namespace {

using namespace EventManagement;
using eventtest::Api;
using eventtest::Batch;
using eventtest::Events;
using eventtest::Meeting;

// Counts its calls and remembers the threads they ran on.
struct Counting : EventDispatcher {
  std::atomic<int> calls{0};
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::function<void()> inside;
  Common::Error Dispatch(std::shared_ptr<Event>) override {
    ++calls;
    {
      std::lock_guard<std::mutex> hold(mutex);
      threads.insert(std::this_thread::get_id());
    }
    if (inside) inside();
    return {};
  }
  bool OnlyOn(std::thread::id thread) {
    std::lock_guard<std::mutex> hold(mutex);
    return threads.size() == 1 && *threads.begin() == thread;
  }
  std::set<std::thread::id> Threads() {
    std::lock_guard<std::mutex> hold(mutex);
    return threads;
  }
};

test::FakeJobs::ReplyMaker OneEvent() {
  return [](Binding::Request&) { return Batch(1); };
}

// The child runs `body` and exits cleanly: no fault, no failed expectation, no sanitizer report.
void ExpectCleanChild(const std::function<void()>& body) {
  const test::ChildOutcome outcome = test::RunInChild(body, std::chrono::seconds(60));
  bool reported = false;
  for (const char* report : {"Sanitizer", "runtime error"}) reported |= outcome.output.find(report) != std::string::npos;
  EXPECT_TRUE(outcome.Clean() && !reported) << outcome.Describe();
}

// Runs `body` on a thread of its own whose stack has `bytes`.
void OnStackOf(size_t bytes, std::function<void()> body) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, bytes);
  pthread_t thread;
  auto run = [](void* callable) -> void* {
    (*static_cast<std::function<void()>*>(callable))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attributes, run, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

// The host notifies inside SetHandler, as it may when the call has already completed. The batches are
// delivered on that thread before the outer notification or AddHandler returns, also an AddHandler that a
// handler calls; no job is deleted inside its own notification, however the notifications nest (the next
// call is started, and the job before it rotated out, inside the notification that completes); the stack
// does not grow with completions in a row.
TEST(EventProxyHosts, CompletionsInsideSetHandler) {
  enum From { kNotification, kAddHandler, kAddHandlerInAHandler };
  struct Case {
    const char* name;
    From from;
    size_t inRow;
    size_t stack;  // 0: the child's main thread
  };
  const Case cases[] = {
      {"inside a notification, once", kNotification, 1, 0},
      {"inside AddHandler, twice", kAddHandler, 2, 0},
      {"inside AddHandler, 10000 times, on a stack of 1 MiB", kAddHandler, 10000, size_t{1} << 20},
      {"inside AddHandler called by a handler, twice", kAddHandlerInAHandler, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectCleanChild([&] {
      Events e;
      Counting h;
      size_t subscriptions = 1;
      if (c.from == kNotification) {
        ASSERT_EQ(e.api->AddHandler(1, &h).GetCode(), 0u);
        e.jobs.CompleteOnCallingThread(test::FakeJobs::kInSetHandler, c.inRow, OneEvent());
        ASSERT_TRUE(e.jobs.CompleteNext(Batch(1)));
        EXPECT_EQ(h.calls.load(), static_cast<int>(1 + c.inRow));
        EXPECT_EQ(h.Threads().size(), 1u) << "all on the runner that notified";
      } else if (c.from == kAddHandler) {
        e.jobs.CompleteOnCallingThread(test::FakeJobs::kInSetHandler, c.inRow, OneEvent());
        std::thread::id caller;
        int delivered = 0;
        auto add = [&] {
          caller = std::this_thread::get_id();
          EXPECT_EQ(e.api->AddHandler(1, &h).GetCode(), 0u);
          delivered = h.calls.load();
        };
        if (c.stack != 0) {
          OnStackOf(c.stack, add);
        } else {
          add();
        }
        EXPECT_EQ(delivered, static_cast<int>(c.inRow)) << "delivered before AddHandler returned";
        EXPECT_TRUE(h.OnlyOn(caller));
      } else {
        // The outer handler's call still runs when its AddHandler returns.
        Counting added;
        int delivered = -1;
        h.inside = [&] {
          if (delivered >= 0) return;
          e.jobs.CompleteOnCallingThread(test::FakeJobs::kInSetHandler, c.inRow, OneEvent());
          EXPECT_EQ(e.api->AddHandler(2, &added).GetCode(), 0u);
          delivered = added.calls.load();
        };
        ASSERT_EQ(e.api->AddHandler(1, &h).GetCode(), 0u);
        ASSERT_TRUE(e.jobs.CompleteNext(Batch(1)));
        EXPECT_EQ(delivered, static_cast<int>(c.inRow)) << "delivered before AddHandler returned";
        EXPECT_EQ(added.Threads(), h.Threads()) << "on the runner inside the outer handler";
        subscriptions = 2;
      }
      EXPECT_EQ(e.jobs.CompletedOnCallingThread(), c.inRow);
      EXPECT_EQ(e.jobs.DeletedInsideNotification(), 0u);
      EXPECT_EQ(e.jobs.Waiting(), subscriptions) << "the next call of each subscription is pending";
      e.component.reset();
      EXPECT_EQ(e.jobs.Live(), 0u);
    });
  }
}

// Handlers run with no lock of the library held, also when the host notifies on a thread that is inside
// the library: a handler may then wait for another thread that calls into the proxy.
TEST(EventProxyHosts, HandlersRunWithNoLockHeld) {
  struct Case {
    const char* name;
    void (*run)();
  };
  const Case cases[] = {
      {"inside SetHandler, from AddHandler: the handler waits for a thread that adds and removes a handler",
       [] {
         Events e;
         Counting first, second;
         first.inside = [&] {
           std::thread other([&] {
             EXPECT_EQ(e.api->AddHandler(2, &second).GetCode(), 0u);
             EXPECT_EQ(e.api->RemoveHandler(2, &second).GetCode(), 0u);
           });
           other.join();
         };
         e.jobs.CompleteOnCallingThread(test::FakeJobs::kInSetHandler, 1, OneEvent());
         EXPECT_EQ(e.api->AddHandler(1, &first).GetCode(), 0u);
         EXPECT_EQ(first.calls.load(), 1);
         e.component.reset();
         EXPECT_EQ(e.jobs.Live(), 0u);
       }},
      // Runner C is inside h3 and calls AddHandler; this thread, inside AddHandler of another type, has the
      // host complete h1's call inside Execute, and h1 removes h3, which waits for C.
      {"inside Execute, from AddHandler: h1 removes h3, whose call adds a handler",
       [] {
         Events e;
         Counting h1, h2, h3, spare;
         Meeting h3Inside(1), h1Inside(1);
         std::atomic<bool> h3Returned{false}, removed{false};
         h3.inside = [&] {
           h3Inside.Arrive();
           h1Inside.Wait();
           EXPECT_EQ(e.api->AddHandler(5, &spare).GetCode(), 0u);
           EXPECT_FALSE(removed.load()) << "RemoveHandler returned while h3 was being called";
           h3Returned = true;
         };
         h1.inside = [&] {
           h1Inside.Arrive();
           EXPECT_EQ(e.api->RemoveHandler(3, &h3).GetCode(), 0u);
           removed = true;
           EXPECT_TRUE(h3Returned.load());
         };
         ASSERT_EQ(e.api->AddHandler(3, &h3).GetCode(), 0u);  // the oldest job: the runner below completes it
         ASSERT_EQ(e.api->AddHandler(1, &h1).GetCode(), 0u);
         std::thread c([&] { EXPECT_TRUE(e.jobs.CompleteNext(Batch(1))); });
         h3Inside.Wait();
         e.jobs.CompleteOnCallingThread(test::FakeJobs::kInExecute, 1, OneEvent());
         EXPECT_EQ(e.api->AddHandler(2, &h2).GetCode(), 0u);
         EXPECT_TRUE(h1.OnlyOn(std::this_thread::get_id())) << "delivered on the thread inside Execute";
         EXPECT_EQ(h1.calls.load(), 1);
         c.join();
         EXPECT_EQ(h3.calls.load(), 1);
         EXPECT_EQ(e.jobs.DeletedInsideNotification(), 0u);
         e.component.reset();
         EXPECT_EQ(e.jobs.Live(), 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectCleanChild(c.run);
  }
}

// Passes every call on to the fake host's channel; once armed, the next call of a method throws a
// std::runtime_error out of Execute after the host has run it (and completed what it completes inside it).
class ThrowingAfterExecute : public Channel {
 public:
  explicit ThrowingAfterExecute(std::shared_ptr<Channel> host) : host_(std::move(host)) {}
  void Arm(const std::string& method) {
    std::lock_guard<std::mutex> hold(mutex_);
    armed_ = method;
  }
  Common::Error Execute(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) override {
    const auto* base = dynamic_cast<const Binding::Detail::RequestBase*>(request.get());
    const std::string method = base != nullptr ? base->GetMethodName() : std::string();
    Common::Error result = host_->Execute(request, reply);
    std::lock_guard<std::mutex> hold(mutex_);
    if (!method.empty() && method == armed_) {
      armed_.clear();
      throw std::runtime_error("host failure");
    }
    return result;
  }

 private:
  const std::shared_ptr<Channel> host_;
  std::mutex mutex_;
  std::string armed_;
};

// The fixture's proxy, made again over a ThrowingAfterExecute in front of its channel.
std::shared_ptr<ThrowingAfterExecute> ThrowingChannel(Events& e) {
  auto channel = std::make_shared<ThrowingAfterExecute>(e.channel);
  e.component = CreateEventManagerProxyComponent(channel);
  e.api = Api(*e.component);
  return channel;
}

// The host completes two other subscriptions' calls inside the channel's Execute of a call made with a lock
// held, so both are only noted; whatever way the operation or notification then leaves (a failure
// returned, an exception of the host's or of a handler's), both are delivered on that thread before it has
// left, and each subscription that delivered has its next call pending. A handler's exception passes on
// once the others are delivered, unless the operation already leaves by an exception. The failure that
// "CreateQueue" answers is made in the child, so that a copy of it left behind shows as a leak there.
TEST(EventProxyHosts, CompletionsNotedInsideAnOperationAreDeliveredOnEveryWayOut) {
  enum Answer { kCreated, kFailed, kThrown };  // what CreateQueue of AddHandler's new type gets
  struct Case {
    const char* name;
    bool inNotification;  // noted inside a host's notification (its next call's Execute), not AddHandler
    Answer createQueue;
    bool firstThrows;     // the handler of the first completion noted throws
    bool nextCallThrows;  // the notification's next call: Execute throws a std::runtime_error
  };
  const Case cases[] = {
      {"AddHandler whose CreateQueue fails", false, kFailed, false, false},
      {"AddHandler whose CreateQueue throws", false, kThrown, false, false},
      {"AddHandler, the first noted handler throws", false, kCreated, true, false},
      {"AddHandler whose CreateQueue fails, the first noted handler throws", false, kFailed, true, false},
      {"AddHandler whose CreateQueue throws, the first noted handler throws", false, kThrown, true, false},
      {"a notification, the first noted handler throws", true, kCreated, true, false},
      {"a notification whose next call throws", true, kCreated, false, true},
      {"a notification whose next call throws, the first noted handler throws", true, kCreated, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectCleanChild([&] {
      const Common::Error failure(0x4000E, Common::SourceLocation{});
      const Common::Error thrownByHandler(0x40077, Common::SourceLocation{});
      Events e;
      const std::shared_ptr<ThrowingAfterExecute> channel = ThrowingChannel(e);
      Counting notifying, first, second, added;
      if (c.firstThrows) first.inside = [&] { throw thrownByHandler; };
      if (c.inNotification) {
        ASSERT_EQ(e.api->AddHandler(5, &notifying).GetCode(), 0u);  // the oldest job
      }
      ASSERT_EQ(e.api->AddHandler(1, &first).GetCode(), 0u);
      ASSERT_EQ(e.api->AddHandler(3, &second).GetCode(), 0u);
      e.jobs.CompleteOnCallingThread(test::FakeJobs::kInExecute, 2, OneEvent());
      size_t pending = 2 - c.firstThrows;
      std::thread::id delivering = std::this_thread::get_id();
      if (c.inNotification) {
        if (c.nextCallThrows) channel->Arm("AbsorbQueue");
        ASSERT_TRUE(e.jobs.CompleteNext(Batch(1)));
        EXPECT_EQ(notifying.calls.load(), 1);
        delivering = *notifying.Threads().begin();
        EXPECT_EQ(e.jobs.HandlerExceptions(), 1u) << "the host's exception, or else the handler's";
        pending += !c.nextCallThrows;
      } else {
        if (c.createQueue == kFailed) e.channel->Script(test::AnswerError(failure));
        if (c.createQueue == kThrown) {
          test::ChannelAnswer throwing;
          throwing.kind = test::ChannelAnswer::Kind::kThrowFromReply;
          throwing.replyPacket = eventtest::Reply("CreateQueue", "<result>9</result>");
          throwing.error = failure;
          e.channel->Script(throwing);
        }
        uint32_t returned = 0, thrown = 0;
        try {
          returned = e.api->AddHandler(2, &added).GetCode();
        } catch (const Common::Error& error) {
          thrown = error.GetCode();
        }
        const bool handlerPasses = c.firstThrows && c.createQueue != kThrown;
        EXPECT_EQ(thrown, c.createQueue == kThrown ? failure.GetCode() : handlerPasses ? thrownByHandler.GetCode() : 0u);
        EXPECT_EQ(returned, thrown != 0 ? 0u : c.createQueue == kFailed ? failure.GetCode() : 0u);
        pending += c.createQueue == kCreated;
      }
      EXPECT_EQ(e.jobs.CompletedOnCallingThread(), 2u);
      EXPECT_EQ(first.calls.load(), 1);
      EXPECT_EQ(second.calls.load(), 1) << "the second completion noted was delivered";
      EXPECT_TRUE(first.OnlyOn(delivering) && second.OnlyOn(delivering)) << "on the thread that noted them";
      EXPECT_EQ(e.jobs.Waiting(), pending) << "each subscription that delivered has its next call pending";
      EXPECT_EQ(e.jobs.DeletedInsideNotification(), 0u);
      e.component.reset();
      EXPECT_EQ(e.jobs.Live(), 0u);
    });
  }
}

// Of two completions noted inside one proxy's AddHandler, the first's handler destroys the other proxy, whose
// destruction delivers the second: that handler's exception cannot leave a destructor, and is dropped.
TEST(EventProxyHosts, ADestructionDeliversWhatIsNotedAndDropsAHandlersException) {
  ExpectCleanChild([] {
    Events e;
    std::unique_ptr<ComponentManagement::Component> other = CreateEventManagerProxyComponent(e.channel);
    Counting destroying, throwing, added;
    destroying.inside = [&] { e.component.reset(); };
    throwing.inside = [] { throw Common::Error(0x40077, Common::SourceLocation{}); };
    ASSERT_EQ(e.api->AddHandler(1, &destroying).GetCode(), 0u);
    ASSERT_EQ(Api(*other)->AddHandler(3, &throwing).GetCode(), 0u);
    e.jobs.CompleteOnCallingThread(test::FakeJobs::kInExecute, 2, OneEvent());
    EXPECT_EQ(Api(*other)->AddHandler(2, &added).GetCode(), 0u);
    EXPECT_EQ(destroying.calls.load(), 1);
    EXPECT_EQ(throwing.calls.load(), 1);
    EXPECT_EQ(e.jobs.Waiting(), 1u) << "only the new subscription has its call pending";
    EXPECT_EQ(e.jobs.DeletedInsideNotification(), 0u);
    other.reset();
    EXPECT_EQ(e.jobs.Live(), 0u);
  });
}

// The host throws a std::runtime_error out of a destruction's first "CancelQueueAbsorbing": no exception
// leaves the destructor, and the next subscription still stops.
TEST(EventProxyHosts, ADestructionDropsAHostsExceptionAndStopsTheNextSubscription) {
  ExpectCleanChild([] {
    Events e;
    const std::shared_ptr<ThrowingAfterExecute> channel = ThrowingChannel(e);
    Counting one, three;
    ASSERT_EQ(e.api->AddHandler(1, &one).GetCode(), 0u);
    ASSERT_EQ(e.api->AddHandler(3, &three).GetCode(), 0u);
    channel->Arm("CancelQueueAbsorbing");
    e.component.reset();
    EXPECT_EQ(e.Sent("CancelQueueAbsorbing"), 2u);
    EXPECT_EQ(e.Sent("DestroyQueue"), 1u) << "the first subscription's stop ends at the exception";
    EXPECT_EQ(e.jobs.Live(), 0u);
  });
}

// A handler destroys its proxy from inside its delivery. The channel handed the notifying job to the
// library, so it is the library's to delete once the notification has ended: with the library's next
// activity, here a call into another proxy.
TEST(EventProxyHosts, ProxyDestroyedInsideItsOwnDelivery) {
  ExpectCleanChild([] {
    Events e;
    std::unique_ptr<ComponentManagement::Component> other = CreateEventManagerProxyComponent(e.channel);
    Counting h, idle;
    h.inside = [&] { e.component.reset(); };
    ASSERT_EQ(e.api->AddHandler(1, &h).GetCode(), 0u);
    ASSERT_TRUE(e.jobs.CompleteNext(Batch(2)));
    EXPECT_EQ(h.calls.load(), 1) << "nothing more is delivered once the proxy is gone";
    EXPECT_EQ(e.Sent("DestroyQueue"), 1u);
    EXPECT_EQ(e.jobs.DeletedInsideNotification(), 0u);
    EXPECT_EQ(Api(*other)->RemoveHandler(1, &idle).GetCode(), 0u);
    EXPECT_EQ(e.jobs.Live(), 0u) << "the job that notified was deleted";
  });
}

// Thread C, inside h2, calls RemoveHandler(h1) and waits for h1's call on thread B; h1 then destroys the
// proxy. The destruction must not wait for C (C waits for it), and RemoveHandler, still under way on C,
// must not use what the destruction freed.
TEST(EventProxyHosts, DestroyedWhileAnotherThreadRemoves) {
  ExpectCleanChild([] {
    Events e;
    Counting h1, h2;
    Meeting h1Inside(1), removerKnown(1);
    std::atomic<pid_t> remover{0};
    std::atomic<bool> h1Returned{false}, removed{false};
    h1.inside = [&] {
      h1Inside.Arrive();
      removerKnown.Wait();
      EXPECT_TRUE(test::AwaitThreadAsleep(remover.load(), std::chrono::seconds(20)))
          << "the remover did not come to wait";
      e.component.reset();
      h1Returned = true;
    };
    h2.inside = [&] {
      h1Inside.Wait();
      remover = test::ThisThreadId();
      removerKnown.Arrive();
      EXPECT_EQ(e.api->RemoveHandler(1, &h1).GetCode(), 0u);
      EXPECT_TRUE(h1Returned.load()) << "RemoveHandler returned while h1 was being called";
      removed = true;
    };
    ASSERT_EQ(e.api->AddHandler(1, &h1).GetCode(), 0u);
    ASSERT_EQ(e.api->AddHandler(2, &h2).GetCode(), 0u);
    eventtest::CompleteTwoAtOnce(e.jobs);
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(h1.calls.load(), 1);
    EXPECT_EQ(h2.calls.load(), 1);
    EXPECT_EQ(e.jobs.DeletedInsideNotification(), 0u);
    // The library's next activity deletes the jobs whose notifications outlived their proxy.
    Counting idle;
    std::unique_ptr<ComponentManagement::Component> other = CreateEventManagerProxyComponent(e.channel);
    EXPECT_EQ(Api(*other)->RemoveHandler(1, &idle).GetCode(), 0u);
    EXPECT_EQ(e.jobs.Live(), 0u);
  });
}

// Holds the thread it runs on while gStalled is set: a thread that a signal keeps from waking up once what
// it waits for has happened, as a host's busy machine may.
std::atomic<bool> gStalled{false}, gStalling{false};
void Stall(int) {
  gStalling = true;
  while (gStalled.load()) sched_yield();
  gStalling = false;
}

// Thread A, inside g, removes h and waits for h's call on thread B. h returns while a signal keeps A from
// waking, so A no longer waits for B although its wait is still on record. h2, next in B's batch, removes
// g: that removal must wait for g's call on A, not take A's ended wait for part of a circle and return while
// g still runs.
TEST(EventProxyHosts, AnEndedWaitIsNotTakenForACircle) {
  ExpectCleanChild([] {
    Events e;
    Counting g, h, h2;
    Meeting gInside(1), hInside(1), hRelease(1);
    std::atomic<pid_t> a{0}, b{0};
    std::atomic<pthread_t> aThread{};
    std::atomic<bool> gReturned{false}, h2Inside{false}, gRemoved{false};
    g.inside = [&] {
      a = test::ThisThreadId();
      aThread = pthread_self();
      gInside.Arrive();
      hInside.Wait();
      EXPECT_EQ(e.api->RemoveHandler(2, &h).GetCode(), 0u);
      gReturned = true;
    };
    h.inside = [&] {
      b = test::ThisThreadId();
      hInside.Arrive();
      hRelease.Wait();
    };
    h2.inside = [&] {
      h2Inside = true;
      EXPECT_EQ(e.api->RemoveHandler(1, &g).GetCode(), 0u);
      gRemoved = true;
      EXPECT_TRUE(gReturned.load()) << "RemoveHandler returned while g was still being called";
    };
    ASSERT_EQ(e.api->AddHandler(1, &g).GetCode(), 0u);
    ASSERT_EQ(e.api->AddHandler(2, &h).GetCode(), 0u);
    ASSERT_EQ(e.api->AddHandler(2, &h2).GetCode(), 0u);
    struct sigaction stall {};
    stall.sa_handler = Stall;
    sigemptyset(&stall.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &stall, nullptr), 0);
    std::thread one([&] { EXPECT_TRUE(e.jobs.CompleteNext(Batch(1))); });
    std::thread two([&] { EXPECT_TRUE(e.jobs.CompleteNext(Batch(1))); });
    gInside.Wait();
    hInside.Wait();
    EXPECT_TRUE(test::AwaitThreadAsleep(a.load(), std::chrono::seconds(20))) << "A did not come to wait for h";
    gStalled = true;
    ::pthread_kill(aThread.load(), SIGUSR1);
    while (!gStalling.load()) std::this_thread::yield();
    hRelease.Arrive();
    // B, inside h2, comes to wait for A, or returns at once.
    while (!h2Inside.load()) std::this_thread::yield();
    while (!gRemoved.load() && !test::AwaitThreadAsleep(b.load(), std::chrono::seconds(1))) {
    }
    gStalled = false;
    one.join();
    two.join();
    EXPECT_TRUE(gRemoved.load());
    EXPECT_EQ(g.calls.load() + h.calls.load() + h2.calls.load(), 3);
    EXPECT_EQ(e.jobs.DeletedInsideNotification(), 0u);
    e.component.reset();
    EXPECT_EQ(e.jobs.Live(), 0u);
  });
}

// The process exits while a host thread is inside a handler: the static destructors run while that thread
// goes on, and the handler returns only after them. The library must get through the rest of that
// delivery with its statics gone.
TEST(EventProxyHosts, ExitWhileAHostThreadDelivers) {
#if defined(__SANITIZE_THREAD__)
  // The child exits, on purpose, while the thread that completes the call is inside the delivery, so that
  // thread is never joined: ThreadSanitizer reports it as leaked at exit and fails the child, whatever the
  // library does.
  GTEST_SKIP() << "leaves a host thread running at exit";
#endif
  ExpectCleanChild([] {
    Events e;
    Counting h;
    Meeting inside(1);
    // Used after the static destructors: plain objects of this frame, which exit leaves in place.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    h.inside = [&] {
      inside.Arrive();
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return released; });
    };
    ASSERT_EQ(e.api->AddHandler(1, &h).GetCode(), 0u);
    std::thread completer([&] { e.jobs.CompleteNext(Batch(1)); });
    inside.Wait();
    e.jobs.ExitWhileNotifying(0, [&] {
      std::lock_guard<std::mutex> hold(mutex);
      released = true;
      changed.notify_all();
    });
  });
}

}  // namespace
