// Linked into every fuzz target: malformed input fails internal checks on purpose, and reporting each one
// (message, stack dump, log entry) would cost far more than the parser it interrupts. The checks still
// count as failed for their callers; the hook only keeps their number.
#include <atomic>
#include <cstdint>

#include "core/common/assert_internal.h"

namespace {

std::atomic<uint64_t> failedChecks{0};

void CountFailedCheck(const char*, const char*, int32_t) { failedChecks.fetch_add(1, std::memory_order_relaxed); }

[[maybe_unused]] const bool quietAssertions = (SetAssertHook(&CountFailedCheck), true);

}  // namespace
