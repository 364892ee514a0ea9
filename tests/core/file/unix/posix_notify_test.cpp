// Change notification: real file-system changes seen by the polling thread, reports once until re-armed,
// and sinks that turn the watch off or re-arm it from inside their report.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "core/file/file_test_support.h"
#include "core/file/unix/posix_notify.h"
#include "core/file/unix/posixsp.h"
#include "support/process.h"
#include "tests/host/notification_host.h"

namespace {

using test::CountingSink;

TEST(PosixNotifyConcurrency, ChangeIsReportedOnceUntilRearmed) {
  test::ScratchDir scratch;
  auto* sink = new CountingSink;
  {
    posix_dir dir(scratch.path());
    dir.EnableNotification(sink);
    EXPECT_EQ(dir.GetErrorCode(), 0u);
    int files = 0;
    auto createFile = [&] { filetest::WriteFile(scratch.file("f" + std::to_string(files++)), "x"); };
    ASSERT_TRUE(sink->WaitFor(1, createFile));
    EXPECT_EQ(sink->LastPath(), scratch.path() + "/");

    // Not re-armed: a second change goes unreported.
    createFile();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(sink->Count(), 1);

    dir.ResumeNotification();
    ASSERT_TRUE(sink->WaitFor(2, createFile));
    dir.EnableNotification(nullptr);
  }
  EXPECT_TRUE(sink->WaitForReferences(1u));  // every reference the watch took is given back
  sink->Release();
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

// What another thread holds at a fork stays held in the child. glibc's allocator frees its own locks in
// the child; a sanitizer's allocator (gcc 12's) does not, so a fork while the polling thread starts up or
// frees a report would leave the child's exit waiting on a lock nobody holds. A fork here therefore waits
// until every other thread of the process sleeps in a futex wait (the polling thread's condition wait),
// where it holds none. Gives up after a few seconds; the fork then goes ahead as it would anyway.
void WaitUntilOtherThreadsSleep() {
  const std::string self = std::to_string(syscall(SYS_gettid));
  for (int attempt = 0; attempt < 5000; ++attempt) {
    bool sleeping = true;
    if (DIR* tasks = opendir("/proc/self/task")) {
      while (const dirent* task = readdir(tasks)) {
        const std::string tid = task->d_name;
        if (tid == "." || tid == ".." || tid == self) continue;
        // The first number there is the system call the thread waits in.
        std::ifstream call("/proc/self/task/" + tid + "/syscall");
        std::string number;
        if (!(call >> number) || number != std::to_string(SYS_futex)) sleeping = false;
      }
      closedir(tasks);
    }
    if (sleeping) return;
    usleep(1000);
  }
}

// A child forked while the polling thread runs never had that thread: its exit, which runs the library's
// exit hooks, neither waits for it nor reports the watches it inherited as left on, also when a thread of
// the child's own runs on, unjoined (it may take over the memory the parent's thread had). The bound only
// ends a hung child.
TEST(PosixNotify, ChildForkedWhileThePollingThreadRunsExits) {
  test::ScratchDir scratch;
  auto* sink = new test::CountingSink;
  posix_dir dir(scratch.path());
  dir.EnableNotification(sink);  // the thread runs from here on
  ASSERT_EQ(dir.GetErrorCode(), 0u);
  for (const bool threadOfItsOwn : {false, true}) {
    SCOPED_TRACE(threadOfItsOwn);
    WaitUntilOtherThreadsSleep();
    const test::ChildOutcome outcome = test::RunInChild(
        [threadOfItsOwn] {
          // Static: still reachable at exit, where no destructor runs for it.
          [[maybe_unused]] static std::thread* running = nullptr;
          if (threadOfItsOwn) {
            running = new std::thread([] {
              for (;;) pause();
            });
          }
          std::exit(0);
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
    // The library's assertion reports; a leak checker may add notes of its own about the parent's threads.
    EXPECT_EQ(outcome.output.find("Assertion failed"), std::string::npos) << outcome.output;
  }
  dir.EnableNotification(nullptr);
  sink->Release();
}

}  // namespace
