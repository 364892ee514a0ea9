// A watch that meets a failed allocation: turning it on stores an error and changes nothing (it starts no
// polling thread either), and the polling thread that cannot make the directory it hands the sink reports the
// change at its next look. Either way the process goes on and the library's lock is free.
//
// A program of its own: it replaces the global allocation functions, which hold for a whole program. They
// fail only where a test arms them.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/file/unix/posixsp.h"
#include "support/process.h"
#include "tests/host/notification_host.h"

#include "support/failing_allocation.h"

namespace {

// Set on the test's own thread: the allocations of every other thread (the polling thread's) are armed apart.
thread_local bool testThread = false;
// 0: the other threads allocate; n: the n-th allocation from now on of any other thread fails.
std::atomic<unsigned long> failingElsewhere{0};
std::atomic<unsigned long> failedElsewhere{0};

}  // namespace

bool AllocationFailsNow() noexcept {
  if (testThread) return NthAllocationFails();
  unsigned long armed = failingElsewhere.load();
  while (armed != 0 && !failingElsewhere.compare_exchange_weak(armed, armed - 1)) {
  }
  if (armed != 1) return false;
  ++failedElsewhere;
  return true;
}

namespace {

class WatchAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    testThread = true;
    // A lock left held would hang the next call: the program ends then, and the test with it.
    alarm(120);
    char pattern[] = "/tmp/vantrel-notify-allocation-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    alarm(0);
    std::filesystem::remove_all(root_);
  }
  // A directory of its own beneath the root, with a name long enough that its path is not kept in place.
  std::string NewDirectory(const std::string& name) {
    const std::string path = root_ + "/" + name + "-a-name-too-long-to-be-kept-in-the-string-itself";
    EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
    return path;
  }
  std::string root_;
};

TEST_F(WatchAllocation, TurningAWatchOnStoresTheFailureAndChangesNothing) {
  auto* sink = new test::CountingSink;
  bool reached = true;
  for (unsigned long nth = 1; reached; ++nth) {
    SCOPED_TRACE("allocation " + std::to_string(nth) + " failing");
    posix_dir dir(NewDirectory(std::to_string(nth)));
    failingAllocation = nth;
    try {
      dir.EnableNotification(sink);
    } catch (const std::bad_alloc&) {
      ADD_FAILURE() << "std::bad_alloc left EnableNotification";
    }
    reached = failingAllocation == 0;
    failingAllocation = 0;
    const uint32_t code = dir.GetErrorCode();
    if (reached) {
      // Out of memory, or the polling thread could not be started for want of it.
      EXPECT_TRUE(code == kFileErrorNoMemory || code == kFileErrorOpen) << std::hex << code;
      EXPECT_EQ(sink->GetReferenceCount(), 1u) << "the failed call kept a reference on the sink";
    } else {
      EXPECT_EQ(code, 0u);
      EXPECT_EQ(sink->GetReferenceCount(), 2u);
    }
    // The lock is free and the directory can be watched, or let go, as if nothing had happened.
    dir.EnableNotification(nullptr);
    EXPECT_EQ(sink->GetReferenceCount(), 1u);
  }
  sink->Release();
}

// The kernel's ids of this process's threads.
std::vector<pid_t> ThreadsOfThisProcess() {
  std::vector<pid_t> threads;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* task = readdir(tasks)) {
      if (task->d_name[0] != '.') threads.push_back(static_cast<pid_t>(std::atol(task->d_name)));
    }
    closedir(tasks);
  }
  return threads;
}

// Turning a watch on starts the polling thread only once nothing can fail any more: with each allocation of
// the first turn-on failing in turn, no thread is started until the call succeeds. In a forked child, which
// has no polling thread even where this process runs one (an earlier test's); the fork waits until every
// other thread sleeps, so that none holds a lock of the allocator the child would need.
TEST_F(WatchAllocation, AFailedTurnOnStartsNoThread) {
  const pid_t self = test::ThisThreadId();
  for (const pid_t thread : ThreadsOfThisProcess()) {
    if (thread != self) {
      ASSERT_TRUE(test::AwaitThreadAsleep(thread, std::chrono::seconds(20))) << thread;
    }
  }
  const test::ChildOutcome outcome = test::RunInChild(
      [&] {
        // Decided before the act: the kernel counts this child's threads, which are one.
        ASSERT_EQ(ThreadsOfThisProcess().size(), 1u) << "/proc/self/task does not count the threads here";
        auto* sink = new test::CountingSink;
        bool failed = true;
        unsigned long nth = 1;
        for (; failed; ++nth) {
          SCOPED_TRACE("allocation " + std::to_string(nth) + " failing");
          posix_dir dir(NewDirectory("child-" + std::to_string(nth)));
          failingAllocation = nth;
          dir.EnableNotification(sink);
          failed = failingAllocation == 0;
          failingAllocation = 0;
          if (failed) {
            EXPECT_NE(dir.GetErrorCode(), 0u);
            EXPECT_EQ(ThreadsOfThisProcess().size(), 1u) << "the failed turn-on started a thread";
          } else {
            EXPECT_EQ(dir.GetErrorCode(), 0u);
            EXPECT_EQ(ThreadsOfThisProcess().size(), 2u) << "the first watch started no polling thread";
          }
          dir.EnableNotification(nullptr);
        }
        EXPECT_GT(nth, 2u) << "turning the watch on allocated nothing that could fail";
        sink->Release();
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
}

TEST_F(WatchAllocation, AReportThatCannotBeMadeComesAtTheNextLook) {
  const std::string watched = NewDirectory("watched");
  auto* sink = new test::CountingSink;
  posix_dir dir(watched);
  dir.EnableNotification(sink);
  ASSERT_EQ(dir.GetErrorCode(), 0u);
  // The thread's first allocation after its first look is the directory it hands the sink with the report.
  // The directory is changed each second only until that report has failed: the change that comes then is
  // the one that failed, seen again at the next look.
  failingElsewhere = 1;
  int files = 0;
  const bool reported = sink->WaitFor(1, [&] {
    if (failedElsewhere.load() != 0) return;
    const std::string file = watched + "/" + std::to_string(files++);
    if (FILE* f = std::fopen(file.c_str(), "w")) std::fclose(f);
  });
  failingElsewhere = 0;
  EXPECT_TRUE(reported) << "the change was never reported";
  EXPECT_EQ(failedElsewhere.load(), 1u) << "the polling thread's allocation was not the one that failed";
  dir.EnableNotification(nullptr);
  sink->Release();
}

}  // namespace
