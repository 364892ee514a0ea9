#pragma once
// Pieces of the assertion facility that other parts of the library and its tests reach; not exported.
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Where assertion messages go when the "event" action is set; installed at load by the log dispatcher.
using AssertTextOutput = void (*)(int32_t level, uint32_t facility, uint32_t code, const char* text);
void SetAssertTextOutput(AssertTextOutput output);

// Replaces the actions of the settings for programs that fail checks by the million on purpose (the fuzz
// targets): every failed check goes to the hook alone, nothing is printed, logged or dumped, and SafeAssert
// still answers 1, so the callers go on as after a reported check. Null removes it.
using AssertHook = void (*)(const char* expression, const char* file, int32_t line);
void SetAssertHook(AssertHook hook);

// The assertion action mask and its bits.
namespace AssertAction {
inline constexpr uint64_t kBreak = 1, kDebug = 2, kLog = 4, kEvent = 8, kMsgBox = 16, kAbort = 32, kStack = 64;
inline constexpr uint64_t kDefault = kDebug | kLog | kEvent | kStack;
inline constexpr uint64_t kDisabled = ~uint64_t{0};
}  // namespace AssertAction

// Reads "TARVESK_SAFE_ASSERT" and "TARVESK_SAFE_ASSERT_LOGFILE"; returns the mask and sets the output (a
// file it opens is the caller's to close).
uint64_t ReadAssertSettings(FILE*& output);

// One line of a stack dump from a text of backtrace_symbols, "module(symbol+offset) [address]", with the
// symbol demangled; at most 4,095 characters.
inline constexpr size_t kBacktraceLineSize = 4096;
void FormatBacktraceLine(const char* text, char (&line)[kBacktraceLineSize]);

// Stops in an attached debugger; without one the process gets SIGTRAP.
inline void BreakpointTrap() { __asm__ __volatile__("int3"); }

// Runs the actions of the current settings for one failed check.
int32_t AssertDispatch(const char* expression, const char* file, int32_t line, const char* message);

namespace Common::Detail {
// For tests that change the environment: forget the assertion settings (closing a log file they opened),
// so the next assertion reads them again.
void ResetAssertSettingsForTest();
// For tests: read "TARVESK_SAFE_CLOSE" again.
void ReloadCloseModeForTest();
}  // namespace Common::Detail
