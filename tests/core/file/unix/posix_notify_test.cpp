// Change notification: real file-system changes seen by the polling thread, reports once until re-armed,
// sinks that turn the watch off or re-arm it from inside their report or their destructor, and forks of the
// host while the thread stats or a sink is destroyed, with the child's own watches.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "core/file/file_test_support.h"
#include "core/file/unix/posix_notify.h"
#include "core/file/unix/posixsp.h"
#include "core/file/unix/restore_supervisor.h"
#include "support/process.h"
#include "tests/host/notification_host.h"

namespace {

using restoretest::CallMatch;
using restoretest::CallSupervisor;
using restoretest::HeldCall;
using restoretest::Hold;
using restoretest::kUnsupported;
using test::CountingSink;

// A second change before re-arming goes unreported. That is judged once the polling thread has provably
// looked again: another watched directory, which shares the ring, reports two changes made after the second
// one. The thread walks the ring in turn, so between those two reports it looks at every directory still in
// the ring, the first one too if its report had left it there.
TEST(PosixNotifyConcurrency, ChangeIsReportedOnceUntilRearmed) {
  test::ScratchDir scratch;
  const std::string other = scratch.file("other");
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  auto* sink = new CountingSink;
  auto* otherSink = new CountingSink;
  {
    posix_dir dir(scratch.path()), otherDir(other);
    dir.EnableNotification(sink);
    EXPECT_EQ(dir.GetErrorCode(), 0u);
    otherDir.EnableNotification(otherSink);
    EXPECT_EQ(otherDir.GetErrorCode(), 0u);
    int files = 0;
    auto createFileIn = [&](const std::string& directory) {
      return [&files, directory] { filetest::WriteFile(directory + "/f" + std::to_string(files++), "x"); };
    };
    ASSERT_TRUE(sink->WaitFor(1, createFileIn(scratch.path())));
    EXPECT_EQ(sink->LastPath(), scratch.path() + "/");

    // Not re-armed: a second change goes unreported.
    createFileIn(scratch.path())();
    for (int round = 1; round <= 2; ++round) {
      ASSERT_TRUE(otherSink->WaitFor(round, createFileIn(other))) << "the other directory's report " << round;
      otherDir.ResumeNotification();
    }
    EXPECT_EQ(sink->Count(), 1) << "the second change was reported before the watch was re-armed";

    dir.ResumeNotification();
    ASSERT_TRUE(sink->WaitFor(2, createFileIn(scratch.path())));
    dir.EnableNotification(nullptr);
    otherDir.EnableNotification(nullptr);
  }
  // Every reference the watches took is given back.
  EXPECT_TRUE(sink->WaitForReferences(1u));
  EXPECT_TRUE(otherSink->WaitForReferences(1u));
  sink->Release();
  otherSink->Release();
}

TEST(PosixNotifyConcurrency, DirectoryThatAppearsAndDisappears) {
  test::ScratchDir scratch;
  const std::string watched = scratch.file("later");
  auto* sink = new CountingSink;
  // The sink re-arms the watch through the directory it is handed.
  sink->onNotify = [sink](i_dir* changed) { changed->EnableNotification(sink); };
  posix_dir dir(watched);
  dir.EnableNotification(sink);  // the first look finds nothing and reports nothing
  bool exists = false;
  auto flip = [&] {
    exists ? rmdir(watched.c_str()) : mkdir(watched.c_str(), 0755);
    exists = !exists;
  };
  ASSERT_TRUE(sink->WaitFor(1, flip));
  ASSERT_TRUE(sink->WaitFor(2, flip));
  dir.EnableNotification(nullptr);
  sink->Release();
}

TEST(PosixNotifyConcurrency, WatchTurnedOffDuringItsReport) {
  test::ScratchDir scratch;
  auto* sink = new CountingSink;
  auto* dir = new posix_dir(scratch.path());
  std::mutex dirMutex;
  // The owner of the watched directory destroys it while the thread is inside the report.
  sink->onNotify = [&](i_dir*) {
    std::lock_guard<std::mutex> lock(dirMutex);
    delete dir;
    dir = nullptr;
  };
  dir->EnableNotification(sink);
  int files = 0;
  ASSERT_TRUE(sink->WaitFor(1, [&] { filetest::WriteFile(scratch.file("f" + std::to_string(files++)), "x"); }));
  std::lock_guard<std::mutex> lock(dirMutex);
  EXPECT_EQ(dir, nullptr);
  sink->Release();
}

TEST(PosixNotifyConcurrency, ManyWatchersAndTheirInterval) {
  const struct {
    uint32_t count, interval;
  } intervals[] = {{1, 1000}, {2, 500}, {4, 250}, {10, 100}, {11, 100}, {50, 100}};
  for (const auto& c : intervals) EXPECT_EQ(NotificationIntervalMs(c.count), c.interval) << c.count;

  // Eleven directories watched and unwatched from several threads at once.
  test::ScratchDir scratch;
  auto* sink = new CountingSink;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        posix_dir dir(scratch.file("d" + std::to_string(t * 3 + round % 3)));
        dir.EnableNotification(sink);
        dir.ResumeNotification();
        if (round % 2) dir.EnableNotification(nullptr);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_TRUE(sink->WaitForReferences(1u));
  sink->Release();
}

}  // namespace

