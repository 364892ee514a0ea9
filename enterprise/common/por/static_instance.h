#pragma once

#include <atomic>
#include <memory>

#include "core/common/noncopyable.h"
#include "enterprise/common/por/unit.h"

namespace Por {
namespace Util {

// A process-wide object made on first use and published without a lock (the default units of the
// constructible classes). Several threads may run the make function at once; the first compare-and-swap
// publishes its object and every other thread destroys its own. A published object is never replaced and
// is destroyed with the static instance. T has a virtual destructor.
template <class T = Construction::Unit>
class StaticInstance : private Common::NonCopyable {
 public:
  using MakeFunction = std::unique_ptr<T> (*)();

  explicit constexpr StaticInstance(MakeFunction make) noexcept : make_(make) {}
  virtual ~StaticInstance() { delete instance_.exchange(nullptr, std::memory_order_acq_rel); }

  // The published object. A make function that returns null publishes nothing; the next call makes again.
  T* Get() {
    for (;;) {
      if (T* published = instance_.load(std::memory_order_acquire)) return published;
      std::unique_ptr<T> made = make_();
      if (!made) return nullptr;
      T* expected = nullptr;
      if (instance_.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel,
                                            std::memory_order_acquire)) {
        return made.release();
      }
      // Another thread published first: ours is destroyed with `made` and the loop returns theirs.
    }
  }

 private:
  MakeFunction make_;
  std::atomic<T*> instance_{nullptr};
};

}  // namespace Util
}  // namespace Por
