#pragma once
// Internal consistency checks that, by default, report and let the caller go on; and the checked close
// every descriptor and stream of the library goes through.
#include <cstdint>
#include <cstdio>

namespace Common {

// Reports "Assertion failed: <expression>, file <file>, line <line>" as the "TARVESK_SAFE_ASSERT" setting
// chooses (by default: the message and a stack dump on standard error and to the log). Never throws.
// Returns 0 when the facility is disabled or a debugger trap was taken, else 1.
int32_t SafeAssert(const char* expression, const char* file, int32_t line);

}  // namespace Common

// Prints the current stack, one line per frame, through a callback that may stop it by answering false.
struct BacktraceContext {
  uint32_t maxFrames = 32;
  bool (*lineCallback)(void* argument, uint32_t frameIndex, const char* line) = nullptr;
  void* argument = nullptr;
};
bool PrintBacktrace(const BacktraceContext& context);

// True when a debugger (or other tracer) is attached to the process.
bool IsTracerAttached();

// close and fclose of the system library itself. Closing an invalid descriptor is a programming error:
// "TARVESK_SAFE_CLOSE" chooses whether that aborts (default), traps or is only returned.
int32_t CheckedClose(int32_t descriptor);
int32_t CheckedFclose(FILE* stream);
