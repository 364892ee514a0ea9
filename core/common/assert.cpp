/*
 * Reports failed checks and carries out the actions that an environment setting picks. SafeAssert
 * formats the message and passes it to AssertDispatch, which prints, logs, dumps the stack, traps
 * or aborts as the bits of a mask say. Mask and output stream live in one shared settings object,
 * filled under a mutex by the first assertion that needs it and then read without locking. A hook,
 * once set, takes the check before the settings are touched.
 */
#include "core/common/assert.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/common/assert_internal.h"
#include "core/common/mutex.h"

namespace {

// Level, facility and code under which assertion messages reach the log.
constexpr int32_t kAssertLogLevel = 5;
constexpr uint32_t kAssertLogFacility = 0;
constexpr uint32_t kAssertLogCode = 27;
constexpr uint32_t kStackFrames = 32;
// The two frames of the printer and the dispatcher say nothing about the failed check.
constexpr uint32_t kSkippedFrames = 2;

std::atomic<AssertTextOutput> textOutput{nullptr};
std::atomic<AssertHook> hook{nullptr};

// Settings are read once, on the first assertion; a log file they open is closed at unload.
struct AssertSettings {
  Common::Mutex mutex;
  // Set last with release order, so a thread that sees true also sees the mask and the output
  // without taking the mutex.
  std::atomic<bool> read{false};
  uint64_t mask = AssertAction::kDefault;
  FILE* output = nullptr;  // null: standard error
  // Set only for a file that ChooseOutput opened, so Close cannot close the standard streams.
  FILE* ownedFile = nullptr;

  void Close() {
    if (ownedFile) CheckedFclose(ownedFile);
    ownedFile = nullptr;
    output = nullptr;
  }
  // Assertions raised by later static destructors still work: they find the settings read and write to
  // standard error, without touching the mutex that is gone by then.
  ~AssertSettings() {
    Close();
    read.store(true);
  }
};
AssertSettings settings;

void EnsureSettings() {
  if (settings.read.load(std::memory_order_acquire)) return;
  Common::ScopedLock<Common::Mutex> guard(settings.mutex);
  // Another thread may have read the settings while this one waited for the mutex; reading again
  // could open the log file twice.
  if (settings.read.load(std::memory_order_relaxed)) return;
  FILE* output = stderr;
  settings.mask = ReadAssertSettings(output);
  settings.output = output;
  if (output != stdout && output != stderr) settings.ownedFile = output;
  settings.read.store(true, std::memory_order_release);
}

// When the variable is unset or the file cannot be opened, output keeps the caller's value. Append
// mode keeps what earlier runs wrote.
void ChooseOutput(FILE*& output) {
  const char* name = std::getenv("TARVESK_SAFE_ASSERT_LOGFILE");
  if (name == nullptr) return;
  if (std::strcmp(name, "stdout") == 0) {
    output = stdout;
  } else if (std::strcmp(name, "stderr") == 0) {
    output = stderr;
  } else if (FILE* file = std::fopen(name, "a")) {
    output = file;
  }
}

uint64_t WordBit(const std::string& word) {
  static constexpr struct {
    const char* word;
    uint64_t bit;
  } kWords[] = {{"break", AssertAction::kBreak}, {"debug", AssertAction::kDebug}, {"log", AssertAction::kLog},
                {"event", AssertAction::kEvent}, {"msgbox", AssertAction::kMsgBox}, {"abort", AssertAction::kAbort},
                {"stack", AssertAction::kStack}};
  for (const auto& entry : kWords)
    if (word == entry.word) return entry.bit;
  return 0;
}

struct StackLines {
  FILE* output;  // null when the "log" action is off
  std::string* collected;  // null when nothing goes to the log
};

bool OnStackLine(void* argument, uint32_t frameIndex, const char* line) {
  if (frameIndex < kSkippedFrames) return true;
  auto* lines = static_cast<StackLines*>(argument);
  if (lines->output) std::fprintf(lines->output, "%s\n", line);
  if (lines->collected) {
    std::string& text = *lines->collected;
    if (!text.empty()) text += '\n';
    size_t needed = text.size() + std::strlen(line);
    // Capacity grows in steps of 1,024, so that not each line reallocates: 1,500 needed bytes
    // reserve (1 + 1) * 1024 = 2,048.
    if (needed > text.capacity()) text.reserve((needed / 1024 + 1) * 1024);
    text += line;
  }
  return true;
}

}  // namespace

void SetAssertTextOutput(AssertTextOutput output) { textOutput.store(output); }
void SetAssertHook(AssertHook replacement) { hook.store(replacement); }

