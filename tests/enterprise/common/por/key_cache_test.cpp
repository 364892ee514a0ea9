// The key cache of trait holders publishes a key by its state: the hash is stored before the state, with
// release order, and read after the state, loaded with acquire order. An atomic that records what is done
// to it shows the order, which no run on several threads could show reliably.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "enterprise/common/por/key_cache.h"

namespace {

std::vector<std::string>& Log() {
  static std::vector<std::string> log;
  return log;
}

const char* OrderName(std::memory_order order) {
  switch (order) {
    case std::memory_order_relaxed: return "relaxed";
    case std::memory_order_acquire: return "acquire";
    case std::memory_order_release: return "release";
    case std::memory_order_seq_cst: return "seq_cst";
    default: return "other";
  }
}

// The cache's two atomics are told apart by their size: the hash has 8 bytes, the state 1.
template <class T>
class Recorded {
 public:
  constexpr Recorded(T value) : value_(value) {}
  T load(std::memory_order order) const {
    Log().push_back(std::string(Name()) + " load " + OrderName(order));
    return value_.load(order);
  }
  void store(T value, std::memory_order order) {
    Log().push_back(std::string(Name()) + " store " + OrderName(order));
    value_.store(value, order);
  }

 private:
  static const char* Name() { return sizeof(T) == 8 ? "hash" : "state"; }
  std::atomic<T> value_;
};

TEST(PorKeyCache, PublishesTheHashBeforeItsState) {
  const Por::Detail::KeyCache<Recorded> cache;
  int made = 0;
  const auto make = [&made] {
    ++made;
    return Por::Detail::EqualityKey{0x1234, false};
  };
  Log().clear();
  const Por::Detail::EqualityKey first = cache.Get(make);
  EXPECT_EQ(Log(), (std::vector<std::string>{"state load acquire", "hash store relaxed", "state store release"}));
  Log().clear();
  const Por::Detail::EqualityKey again = cache.Get(make);
  EXPECT_EQ(Log(), (std::vector<std::string>{"state load acquire", "hash load relaxed"}));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(first.hash, 0x1234u);
  EXPECT_EQ(again.hash, 0x1234u);
  EXPECT_FALSE(again.unique);

  // A unique key (whose hash means nothing) is kept as unique, and a hash of 0 as a hash.
  for (const bool unique : {true, false}) {
    const Por::Detail::KeyCache<> plain;
    const auto zero = [unique] { return Por::Detail::EqualityKey{0, unique}; };
    EXPECT_EQ(plain.Get(zero).unique, unique);
    const Por::Detail::EqualityKey kept = plain.Get([] { return Por::Detail::EqualityKey{99, false}; });
    EXPECT_EQ(kept.unique, unique);
    EXPECT_EQ(kept.hash, 0u);
  }
}

}  // namespace
