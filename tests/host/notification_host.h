#pragma once
// The host's notification sink, for tests: counts reports and remembers the last directory it was handed.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/common/text.h"
#include "core/include/file/dir.h"

namespace test {

class CountingSink : public notification_sink {
 public:
  void Notify(i_dir* changed) override {
    const char16_t* path = changed->GetFullPath();
    if (onNotify) onNotify(changed);
    std::lock_guard<std::mutex> lock(mutex_);
    lastPath_ = path ? Common::ToUtf8(path) : "";
    ++count_;
    changedCondition_.notify_all();
  }
  // Waits until `count` reports came in, redoing `change` every second meanwhile (the thread's first look
  // must have happened before a change for it to count); false after `limit`.
  bool WaitFor(int count, const std::function<void()>& change, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex_);
    while (count_ < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      lock.unlock();
      if (change) change();
      lock.lock();
      changedCondition_.wait_for(lock, std::chrono::seconds(1), [&] { return count_ >= count; });
    }
    return true;
  }
  // A report already under way when the watch was turned off still holds its references until it returns.
  bool WaitForReferences(unsigned count, std::chrono::seconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (GetReferenceCount() != count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }
  std::string LastPath() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastPath_;
  }

  std::function<void(i_dir*)> onNotify;  // set before the watch starts

 private:
  std::string lastPath_;
  std::mutex mutex_;
  std::condition_variable changedCondition_;
  int count_ = 0;
};

}  // namespace test
