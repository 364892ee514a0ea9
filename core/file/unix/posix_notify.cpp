// The watch ring and its polling thread.
#include "core/file/unix/posix_notify.h"

#include <pthread.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/common/assert.h"
#include "core/common/messages.h"
#include "core/file/unix/posix_time.h"

struct posix_watch {
  std::string path;  // the watched directory's path: the record may outlive the directory during a report
  notification_sink* sink = nullptr;  // one reference held
  int64_t seenSeconds = 0;
  int64_t seenNanoseconds = -1;  // -1: not looked at yet; -2: could not be stat'ed
  bool active = false;
  uint32_t references = 1;
  posix_watch* next = nullptr;
  posix_watch* previous = nullptr;
};

namespace {

constexpr const char kSource[] = "core/file/unix/posixsp";

// Plain, statically initialised: usable before and after every constructor and destructor of the library.
// Held for bookkeeping and a sink's AddRef only, never across a call that can wait on a file system, nor
// across any code of the host: every fork of the host waits for it, and a sink's code may take it. A sink
// the state lets go is released once the mutex is let go (its last Release runs the host's destructor).
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_initialWake = PTHREAD_COND_INITIALIZER;
// The condition the thread waits on. A forked child gets a new one before it starts a thread (see
// ForgetThreadInChild): the parent's thread may have been waiting on the inherited one.
pthread_cond_t* g_wake = &g_initialWake;
bool g_wakeInherited = false;  // set in a forked child whose parent had a thread
bool g_stop = false;
bool g_threadStarted = false;
pthread_t g_thread;
uint32_t g_count = 0;             // NotificationCount
posix_watch* g_current = nullptr;  // CurrentNotification
// The record whose directory the thread stats without the mutex. It stays allocated until that look is
// done: when its last holder lets it go meanwhile, it is only taken out of the ring, its sink let go (the
// holder releases it) and `g_lookedAtDropped` set, and the thread (or a forked child, which has no thread)
// frees it.
posix_watch* g_lookedAt = nullptr;
bool g_lookedAtDropped = false;

void Activate(posix_watch* watch) {
  if (watch->active) return;
  watch->active = true;
  ++g_count;
  if (!g_current) {
    watch->next = watch->previous = watch;
    g_current = watch;
    if (g_threadStarted) pthread_cond_signal(g_wake);
    return;
  }
  watch->previous = g_current;
  watch->next = g_current->next;
  g_current->next->previous = watch;
  g_current->next = watch;
}

void Deactivate(posix_watch* watch) {
  watch->active = false;
  --g_count;
  if (watch->next == watch) {
    g_current = nullptr;
  } else {
    if (g_current == watch) g_current = watch->previous;
    watch->previous->next = watch->next;
    watch->next->previous = watch->previous;
  }
  watch->next = watch->previous = nullptr;
}

// Under the mutex: drops one holder; the last one frees the record, or leaves it to the look under way.
// Returns the sink the record let go (or null), for the caller to release after unlocking.
[[nodiscard]] notification_sink* ReleaseWatch(posix_watch* watch) {
  if (--watch->references != 0) return nullptr;
  if (watch->active) Deactivate(watch);
  notification_sink* const sink = std::exchange(watch->sink, nullptr);
  if (watch == g_lookedAt) {
    g_lookedAtDropped = true;
    return sink;
  }
  delete watch;
  return sink;
}

// Unlocks the mutex, then releases `sink` (if any), which the state let go under it.
void UnlockAndRelease(notification_sink* sink) {
  pthread_mutex_unlock(&g_mutex);
  if (sink) sink->Release();
}

// The directory the sink is handed: same path, sharing the reported record, so that the sink can re-arm
// it through this directory; destroying it gives its reference back.
class reported_dir : public posix_dir {
 public:
  reported_dir(const std::string& path, posix_watch* watch) : posix_dir(path), watch_(watch) {}
  ~reported_dir() override {
    if (watch_) EnableNotification(nullptr);
  }
  void EnableNotification(notification_sink* sink) override { PosixEnableNotification(*this, watch_, sink); }
  void ResumeNotification() override { PosixResumeNotification(watch_); }

