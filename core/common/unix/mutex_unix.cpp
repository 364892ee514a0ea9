#include "core/common/mutex.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "core/common/assert.h"

namespace Common {

Mutex::~Mutex() { pthread_mutex_destroy(&mutex_); }

int Mutex::Lock() { return pthread_mutex_lock(&mutex_); }

int Mutex::Unlock() {
  int ret = pthread_mutex_unlock(&mutex_);
  if (ret != 0) SafeAssert("ret == 0 && \"Probably unlock from non-owner thread!\"", "core/common/unix/mutex_unix", 51);
  return ret;
}

// Nothing locks it; it exists for the same lifetime as the other static mutexes.
static Mutex unusedStaticMutex;

}  // namespace Common

namespace {

// Marks the semaphore slot while the owner decides whether to free it.
sem_t* const kTearingDown = reinterpret_cast<sem_t*>(~uintptr_t{0});

void FreeSemaphore(sem_t* semaphore) {
  sem_destroy(semaphore);
  std::free(semaphore);
}

}  // namespace

sem_t* SemaphoreRecursiveLock::GetSemaphore(bool wait) {
  for (;;) {
    sem_t* current = semaphore_.load();
    while (current == kTearingDown && wait) current = semaphore_.load();
    if (current != nullptr) return current;

    auto* created = static_cast<sem_t*>(std::malloc(sizeof(sem_t)));
    if (created == nullptr) throw std::bad_alloc();
    sem_init(created, 0, 0);
    sem_t* expected = nullptr;
    if (semaphore_.compare_exchange_strong(expected, created)) return created;
    FreeSemaphore(created);
    // Lost the race. If the owner was tearing the semaphore down it may have freed it, leaving null:
    // start over rather than hand back a semaphore that is gone.
    if (expected != kTearingDown || !wait) return expected;
  }
}

void SemaphoreRecursiveLock::TryDestroySemaphore() {
  sem_t* old = semaphore_.exchange(kTearingDown);
  if (static_cast<int64_t>(depth_) < waiters_.load()) {
    // Someone has counted itself in and may be waiting on the semaphore.
    semaphore_.store(old);
    return;
  }
  semaphore_.store(nullptr);
  if (old != nullptr && old != kTearingDown) FreeSemaphore(old);
}

void SemaphoreRecursiveLock::Lock() {
  pthread_t self = pthread_self();
  if (waiters_.fetch_add(1) == 0) {
    depth_ = 1;
    owner_.exchange(self);
  } else if (pthread_equal(owner_.load(), self)) {
    ++depth_;
  } else {
    sem_t* semaphore = GetSemaphore(true);
    while (sem_wait(semaphore) != 0) {
      // Interrupted by a signal: wait again.
    }
    depth_ = 1;
    owner_.exchange(self);
  }
  if (teardown_.load()) TryDestroySemaphore();
}

void SemaphoreRecursiveLock::Unlock() {
  if (--depth_ > 0) {
    waiters_.fetch_sub(1);
    return;
  }
  owner_.exchange(0);
  if (waiters_.fetch_sub(1) - 1 > 0) sem_post(GetSemaphore(false));
}

void SemaphoreRecursiveLock::Destroy() {
  Lock();
  teardown_.store(true);
  TryDestroySemaphore();
  Unlock();
}