uint64_t ReadAssertSettings(FILE*& output) {
  const char* value = std::getenv("TARVESK_SAFE_ASSERT");
  if (value == nullptr || *value == '\0') return AssertAction::kDefault;

  const char* digits = value;
  if (std::strstr(value, "0x") || std::strstr(value, "0X")) digits = value + std::min<size_t>(2, std::strlen(value));
  char* end = nullptr;
  long number = std::strtol(digits, &end, 16);
  // The whole text must parse as hexadecimal: "0x24" gives 36, which is kLog | kAbort, while
  // "debug" stops at 'u' and is read as words. "0" also goes on to the words, where it is unknown
  // and disables the facility.
  if (end != digits && *end == '\0' && number != 0) {
    uint64_t mask = static_cast<uint64_t>(number);
    if (mask & AssertAction::kLog) ChooseOutput(output);
    return mask;
  }

  std::string words(value, std::min<size_t>(127, std::strlen(value)));
  uint64_t mask = 0;
  size_t start = 0;
  // The last word sets start to size + 1, which ends the loop.
  while (start <= words.size()) {
    size_t space = words.find(' ', start);
    if (space == std::string::npos) space = words.size();
    std::string word = words.substr(start, space - start);
    start = space + 1;
    if (word.empty()) continue;
    uint64_t bit = WordBit(word);
    if (bit == 0) {
      // One unknown word disables everything, whatever stands around it: "log foo abort" gives
      // kDisabled, and the check below keeps "abort" from changing that.
      mask = AssertAction::kDisabled;
      continue;
    }
    if (mask == AssertAction::kDisabled) continue;
    mask |= bit;
    if (bit == AssertAction::kLog) ChooseOutput(output);
  }
  return mask;
}

// Kept out of line so that it has a stack frame of its own, which kSkippedFrames counts on.
__attribute__((noinline)) int32_t AssertDispatch(const char* expression, const char* file, int32_t line,
                                                 const char* message) {
  if (AssertHook quiet = hook.load(std::memory_order_acquire)) {
    quiet(expression, file, line);
    return 1;
  }
  EnsureSettings();
  const uint64_t mask = settings.mask;
  // Must come before the bit tests: kDisabled has every bit set and would otherwise trap or abort.
  if (mask == AssertAction::kDisabled) return 0;
  FILE* output = settings.output ? settings.output : stderr;
  const bool log = mask & AssertAction::kLog;
  const bool event = mask & AssertAction::kEvent;
  const bool stack = mask & AssertAction::kStack;
  const bool debug = mask & AssertAction::kDebug;
  AssertTextOutput sink = textOutput.load();

  if (message) {
    if (log) std::fprintf(output, "%s\n", message);
    if (event && sink) sink(kAssertLogLevel, kAssertLogFacility, kAssertLogCode, message);
  }
  if (stack && (debug || log || event)) {
    std::string collected;
    // With only "debug" beside "stack", both pointers are null and the lines are dropped.
    StackLines lines{log ? output : nullptr, event && sink ? &collected : nullptr};
    BacktraceContext context;
    context.maxFrames = kStackFrames;
    context.lineCallback = &OnStackLine;
    context.argument = &lines;
    PrintBacktrace(context);
    if (event && sink) sink(kAssertLogLevel, kAssertLogFacility, kAssertLogCode, collected.c_str());
  }
  // Flushed before the trap or the abort below, since abort need not write out buffered text.
  if (log) std::fflush(output);

  if ((mask & AssertAction::kBreak) || ((mask & AssertAction::kMsgBox) && expression)) {
    // Without a tracer the trap would kill the process, so the break is skipped and control goes
    // on to the abort test.
    if (IsTracerAttached()) {
      BreakpointTrap();
      return 0;
    }
  }
  if (mask & AssertAction::kAbort) std::abort();
  return 1;
}

namespace Common {

int32_t SafeAssert(const char* expression, const char* file, int32_t line) {
  // A hook takes the check alone and never sees the message: formatting one would cost a fuzz target more
  // than the parser spends on the input that failed the check.
  if (AssertHook quiet = hook.load(std::memory_order_acquire)) {
    quiet(expression, file, line);
    return 1;
  }
  char buffer[540];
  // Longer messages are cut to 539 characters. If formatting fails, the null message skips only
  // the message; the other actions still run.
  int n = std::snprintf(buffer, sizeof buffer, "Assertion failed: %s, file %s, line %d", expression, file, line);
  return AssertDispatch(expression, file, line, n < 0 ? nullptr : buffer);
}

namespace Detail {

void ResetAssertSettingsForTest() {
  ScopedLock<Mutex> guard(settings.mutex);
  settings.Close();
  settings.mask = AssertAction::kDefault;
  settings.read.store(false);
}

}  // namespace Detail

}  // namespace Common
