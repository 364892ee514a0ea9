#pragma once
// What the event proxy's tests under a fake host share: a proxy over a channel whose "AbsorbQueue" calls
// become jobs of the fake host, batches of fresh events, and the handshakes that order threads.
// The proxy is made from the family's own creator, so that these tests also build into the concurrency
// program that CI runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/common/dynamic_caster.h"
#include "host/fake_channel.h"
#include "host/fake_jobs.h"
#include "xidl/event_common.h"

namespace eventtest {

inline std::string Reply(const std::string& method, const std::string& body) {
  return test::ReplyPacket("EventManager", method, body);
}

// "CreateQueue" answers 1, 2, 3, ... on every proxy made over the channel.
inline std::shared_ptr<test::FakeChannel> EventChannel(test::FakeJobs& jobs) {
  auto channel = std::make_shared<test::FakeChannel>();
  auto nextQueue = std::make_shared<std::atomic<uint32_t>>(0);
  channel->PendCalls("AbsorbQueue", &jobs);
  channel->Respond([nextQueue](const std::string& method) {
    if (method == "CreateQueue") return Reply(method, "<result>" + std::to_string(++*nextQueue) + "</result>");
    return Reply(method, "");
  });
  return channel;
}

inline EventManagement::EventManager* Api(ComponentManagement::Component& component) {
  return static_cast<EventManagement::EventManager*>(component.Cast(Common::CastName<EventManagement::EventManager>()));
}

// A proxy whose "AbsorbQueue" calls become jobs of the fake host.
struct Events {
  test::FakeJobs jobs;
  std::shared_ptr<test::FakeChannel> channel = EventChannel(jobs);
  std::unique_ptr<ComponentManagement::Component> component = EventManagement::CreateEventManagerProxyComponent(channel);
  EventManagement::EventManager* api = Api(*component);

  explicit Events(size_t runners = 2) : jobs(runners) {}
  size_t Sent(const std::string& method) const {
    size_t n = 0;
    for (const std::string& p : channel->Packets()) n += p.find("<request_EventManager_" + method + ">") != std::string::npos;
    return n;
  }
};

// An "AbsorbQueue" reply with this many events, whose IDs were never used before.
inline std::string Batch(int events) {
  static std::atomic<uint64_t> counter{0};
  std::string items;
  for (int i = 0; i < events; ++i) {
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-0000-0000-%012llX", static_cast<unsigned long long>(++counter));
    items += std::string("<item><ID>") + id + "</ID></item>";
  }
  return Reply("AbsorbQueue", "<result><list>" + items + "</list></result>");
}

// Completes two waiting jobs, one event each, on two runners at the same time.
inline void CompleteTwoAtOnce(test::FakeJobs& jobs) {
  std::thread one([&] { EXPECT_TRUE(jobs.CompleteNext(Batch(1))); });
  std::thread two([&] { EXPECT_TRUE(jobs.CompleteNext(Batch(1))); });
  one.join();
  two.join();
}

// A deadlock ends the program with a message instead of hanging it: the threads stuck in it cannot be joined.
class Watchdog {
 public:
  explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(30))
      : thread_([this, what = std::move(what), limit] {
          std::unique_lock<std::mutex> hold(mutex_);
          if (!changed_.wait_for(hold, limit, [&] { return done_; })) {
            std::fprintf(stderr, "%s: not finished after %lld s (deadlock)\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  std::thread thread_;
};

// Lets threads wait until a number of them have arrived (or a time-out has passed: false).
class Meeting {
 public:
  explicit Meeting(int expected) : expected_(expected) {}
  bool ArriveAndWait() {
    std::unique_lock<std::mutex> hold(mutex_);
    ++arrived_;
    changed_.notify_all();
    return changed_.wait_for(hold, std::chrono::seconds(10), [&] { return arrived_ >= expected_; });
  }
  void Arrive() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++arrived_;
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const int expected_;
  int arrived_ = 0;
};

}  // namespace eventtest
