#pragma once
// How many invalid-enumeration errors (0x9C0008 at level 3) the log receives while `body` runs.
#include <cstddef>
#include <functional>

#include "core/common/log_sink.h"

namespace xidltest {

inline size_t LoggedEnumErrors(const std::function<void()>& body) {
  test::RecordingSink sink(true);
  {
    test::ScopedLogRegistry registry(sink);
    body();
  }
  size_t count = 0;
  for (const test::LogEntry& entry : sink.entries) {
    if (entry.isError && entry.level == 3 && entry.facility == 0x9Cu && entry.code == 8u) ++count;
  }
  return count;
}

}  // namespace xidltest
