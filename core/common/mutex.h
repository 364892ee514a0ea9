#pragma once
// Locks for the library's process-wide state.
#include <atomic>
#include <cstdint>
#include <pthread.h>
#include <semaphore.h>

#include <type_traits>

namespace Common {

// A recursive POSIX mutex. It is constant-initialised, so a static instance is usable before any
// constructor of the library has run and construction cannot fail.
class Mutex {
 public:
  constexpr Mutex() : mutex_(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP) {}
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Returns the result of pthread_mutex_lock, unexamined.
  int Lock();
  // Returns the result of pthread_mutex_unlock; a failure (typically an unlock by a thread that does not
  // hold the mutex) is reported as an assertion.
  int Unlock();

 private:
  pthread_mutex_t mutex_;
};

// Holds a lock (Mutex or SemaphoreRecursiveLock) for the lifetime of a scope.
template <typename LockType>
class ScopedLock {
 public:
  explicit ScopedLock(LockType& lock) : lock_(lock) { lock_.Lock(); }
  ~ScopedLock() { lock_.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  LockType& lock_;
};

}  // namespace Common

// A recursive lock whose all-zero state is the unlocked state, so a static one works before any
// constructor has run: lazily created singletons are made under it. An uncontended Lock/Unlock pair is two
// atomic additions; a semaphore is created only on the first contention.
class SemaphoreRecursiveLock {
 public:
  void Lock();
  // Only by the owner.
  void Unlock();
  // Frees the semaphore, and from then on frees it after every acquisition that finds nobody else waiting.
  // The lock stays usable afterwards. Run at unload for static locks.
  void Destroy();

  // Lock calls not yet matched by Unlock, over all threads; exposed for tests.
  int64_t Waiters() const { return waiters_.load(); }
  bool HasSemaphore() const { return semaphore_.load() != nullptr; }

 private:
  sem_t* GetSemaphore(bool wait);
  void TryDestroySemaphore();

  std::atomic<int64_t> waiters_{0};
  uint64_t depth_ = 0;  // written only by the owner
  std::atomic<pthread_t> owner_{0};
  std::atomic<sem_t*> semaphore_{nullptr};
  std::atomic<bool> teardown_{false};
};

// Never destroyed, so static locks stay usable while other static objects are torn down.
static_assert(std::is_trivially_destructible_v<SemaphoreRecursiveLock>);
