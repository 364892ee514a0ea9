// Milliseconds of the file layer to and from the system's time records.
#include "core/file/unix/posix_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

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

}  // namespace