namespace {

// Passing the sink the watch already holds, when nothing else holds it, must not free it in between.
TEST(PosixNotify, SameSinkAgainWhileTheWatchHoldsItsOnlyReference) {
  test::ScratchDir scratch;
  auto* sink = new test::CountingSink;
  posix_dir dir(scratch.path());
  dir.EnableNotification(sink);
  sink->Release();  // from here on only the watch holds the sink
  dir.EnableNotification(sink);
  EXPECT_EQ(sink->GetReferenceCount(), 1u);
  sink->AddRef();
  dir.EnableNotification(nullptr);
  EXPECT_EQ(sink->GetReferenceCount(), 1u);
  sink->Release();
}

// The system call each other thread of this process is in, by thread id: the first word of its
// /proc/self/task/<tid>/syscall ("running" while it runs outside the kernel).
std::map<std::string, std::string> OtherThreadsCalls() {
  std::map<std::string, std::string> calls;
  const std::string self = std::to_string(test::ThisThreadId());
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* task = readdir(tasks)) {
      const std::string tid = task->d_name;
      if (tid == "." || tid == ".." || tid == self) continue;
      std::ifstream call("/proc/self/task/" + tid + "/syscall");
      std::string word;
      call >> word;
      calls[tid] = word.empty() ? "gone" : word;
    }
    closedir(tasks);
  }
  return calls;
}

std::string Describe(const std::map<std::string, std::string>& calls) {
  std::string text;
  for (const auto& [tid, call] : calls) text += " thread " + tid + " in " + call + ";";
  return text;
}

// Reads the other threads' system calls into `seen` until `reached` holds of them, for at most `limit` (false).
bool AwaitCalls(const std::function<bool(std::map<std::string, std::string>&)>& reached,
                std::map<std::string, std::string>& seen, std::chrono::seconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    seen = OtherThreadsCalls();
    if (reached(seen)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    usleep(1000);
  }
}

// What another thread holds at a fork stays held in the child. glibc's allocator frees its own locks in
// the child; a sanitizer's allocator (gcc 12's) does not, so a fork while the polling thread starts up or
// frees a report would leave the child's exit waiting on a lock nobody holds. A fork here therefore waits
// until every other thread of the process sleeps in a futex wait (the polling thread's condition wait) or a
// sleep call (a thread sanitizer's own thread between its rounds), where it holds none, and fails the test
// with what they were doing when they do not within 5 s.
testing::AssertionResult OtherThreadsSleep() {
  const std::string sleeps[] = {std::to_string(SYS_futex), std::to_string(SYS_nanosleep),
                                std::to_string(SYS_clock_nanosleep)};
  std::map<std::string, std::string> awake;
  const bool asleep = AwaitCalls(
      [&](std::map<std::string, std::string>& calls) {
        std::erase_if(calls, [&](const auto& thread) { return std::ranges::count(sleeps, thread.second) != 0; });
        return calls.empty();
      },
      awake);
  if (asleep) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "after 5 s, not every other thread sleeps in a futex wait or a sleep call ("
                                     << sleeps[0] << ", " << sleeps[1] << ", " << sleeps[2] << "):" << Describe(awake);
}

