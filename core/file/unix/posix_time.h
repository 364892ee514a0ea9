#pragma once
// Times of the file layer are signed milliseconds since 1970-01-01 00:00 UTC; the system takes and gives
// whole seconds and a fraction that is never negative. The seconds therefore round down, not toward zero:
// -1500 ms is -2 s + 500 ms. Truncation would give -1 s - 500 ms, which utimes and futimens refuse, so a
// time before 1970 with a fraction of a second could not be set at all.
#include <sys/time.h>
#include <time.h>

#include <cstdint>
#include <limits>

// Whole seconds (rounded down) and the milliseconds after them, 0 to 999.
struct posix_time_split {
  int64_t seconds;
  int64_t milliseconds;
};

inline posix_time_split SplitMilliseconds(int64_t ms) {
  posix_time_split split{ms / 1000, ms % 1000};
  if (split.milliseconds < 0) {
    split.seconds -= 1;
    split.milliseconds += 1000;
  }
  return split;
}

inline struct timespec TimespecFromMilliseconds(int64_t ms) {
  const posix_time_split split = SplitMilliseconds(ms);
  return {static_cast<time_t>(split.seconds), static_cast<long>(split.milliseconds * 1000000)};
}

inline struct timeval TimevalFromMilliseconds(int64_t ms) {
  const posix_time_split split = SplitMilliseconds(ms);
  return {static_cast<time_t>(split.seconds), static_cast<suseconds_t>(split.milliseconds * 1000)};
}

// The system's time in milliseconds, rounded down as well (tv_nsec is never negative). A file system may hold
// seconds beyond what 64-bit milliseconds reach (tmpfs takes any 64-bit second): such a time saturates to the
// nearest end of the range rather than wrapping into an unrelated one.
inline int64_t MillisecondsFromTimespec(const struct timespec& time) {
  const __int128 ms = static_cast<__int128>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
  if (ms > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (ms < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(ms);
}