 private:
  posix_watch* watch_;
};

// The directory a report hands the sink, or null where memory is short (its path is copied too).
reported_dir* NewReportedDirectory(posix_watch* watch) {
  try {
    return new reported_dir(watch->path, watch);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Locked on entry and on return; unlocked around the sink's code (its Notify and any last Release).
// `directory` is the watch's (NewReportedDirectory): destroying it gives back the reference taken here.
void Report(posix_watch* watch, reported_dir* directory) {
  Deactivate(watch);
  ++watch->references;
  notification_sink* sink = watch->sink;
  if (sink) sink->AddRef();
  pthread_mutex_unlock(&g_mutex);
  if (sink) {
    sink->Notify(directory);
    sink->Release();
  }
  delete directory;
  pthread_mutex_lock(&g_mutex);
}

void WaitUntil(uint64_t deadlineMs) {
  const struct timespec deadline = TimespecFromMilliseconds(static_cast<int64_t>(deadlineMs));
  pthread_cond_timedwait(g_wake, &g_mutex, &deadline);
}

uint64_t NowMs() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_usec) / 1000;
}

void* PollingThread(void*) {
  pthread_mutex_lock(&g_mutex);
  while (!g_stop) {
    if (!g_current) {
      pthread_cond_wait(g_wake, &g_mutex);
      continue;
    }
    posix_watch* watch = g_current;
    g_current = watch->previous;
    // The stat runs without the mutex: on a hung mount it takes as long as the mount hangs. The path is
    // set before the record is first activated and never changes; g_lookedAt keeps the record allocated.
    g_lookedAt = watch;
    pthread_mutex_unlock(&g_mutex);
    struct stat status;
    int64_t seconds = 0, nanoseconds = -2;
    if (stat(watch->path.c_str(), &status) == 0) {
      seconds = status.st_mtim.tv_sec;
      nanoseconds = status.st_mtim.tv_nsec;
    }
    pthread_mutex_lock(&g_mutex);
    g_lookedAt = nullptr;
    if (g_lookedAtDropped) {
      // Turned off while it was looked at: neither compared nor reported.
      g_lookedAtDropped = false;
      delete watch;
      continue;
    }
    // Stopped meanwhile (the signal came while the thread was not waiting): what the stat saw is not reported.
    if (g_stop) break;
    // Still held, so still active: only the thread's own report takes a held record out of the ring.
    if (seconds != watch->seenSeconds || nanoseconds != watch->seenNanoseconds) {
      const bool firstLook = watch->seenSeconds == 0 && watch->seenNanoseconds == -1;
      // The directory to hand over is made first: where memory is short nothing changes, and the next look
      // sees the change again.
      reported_dir* directory = firstLook ? nullptr : NewReportedDirectory(watch);
      if (firstLook || directory) {
        watch->seenSeconds = seconds;
        watch->seenNanoseconds = nanoseconds;
      }
      if (directory) {
        Report(watch, directory);
        if (g_stop) break;
        if (!g_current) continue;
      }
    }
    WaitUntil(NowMs() + NotificationIntervalMs(g_count));
  }
  pthread_mutex_unlock(&g_mutex);
  return nullptr;
}

// Every directory must have turned notification off by now; the thread is stopped all the same. A stat in
// progress on a hung mount holds up the join, and so the unload, as long as it hangs: the thread's code must
// stay loaded until it returns.
void StopPollingThread() {
  pthread_mutex_lock(&g_mutex);
  if (!g_threadStarted) {
    pthread_mutex_unlock(&g_mutex);
    return;
  }
  if (g_current) Common::SafeAssert("CurrentNotification == 0", kSource, 1980);
  if (g_count) Common::SafeAssert("NotificationCount == 0", kSource, 1981);
  g_stop = true;
  g_threadStarted = false;
  const pthread_t thread = g_thread;
  pthread_cond_signal(g_wake);
  pthread_mutex_unlock(&g_mutex);
  const int res = pthread_join(thread, nullptr);
  if (res != 0) Common::SafeAssert("!res", kSource, 1990);
}

// A fork copies the state but not the thread: the child has no polling thread to stop or join at its exit.
// The mutex is held across the fork, so that the child's copy of the state is whole and its mutex is held by
// no thread it lacks; the thread holds it only between its looks and reports, never across its stat, and no
// sink's code runs under it, so the fork waits for no file system and no host code. The child then has no
// thread, like a process that never watched.
// What it inherits: every watch that was in the ring stays there, the one being stat'ed at the fork too
// (freed instead when it was turned off during that stat); the child's first EnableNotification with a sink
// or ResumeNotification, of an inherited watch or a new one, starts a thread of its own that looks at them
// all. A watch being reported at the fork is out of the ring, as after its report, until the child re-arms
// it; what the parent's thread held for that report (its temporary directory, a reference on the record and
// one on the sink) is never given back in the child, so that record is not freed there. Likewise a sink that
// another thread had let go but not yet released at the fork stays held in the child.
// The parent's thread may have been waiting on the condition variable, whose state then counts a waiter the
// child lacks: the child's own thread waits on a new one (StartPollingThread).
void LockForFork() { pthread_mutex_lock(&g_mutex); }
void UnlockAfterFork() { pthread_mutex_unlock(&g_mutex); }
void ForgetThreadInChild() {
  if (g_threadStarted) g_wakeInherited = true;
  g_threadStarted = false;
  if (g_lookedAtDropped) delete g_lookedAt;
  g_lookedAt = nullptr;
  g_lookedAtDropped = false;
  pthread_mutex_unlock(&g_mutex);
}

// Under the mutex: a condition variable no thread of another process waited on.
bool FreshWake() {
  if (!g_wakeInherited) return true;
  auto* fresh = new (std::nothrow) pthread_cond_t;
  if (!fresh || pthread_cond_init(fresh, nullptr) != 0) {
    delete fresh;
    return false;
  }
  // Only its memory is given back: pthread_cond_destroy would wait for the waiter of another process.
  if (g_wake != &g_initialWake) delete g_wake;
  g_wake = fresh;
  g_wakeInherited = false;
  return true;
}

// Under the mutex.
bool StartPollingThread() {
  if (g_threadStarted) return true;
  static bool forkHandlersRegistered = false;
  if (!forkHandlersRegistered) {
    forkHandlersRegistered = pthread_atfork(LockForFork, UnlockAfterFork, ForgetThreadInChild) == 0;
    if (!forkHandlersRegistered) return false;
  }
  if (!FreshWake() || pthread_create(&g_thread, nullptr, PollingThread, nullptr) != 0) return false;
  g_threadStarted = true;
  static bool hookRegistered = false;
  if (!hookRegistered) hookRegistered = std::atexit(StopPollingThread) == 0;
  return true;
}

}  // namespace

