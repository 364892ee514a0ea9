// Milliseconds of the file layer to and from the system's time records.
#include "core/file/unix/posix_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "core/file/file_test_support.h"

namespace {

TEST(PosixTime, SecondsRoundDownAndTheFractionIsNeverNegative) {
  for (const filetest::time_split& time : filetest::kTimeSplits) {
    SCOPED_TRACE(time.ms);
    const struct timespec spec = TimespecFromMilliseconds(time.ms);
    EXPECT_EQ(spec.tv_sec, time.seconds);
    EXPECT_EQ(spec.tv_nsec, time.nanoseconds);
    const struct timeval value = TimevalFromMilliseconds(time.ms);
    EXPECT_EQ(value.tv_sec, time.seconds);
    EXPECT_EQ(value.tv_usec, time.nanoseconds / 1000);
    EXPECT_EQ(MillisecondsFromTimespec(spec), time.ms);
  }
}

TEST(PosixTime, ExtremesStayInRange) {
  const int64_t extremes[] = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  for (const int64_t ms : extremes) {
    SCOPED_TRACE(ms);
    const posix_time_split split = SplitMilliseconds(ms);
    EXPECT_GE(split.milliseconds, 0);
    EXPECT_LT(split.milliseconds, 1000);
    EXPECT_TRUE(static_cast<__int128>(split.seconds) * 1000 + split.milliseconds == ms);
  }
  // A fraction below a millisecond is dropped toward the earlier millisecond.
  EXPECT_EQ(MillisecondsFromTimespec({-2, 999999500}), -1001);
}

// Seconds that 64-bit milliseconds cannot hold saturate to the nearest end instead of wrapping.
TEST(PosixTime, TimesBeyondTheMillisecondRangeSaturate) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const struct {
    struct timespec time;
    int64_t ms;
  } cases[] = {
      {{kMax / 1000, 807999999}, kMax},             // the last representable millisecond
      {{kMax / 1000, 808000000}, kMax},             // one past it
      {{kMax / 1000 + 1, 0}, kMax},
      {{9300000000000000, 0}, kMax},                // 9.3e15 s: wrapped to a negative time
      {{int64_t{1} << 62, 0}, kMax},                // 2^62 s: wrapped to exactly 0, "no time"
      {{kMax, 999999999}, kMax},
      {{kMin / 1000 - 1, 192000000}, kMin},         // the first representable millisecond
      {{kMin / 1000 - 1, 191999999}, kMin},         // one before it
      {{-9300000000000000, 0}, kMin},
      {{-(int64_t{1} << 62), 0}, kMin},
      {{kMin, 0}, kMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.time.tv_sec) + " s " + std::to_string(c.time.tv_nsec) + " ns");
    EXPECT_EQ(MillisecondsFromTimespec(c.time), c.ms);
  }
}

}  // namespace
