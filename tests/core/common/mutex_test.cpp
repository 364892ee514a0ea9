/*
 * Checks that both recursive locks admit their holder again and keep other threads out, and that
 * thread-local keys report misuse. SemaphoreRecursiveLock counts holds and waiting threads in one
 * number and makes a semaphore only under contention, so the tests follow its state through
 * Waiters and HasSemaphore. Destroy frees that semaphore but leaves the lock usable.
 */
#include "core/common/mutex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "core/common/tls.h"

namespace {

TEST(Mutex, HolderMayLockAgain) {
  Common::Mutex mutex;
  EXPECT_EQ(mutex.Lock(), 0);
  EXPECT_EQ(mutex.Lock(), 0);
  EXPECT_EQ(mutex.Unlock(), 0);
  EXPECT_EQ(mutex.Unlock(), 0);
}

TEST(Mutex, UnlockByNonOwnerAssertsAndReturnsTheFailure) {
  Common::Mutex mutex;
  testing::internal::CaptureStderr();
  int result = mutex.Unlock();
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(result, 0);
  EXPECT_NE(output.find("Assertion failed: ret == 0 && \"Probably unlock from non-owner thread!\", "
                        "file core/common/unix/mutex_unix, line 51"),
            std::string::npos)
      << output;
}

TEST(SemaphoreRecursiveLock, ZeroFilledStorageIsAnUnlockedLock) {
  // Storage filled with zeros must work without a constructor; a plain byte array needs alignas to
  // be placed correctly for the lock.
  alignas(SemaphoreRecursiveLock) unsigned char storage[sizeof(SemaphoreRecursiveLock)];
  std::memset(storage, 0, sizeof storage);
  auto* lock = std::launder(reinterpret_cast<SemaphoreRecursiveLock*>(storage));
  lock->Lock();
  lock->Lock();
  // Recursive holds count as well, so two Lock calls by one thread give 2.
  EXPECT_EQ(lock->Waiters(), 2);
  lock->Unlock();
  lock->Unlock();
  EXPECT_EQ(lock->Waiters(), 0);
  EXPECT_FALSE(lock->HasSemaphore());  // uncontended use never needs one
}

TEST(SemaphoreRecursiveLockConcurrency, SecondThreadWaitsUntilEveryRecursiveLockIsReleased) {
  SemaphoreRecursiveLock lock;
  std::atomic<bool> entered{false};
  lock.Lock();
  lock.Lock();
  // This thread adds one to the two holds. Waiting for a count of 3 and a semaphore makes sure it
  // is contending before the first Unlock, so the check that it hasn't entered means something.
  std::thread other([&] {
    lock.Lock();
    entered = true;
    lock.Unlock();
  });
  while (lock.Waiters() != 3 || !lock.HasSemaphore()) std::this_thread::yield();
  lock.Unlock();
  EXPECT_FALSE(entered.load());  // still held once
  lock.Unlock();
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(lock.Waiters(), 0);
  lock.Destroy();  // what static locks do at unload; frees the semaphore the contention created
  EXPECT_FALSE(lock.HasSemaphore());
}

// Many threads take the lock recursively and change a plain counter under it; ThreadSanitizer sees a race
// if the lock ever lets two owners in.
template <typename Lock>
void Hammer(Lock& lock, int threads, int rounds) {
  long counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        // The second lock on the same object makes every round go through the recursive path.
        Common::ScopedLock<Lock> outer(lock);
        Common::ScopedLock<Lock> inner(lock);
        // Reading and writing are separate steps, so two owners at once could lose an increment
        // and the total would miss threads * rounds, for example 8 * 20000 = 160000.
        long seen = counter;
        counter = seen + 1;
      }
    });
  }
  // Joining first makes the plain read of the counter below free of a race.
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(counter, static_cast<long>(threads) * rounds);
}

TEST(SemaphoreRecursiveLockConcurrency, ManyThreadsExcludeEachOther) {
  SemaphoreRecursiveLock lock;
  Hammer(lock, 8, 20000);
  EXPECT_EQ(lock.Waiters(), 0);
  lock.Destroy();
}

TEST(SemaphoreRecursiveLockConcurrency, StaysUsableAfterDestroy) {
  SemaphoreRecursiveLock lock;
  // Destroy comes before any contention here, so there is no semaphore to free yet.
  lock.Destroy();
  Hammer(lock, 8, 5000);
  lock.Destroy();
  Hammer(lock, 4, 5000);
  // Once torn down, an acquisition that finds nobody else waiting frees the semaphore.
  lock.Lock();
  lock.Unlock();
  EXPECT_FALSE(lock.HasSemaphore());
}

TEST(MutexConcurrency, ManyThreadsExcludeEachOther) {
  Common::Mutex mutex;
  Hammer(mutex, 8, 20000);
}

TEST(Tls, NewKeyReadsNullAndDeletes) {
  uint32_t key = Common::Tls::CreateKey(nullptr);
  ASSERT_NE(key, Common::Tls::OUT_OF_INDEXES);
  EXPECT_EQ(Common::Tls::GetValue(key), nullptr);
  EXPECT_TRUE(Common::Tls::DeleteKey(key));
}

TEST(Tls, NoKeyAssertsAndFailsHarmlessly) {
  testing::internal::CaptureStderr();
  // An invalid key is reported on stderr and the call returns null or false, so the test can go on
  // and read both messages.
  EXPECT_EQ(Common::Tls::GetValue(Common::Tls::OUT_OF_INDEXES), nullptr);
  EXPECT_FALSE(Common::Tls::DeleteKey(Common::Tls::OUT_OF_INDEXES));
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("key != Common::Tls::OUT_OF_INDEXES, file core/common/unix/tls_unix, line 35"),
            std::string::npos);
  EXPECT_NE(output.find("key != Common::Tls::OUT_OF_INDEXES, file core/common/unix/tls_unix, line 29"),
            std::string::npos);
}

}  // namespace