uint32_t NotificationIntervalMs(uint32_t count) {
  const uint32_t interval = count ? 1000 / count : 1000;
  return interval < 100 ? 100 : interval;
}

void PosixEnableNotification(posix_dir& directory, posix_watch*& watch, notification_sink* sink) {
  // A new record is made, its path copied, before the lock: where memory is short the error is stored and
  // nothing changes. (Only the directory's own calls change its record pointer.)
  std::unique_ptr<posix_watch> created;
  if (sink && !watch) {
    try {
      created = std::make_unique<posix_watch>();
      created->path = directory.GetPath();
    } catch (const std::bad_alloc&) {
      directory.SetError(kFileErrorNoMemory, Common::Msg::FILE_NO_MEMORY,
                         FileSite(kSource, "EnableNotification", __LINE__));
      return;
    }
  }
  notification_sink* released = nullptr;
  pthread_mutex_lock(&g_mutex);
  if (sink) {
    // Also for a record the directory has: a forked child inherits records but no thread.
    if (!StartPollingThread()) {
      pthread_mutex_unlock(&g_mutex);
      directory.SetError(kFileErrorOpen, Common::Msg::FILE_OPEN_ERROR,
                         FileSite(kSource, "EnableNotification", __LINE__));
      return;
    }
    if (created) watch = created.release();
    // The new reference first (the old one is given back after unlocking): the same sink passed again may be
    // held by nothing but this watch.
    sink->AddRef();
    released = std::exchange(watch->sink, sink);
    Activate(watch);
  } else if (watch) {
    released = ReleaseWatch(watch);
    watch = nullptr;
  }
  // Before unlocking: once the watch is live, its report may hand the directory to a sink on the thread.
  directory.ClearError();
  UnlockAndRelease(released);
}

void PosixResumeNotification(posix_watch* watch) {
  pthread_mutex_lock(&g_mutex);
  if (watch) {
    // A forked child inherits the record but no thread. Where none can be started the record waits in the
    // ring, looked at once a later EnableNotification starts one (which reports its failure).
    StartPollingThread();
    Activate(watch);
  }
  pthread_mutex_unlock(&g_mutex);
}