// Waits until `thread` (its kernel id) is in system call `nr`; after 5 s, fails with where it was.
testing::AssertionResult ThreadComesToCall(pid_t thread, long nr) {
  const std::string tid = std::to_string(thread);
  std::map<std::string, std::string> seen;
  if (AwaitCalls([&](std::map<std::string, std::string>& calls) { return calls[tid] == std::to_string(nr); }, seen)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "after 5 s, thread " << tid << " is in " << seen[tid] << ", not in " << nr;
}

// A forked child's end: through the library's exit hooks, also while a thread of the child's own runs on,
// unjoined (it may take over the memory the parent's thread had).
[[noreturn]] void ExitWithThreadOrNot(bool threadOfItsOwn) {
  // Static: still reachable at exit, where no destructor runs for it.
  [[maybe_unused]] static std::thread* running = nullptr;
  if (threadOfItsOwn) {
    running = new std::thread([] {
      for (;;) pause();
    });
  }
  std::exit(0);
}

// The child exited of itself, and without the library's assertion reports (a leak checker may add notes of
// its own about the parent's threads).
void ExpectExitedOfItself(const test::ChildOutcome& outcome) {
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
  EXPECT_EQ(outcome.output.find("Assertion failed"), std::string::npos) << outcome.output;
}

// Once every other thread sleeps (see OtherThreadsSleep), runs `body` in a forked child, which exits of itself;
// `limit` only ends a hung child.
void ExpectChildExitsOfItself(const std::function<void()>& body, std::chrono::seconds limit) {
  ASSERT_TRUE(OtherThreadsSleep());
  ExpectExitedOfItself(test::RunInChild(body, limit));
}

// One case of a table: what varies, and how a failure names it.
template <typename Kind>
struct NamedCase {
  Kind kind;
  const char* name;
};

// A child forked while the polling thread runs never had that thread: its exit, which runs the library's
// exit hooks, neither waits for it nor reports the watches it inherited as left on. The bound only ends a
// hung child.
TEST(PosixNotify, ChildForkedWhileThePollingThreadRunsExits) {
  test::ScratchDir scratch;
  auto* sink = new test::CountingSink;
  posix_dir dir(scratch.path());
  dir.EnableNotification(sink);  // the thread runs from here on
  ASSERT_EQ(dir.GetErrorCode(), 0u);
  for (const bool threadOfItsOwn : {false, true}) {
    SCOPED_TRACE(threadOfItsOwn);
    ExpectChildExitsOfItself([threadOfItsOwn] { ExitWithThreadOrNot(threadOfItsOwn); }, std::chrono::seconds(30));
  }
  dir.EnableNotification(nullptr);
  sink->Release();
}

// A child forked while the polling thread waits watches on its own: its first watch starts a thread of
// its own, which also looks at the watch the child inherited, and each change is reported in the child,
// also after its ring was empty and its thread was woken by a new watch. (The parent's thread was waiting
// on the condition variable the child inherits: a wake-up there can go to that thread, which the child
// lacks.)
TEST(PosixNotify, ChildForkedWhileThePollingThreadWaitsWatchesOnItsOwn) {
  test::ScratchDir scratch;
  const std::string watchedInChild = scratch.file("child");
  ASSERT_EQ(mkdir(watchedInChild.c_str(), 0755), 0);
  auto* sink = new test::CountingSink;
  posix_dir dir(scratch.path());
  dir.EnableNotification(sink);
  ASSERT_TRUE(OtherThreadsSleep());
  const test::ChildOutcome outcome = test::RunInChild(
      [&] {
        int files = 0;
        auto writeInto = [&](const std::string& directory) {
          return [&files, directory] { filetest::WriteFile(directory + "/f" + std::to_string(files++), "x"); };
        };
        auto* own = new test::CountingSink;
        {
          posix_dir startsTheThread(watchedInChild);
          startsTheThread.EnableNotification(own);
          ASSERT_EQ(startsTheThread.GetErrorCode(), 0u);
          EXPECT_TRUE(sink->WaitFor(sink->Count() + 1, writeInto(scratch.path()))) << "the inherited watch";
          dir.EnableNotification(nullptr);
        }
        for (int round = 1; round <= 3; ++round) {
          posix_dir watched(watchedInChild);
          watched.EnableNotification(own);  // into an empty ring: wakes the thread
          EXPECT_TRUE(own->WaitFor(round, writeInto(watchedInChild))) << "round " << round;
          watched.EnableNotification(nullptr);
        }
        own->Release();
      },
      std::chrono::seconds(60));
  ExpectExitedOfItself(outcome);
  dir.EnableNotification(nullptr);
  sink->Release();
}

// Watches `dir` with `sink` until a change, made by `change` each second, is reported: the watch is then off
// until re-armed.
bool WatchUntilItReports(posix_dir& dir, test::CountingSink* sink, const std::function<void()>& change) {
  dir.EnableNotification(sink);
  return dir.GetErrorCode() == 0 && sink->WaitFor(sink->Count() + 1, change);
}

// In a child process of its own, whose polling thread is started here, by a thread whose stat calls are
// held (the thread inherits the filter): before the `nth` stat of the polling thread goes on, `event` runs,
// once this call has returned. The child exits with kUnsupported where the kernel cannot hold calls.
CallSupervisor HoldThePollingThreadsStat(posix_dir& dir, notification_sink* sink, int nth,
                                         std::function<void(const HeldCall&)> event) {
  // The event waits for this call's end, after which it may use what the caller has, `dir` included: a
  // thread checker cannot see the kernel order the event after the start of the watch.
  std::promise<void> started;
  std::optional<CallSupervisor> supervisor;
  std::thread([&] {
    const CallMatch statsByPath{
        .nr = __NR_newfstatat, .arg = 0, .mask = 0xFFFFFFFFu, .value = static_cast<uint32_t>(AT_FDCWD)};
    supervisor.emplace(Hold{.calls = {statsByPath},
                            .nth = nth,
                            .event = [start = started.get_future().share(), event = std::move(event)](
                                         const HeldCall& call) {
                              start.wait();
                              event(call);
                            }});
    if (supervisor->holding()) dir.EnableNotification(sink);
  }).join();
  if (!supervisor->holding()) _exit(kUnsupported);
  started.set_value();
  return *supervisor;
}

// What a test and the code that holds something up for it (a held call's event, a sink's destructor) share,
// under one lock: the steps each side has come to, and the thread whose call is held.
class Rendezvous {
 public:
  // A held call's event's first act: `call` is held.
  void Held(const HeldCall& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    looking_ = call.caller;
    held_ = true;
  }
  bool WasHeld() {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
  }
  pid_t Looking() {
    std::lock_guard<std::mutex> lock(mutex_);
    return looking_;
  }
  // One side has come to `step`; the other may be waiting for it.
  void Reach(bool& step) {
    std::lock_guard<std::mutex> lock(mutex_);
    step = true;
    changed_.notify_all();
  }
  // Waits for the other side to reach `step`, for at most `limit` (false).
  bool Await(const bool& step, std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return step; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  pid_t looking_ = 0;
  bool held_ = false;
};

// How long a held stat, or a sink's blocked destructor, waits for the fork it is to let through. A fork that
// waits for what is held returns only once this has passed, and the test says so.
constexpr std::chrono::seconds kHoldLimit(20);

// A host's fork while the polling thread's stat hangs (held here, as on a stuck network mount) returns while
// the stat still hangs: the stat is let go once the fork has returned, or else at kHoldLimit, which only a
// fork that waited for it meets. The child, forked with the watch on or with the watch turned off during that
// stat, exits at once or watches a directory of its own, and frees the record of the watch turned off:
// a leak checker sees it otherwise (the parent's thread, which frees it there, is missing in the child), and
// the child's own watch must not be taken for the record of that stat.
TEST(PosixNotify, ForkWhileThePollingThreadsStatHangs) {
  enum class Child { kExits, kExitsWithAThread, kWatchesFirst };
  const NamedCase<Child> children[] = {
      {Child::kExits, "the child exits"},
      {Child::kExitsWithAThread, "the child exits with a thread of its own"},
      {Child::kWatchesFirst, "the child watches a directory of its own"},
  };
  test::ScratchDir scratch;
  const std::string own = scratch.file("own");
  ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
  for (const bool turnedOff : {false, true}) {
    for (const auto& child : children) {
      SCOPED_TRACE(std::string(turnedOff ? "turned off during the stat; " : "on; ") + child.name);
      ASSERT_TRUE(OtherThreadsSleep());
      const test::ChildOutcome watching = test::RunInChild(
          [&] {
            auto* sink = new test::CountingSink;
            auto* dir = new posix_dir(scratch.path());
            Rendezvous look;
            bool ready = false, forked = false, gaveUp = false;  // gaveUp: written by the event only
            const CallSupervisor supervisor = HoldThePollingThreadsStat(*dir, sink, 0, [&](const HeldCall& call) {
              look.Held(call);
              EXPECT_EQ(dir->GetErrorCode(), 0u);
              if (turnedOff) delete std::exchange(dir, nullptr);
              look.Reach(ready);
              gaveUp = !look.Await(forked, kHoldLimit);
            });
            ASSERT_TRUE(look.Await(ready, kHoldLimit))
                << (look.WasHeld() ? "turning the watch off did not end while its stat was held"
                                   : "the polling thread's stat was never held");
            ASSERT_TRUE(ThreadComesToCall(look.Looking(), SYS_newfstatat));
            const test::ChildOutcome outcome = test::RunInChild(
                [&] {
                  // This child's end is RunInChild's, past the exit hooks: gcc 12's thread sanitizer takes the
                  // join of a thread started after the fork for one of the parent's (their ids agree).
                  if (child.kind == Child::kWatchesFirst) {
                    auto* ownSink = new test::CountingSink;
                    posix_dir ownDir(own);
                    int files = 0;
                    const std::string names = own + "/" + std::to_string(getpid()) + "-";
                    EXPECT_TRUE(WatchUntilItReports(
                        ownDir, ownSink, [&] { filetest::WriteFile(names + std::to_string(files++), "x"); }));
                    ownDir.EnableNotification(nullptr);
                    if (dir) dir->EnableNotification(nullptr);  // the watch inherited on
                    EXPECT_TRUE(ownSink->WaitForReferences(1u));
                    ownSink->Release();
                    return;
                  }
                  ExitWithThreadOrNot(child.kind == Child::kExitsWithAThread);
                },
                std::chrono::seconds(30));
            look.Reach(forked);
            // Waits for the event's end: it uses what this scope has.
            EXPECT_TRUE(supervisor.eventRan());
            EXPECT_FALSE(gaveUp) << "the fork returned only after the polling thread's stat had been held for "
                                 << kHoldLimit.count() << " s and was let go: the fork waited for the stat";
            ExpectExitedOfItself(outcome);
            delete dir;
            EXPECT_TRUE(sink->WaitForReferences(1u));
            sink->Release();
          },
          std::chrono::seconds(90));
      if (watching.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
      EXPECT_TRUE(watching.Clean()) << watching.Describe();
    }
  }
}

// A watch turned off while the polling thread stats its directory is neither reported nor touched after the
// stat (a checker sees any touch of its freed record), and the thread goes on with the other watches.
TEST(PosixNotifyConcurrency, WatchTurnedOffWhileItsDirectoryIsStatted) {
  test::ScratchDir scratch;
  const std::string other = scratch.file("other");
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  ASSERT_TRUE(OtherThreadsSleep());
  const test::ChildOutcome outcome = test::RunInChild(
      [&] {
        auto* sink = new test::CountingSink;
        auto* dir = new posix_dir(scratch.path());
        Rendezvous look;
        bool turnedOff = false;
        // The second look (the first only takes the time): the directory changes, then its owner destroys it.
        const CallSupervisor supervisor = HoldThePollingThreadsStat(*dir, sink, 1, [&](const HeldCall& call) {
          filetest::WriteFile(scratch.file("new"), "x");
          look.Held(call);
          delete dir;
          look.Reach(turnedOff);
        });
        ASSERT_TRUE(look.Await(turnedOff, std::chrono::seconds(20)))
            << (look.WasHeld() ? "turning the watch off did not end while its stat was held"
                               : "the polling thread's second stat was never held");
        ASSERT_TRUE(supervisor.eventRan());
        // Done with that look: waiting again, with no watch left.
        ASSERT_TRUE(ThreadComesToCall(look.Looking(), SYS_futex));
        EXPECT_EQ(sink->Count(), 0);
        EXPECT_EQ(sink->GetReferenceCount(), 1u);

        posix_dir next(other);
        next.EnableNotification(sink);
        int files = 0;
        EXPECT_TRUE(sink->WaitFor(1, [&] { filetest::WriteFile(other + "/f" + std::to_string(files++), "x"); }));
        EXPECT_EQ(sink->LastPath(), other + "/");
        EXPECT_EQ(sink->Count(), 1) << "the watch turned off during its stat was reported after all";
        next.EnableNotification(nullptr);
        EXPECT_TRUE(sink->WaitForReferences(1u));
        sink->Release();
      },
      std::chrono::seconds(60));
  if (outcome.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
}

// A sink whose destructor runs `onDestroy`: the host's own code at a sink's last Release.
class SinkWithDestructor : public test::CountingSink {
 public:
  explicit SinkWithDestructor(std::function<void()> onDestroy) : onDestroy_(std::move(onDestroy)) {}
  ~SinkWithDestructor() override { onDestroy_(); }

 private:
  std::function<void()> onDestroy_;
};

// Waits until `done` is ready, doing `change` each second meanwhile; false after `limit`.
bool AwaitWhileChanging(std::future<void>& done, const std::function<void()>& change, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (change) change();
    if (done.wait_for(std::chrono::seconds(1)) == std::future_status::ready) return true;
  }
  return false;
}

// No host code runs under the library's lock: a sink whose destructor turns another watch off, and so takes
// that lock, ends, wherever its last reference goes: its watch turned off, given another sink, or ended by the
// sink itself, which destroys the watched directory during its report (the polling thread then lets the sink
// go at the report's end). A deadlock on the calling thread ends the child at its limit.
TEST(PosixNotifyConcurrency, SinkWhoseDestructorTurnsOffAnotherWatch) {
  enum class Last { kTurnedOff, kAnotherSink, kDuringItsReport };
  const NamedCase<Last> cases[] = {
      {Last::kTurnedOff, "its watch turned off"},
      {Last::kAnotherSink, "its watch given another sink"},
      {Last::kDuringItsReport, "its directory destroyed during its report"},
  };
  test::ScratchDir scratch;
  const std::string watched = scratch.file("watched"), other = scratch.file("other");
  ASSERT_EQ(mkdir(watched.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectChildExitsOfItself(
        [&] {
          auto* otherSink = new test::CountingSink;
          auto* otherDir = new posix_dir(other);
          otherDir->EnableNotification(otherSink);
          std::promise<void> destroyed;
          std::future<void> gone = destroyed.get_future();
          auto* sink = new SinkWithDestructor([&] {
            otherDir->EnableNotification(nullptr);
            destroyed.set_value();
          });
          auto* dir = new posix_dir(watched);
          if (c.kind == Last::kDuringItsReport) sink->onNotify = [&](i_dir*) { delete std::exchange(dir, nullptr); };
          dir->EnableNotification(sink);
          sink->Release();  // from here on only the watch holds it
          std::function<void()> change;
          int files = 0;
          switch (c.kind) {
            case Last::kTurnedOff:
              dir->EnableNotification(nullptr);
              break;
            case Last::kAnotherSink:
              dir->EnableNotification(otherSink);
              break;
            case Last::kDuringItsReport:
              change = [&] { filetest::WriteFile(watched + "/f" + std::to_string(files++), "x"); };
              break;
          }
          ASSERT_TRUE(AwaitWhileChanging(gone, change, std::chrono::seconds(20)))
              << "the sink's destructor did not end within 20 s";
          delete dir;  // after a report, the sink destroyed it
          delete otherDir;
          EXPECT_TRUE(otherSink->WaitForReferences(1u));
          otherSink->Release();
        },
        std::chrono::seconds(30));
  }
}

// A sink reachable from here, for a leak checker in a child forked while another thread destroys it: the
// child lacks that thread, and the sink's memory stays with it. Volatile: stored, never read.
notification_sink* volatile g_sinkBeingDestroyed = nullptr;

// A host's fork while a sink's destructor blocks (on a lock of the host's, say) returns while it still
// blocks: the library never holds its lock, which every fork takes, across a sink's last Release. The
// destructor waits for the fork's return, or else for kHoldLimit, which only a fork that waited for it meets.
TEST(PosixNotify, ForkWhileASinksDestructorBlocks) {
  test::ScratchDir scratch;
  Rendezvous rendezvous;
  bool destroying = false, forked = false, gaveUp = false;  // gaveUp: written by the destructor only
  auto* sink = new SinkWithDestructor([&] {
    rendezvous.Reach(destroying);
    gaveUp = !rendezvous.Await(forked, kHoldLimit);
  });
  g_sinkBeingDestroyed = sink;
  posix_dir dir(scratch.path());
  dir.EnableNotification(sink);
  ASSERT_EQ(dir.GetErrorCode(), 0u);
  sink->Release();  // from here on only the watch holds it
  std::thread turningOff([&] { dir.EnableNotification(nullptr); });
  const bool reached = rendezvous.Await(destroying, kHoldLimit);
  EXPECT_TRUE(reached) << "the sink's destructor never ran";
  std::optional<test::ChildOutcome> outcome;
  if (reached && OtherThreadsSleep()) {
    outcome = test::RunInChild([] { ExitWithThreadOrNot(false); }, std::chrono::seconds(30));
  }
  rendezvous.Reach(forked);
  turningOff.join();
  g_sinkBeingDestroyed = nullptr;
  ASSERT_TRUE(outcome) << "the other threads did not come to sleep";
  EXPECT_FALSE(gaveUp) << "the fork returned only after the sink's destructor had blocked for " << kHoldLimit.count()
                       << " s and gave up: the fork waited for the destructor";
  ExpectExitedOfItself(*outcome);
}

// A forked child has no polling thread: turning a watch it inherited back on, whichever way, starts one of
// its own, and the next change in the directory is reported in the child. The watch reported a change in
// the parent before the fork, so it is off until re-armed.
TEST(PosixNotify, ChildTurnsAnInheritedWatchBackOn) {
  enum class Rearm { kNewSink, kSameSink, kResume };
  const NamedCase<Rearm> cases[] = {
      {Rearm::kNewSink, "EnableNotification with a new sink"},
      {Rearm::kSameSink, "EnableNotification with the same sink"},
      {Rearm::kResume, "ResumeNotification"},
  };
  test::ScratchDir scratch;
  auto* sink = new test::CountingSink;
  posix_dir dir(scratch.path());
  int files = 0;
  std::string prefix = "parent";
  auto createFile = [&] { filetest::WriteFile(scratch.file(prefix + std::to_string(files++)), "x"); };
  ASSERT_TRUE(WatchUntilItReports(dir, sink, createFile));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectChildExitsOfItself(
        [&] {
          prefix = std::to_string(static_cast<int>(c.kind));  // names of its own in every child
          test::CountingSink* reported = c.kind == Rearm::kNewSink ? new test::CountingSink : sink;
          // Counted before the watch is back on: an earlier child's files changed the directory since the
          // parent's look, so the child's thread may report at once.
          const int before = reported->Count();
          if (c.kind == Rearm::kResume) {
            dir.ResumeNotification();
          } else {
            dir.EnableNotification(reported);
            EXPECT_EQ(dir.GetErrorCode(), 0u);
          }
          EXPECT_TRUE(reported->WaitFor(before + 1, createFile, std::chrono::seconds(10)))
              << "no change reported in the child within 10 s";
          EXPECT_EQ(reported->LastPath(), scratch.path() + "/");
          dir.EnableNotification(nullptr);
          if (reported != sink) {
            EXPECT_TRUE(reported->WaitForReferences(1u));
            reported->Release();
          }
        },
        std::chrono::seconds(60));
  }
  dir.EnableNotification(nullptr);
  sink->Release();
}

// A forked child that cannot start a thread (the kernel refuses it one): turning an inherited watch back on
// fails with the error of a watch that cannot start, takes no reference on the new sink, and leaves the watch
// as it was, so that turning it off gives back the old sink's reference.
TEST(PosixNotify, ChildThatCannotStartAThreadRefusesToTurnAWatchBackOn) {
  test::ScratchDir scratch;
  auto* sink = new test::CountingSink;
  posix_dir dir(scratch.path());
  int files = 0;
  ASSERT_TRUE(WatchUntilItReports(
      dir, sink, [&] { filetest::WriteFile(scratch.file("f" + std::to_string(files++)), "x"); }));
  ASSERT_TRUE(OtherThreadsSleep());
  const test::ChildOutcome refused = test::RunInChildForStatus(
      [&] {
        // glibc starts a thread by clone3 and, where the kernel lacks it, by clone with CLONE_THREAD; a leak
        // checker's tracer is cloned without that flag.
        const CallMatch threadClone{.nr = __NR_clone, .arg = 0, .mask = CLONE_THREAD, .value = CLONE_THREAD};
        if (restoretest::FilterCalls({{.nr = __NR_clone3}}, SECCOMP_RET_ERRNO | ENOSYS) != 0 ||
            restoretest::FilterCalls({threadClone}, SECCOMP_RET_ERRNO | EAGAIN) != 0) {
          return kUnsupported;
        }
        const uint64_t held = sink->GetReferenceCount();
        auto* fresh = new test::CountingSink;
        dir.EnableNotification(fresh);
        EXPECT_EQ(dir.GetErrorCode(), 0x40007u);
        EXPECT_EQ(filetest::FunctionOf(dir.GetError()), "EnableNotification");
        EXPECT_EQ(fresh->GetReferenceCount(), 1u);
        dir.ResumeNotification();  // nothing can look at it: no report, and no fault
        dir.EnableNotification(nullptr);
        EXPECT_EQ(sink->GetReferenceCount(), held - 1);
        fresh->Release();
        return 0;
      },
      std::chrono::seconds(60));
  if (refused.status == kUnsupported) GTEST_SKIP() << "the kernel cannot refuse calls to a process";
  EXPECT_TRUE(refused.Clean()) << refused.Describe();
  dir.EnableNotification(nullptr);
  sink->Release();
}

// A stop requested while the polling thread stats a directory that has just changed: the thread ends
// without reporting that change. The stop is the exit's (the library's exit hook), which waits in its join for
// the thread, whose stat is let go only then; the hook reports the watch left on, as it must. A report after
// the stop began ends the child with a status of its own.
TEST(PosixNotifyConcurrency, StopRequestedWhileTheStatIsHeld) {
  constexpr int kReportedAfterTheStop = 3, kNeverHeld = 4, kStopNeverWaited = 5;
  test::ScratchDir scratch;
  ASSERT_TRUE(OtherThreadsSleep());
  const test::ChildOutcome outcome = test::RunInChildForStatus(
      [&] {
        auto* sink = new test::CountingSink;
        static std::atomic<bool> stopping{false};
        sink->onNotify = [](i_dir*) {
          if (!stopping) return;
          static const char kText[] = "a change was reported after the stop began\n";
          if (write(2, kText, sizeof kText - 1) < 0) {}
          _exit(kReportedAfterTheStop);
        };
        posix_dir dir(scratch.path());
        const std::string exiting = std::to_string(test::ThisThreadId());
        std::promise<void> held;
        std::future<void> isHeld = held.get_future();
        // The second look (the first only takes the time): the directory changes, and the stat waits until the
        // exiting thread waits in the join.
        const CallSupervisor supervisor = HoldThePollingThreadsStat(dir, sink, 1, [&](const HeldCall&) {
          filetest::WriteFile(scratch.file("new"), "x");
          held.set_value();
          const std::string futex = std::to_string(SYS_futex);
          std::map<std::string, std::string> seen;
          if (!AwaitCalls([&](std::map<std::string, std::string>& calls) { return stopping && calls[exiting] == futex; },
                          seen, kHoldLimit)) {
            static const char kText[] = "the exit did not come to wait for the polling thread\n";
            if (write(2, kText, sizeof kText - 1) < 0) {}
            _exit(kStopNeverWaited);
          }
        });
        if (isHeld.wait_for(kHoldLimit) != std::future_status::ready) return kNeverHeld;
        stopping = true;
        std::exit(0);
      },
      std::chrono::seconds(60));
  if (outcome.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
  EXPECT_NE(outcome.status, kNeverHeld) << "the polling thread's second stat was never held";
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
  EXPECT_NE(outcome.output.find("Assertion failed: NotificationCount == 0"), std::string::npos)
      << "the exit hook did not report the watch left on\n" << outcome.Describe();
}

}  // namespace
