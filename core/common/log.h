#pragma once
// The log dispatcher: errors the library catches and does not pass on, and assertion messages, go to the
// sinks and callbacks registered with it, filtered by level (a larger level is more severe). The library
// registers none itself, so without a host that installs a registry nothing is written.
#include <cstdint>

namespace Common {

class Error;

// Levels as the library uses them.
namespace LogLevel {
inline constexpr int32_t kRequestBuildFailed = 1;
inline constexpr int32_t kTypeCheck = 2;
inline constexpr int32_t kEnumWithoutMatch = 3;
inline constexpr int32_t kDroppedError = 4;
inline constexpr int32_t kAssertion = 5;
}  // namespace LogLevel

void LogError(int32_t level, const Error& error);
void LogText(int32_t level, uint32_t facility, uint32_t code, const char16_t* text);

}  // namespace Common

// Dispatches an 8-bit text (widened byte by byte) like Common::LogText; the assertion facility's text
// output.
void TraceTextHook(int32_t level, uint32_t facility, uint32_t code, const char* text);
