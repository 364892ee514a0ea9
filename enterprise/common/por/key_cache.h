#pragma once

// An equality key worked out once and then read by any number of threads at once.

#include <atomic>
#include <cstdint>

#include "enterprise/common/por/equality_key.h"

namespace Por {
namespace Detail {

// The key is published by its state: the hash is stored first, then the state with release order, and a
// reader loads the state with acquire order before the hash, so one that sees a state sees the hash stored
// with it. Readers that find no state yet each work the key out and store the same one. Atomic is
// std::atomic; a test puts one in its place that records the order of the operations.
template <template <class> class Atomic = std::atomic>
class KeyCache {
 public:
  // The kept key, or make()'s, kept from then on.
  template <class Make>
  EqualityKey Get(Make make) const {
    if (const std::uint8_t state = state_.load(std::memory_order_acquire)) {
      return {hash_.load(std::memory_order_relaxed), state == kUnique};
    }
    const EqualityKey key = make();
    hash_.store(key.hash, std::memory_order_relaxed);
    state_.store(key.unique ? kUnique : kKnown, std::memory_order_release);
    return key;
  }

 private:
  static constexpr std::uint8_t kKnown = 1;
  static constexpr std::uint8_t kUnique = 2;

  mutable Atomic<std::uint64_t> hash_{0};
  mutable Atomic<std::uint8_t> state_{0};  // 0 while not worked out
};

}  // namespace Detail
}  // namespace Por
