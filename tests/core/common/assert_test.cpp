#include "core/common/assert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include "support/std_regex.h"
#include <sstream>

#include "core/common/assert_internal.h"
#include "core/common/text.h"
#include "log_sink.h"
#include "support/process.h"

namespace {

// Each test sets the variables it needs; the settings are forgotten before and after, so no test sees
// another's.
class AssertSettings : public testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    unsetenv("TARVESK_SAFE_ASSERT");
    unsetenv("TARVESK_SAFE_ASSERT_LOGFILE");
    unsetenv("TARVESK_SAFE_CLOSE");
    Common::Detail::ResetAssertSettingsForTest();
    Common::Detail::ReloadCloseModeForTest();
  }
  static void Set(const char* mask, const char* logFile = nullptr) {
    setenv("TARVESK_SAFE_ASSERT", mask, 1);
    if (logFile) setenv("TARVESK_SAFE_ASSERT_LOGFILE", logFile, 1);
    Common::Detail::ResetAssertSettingsForTest();
  }
};

constexpr char kMessage[] = "Assertion failed: x == 1, file core/common/sample, line 12";

// Keeps its own stack frame (no inlining, no tail call), so frame counts below are exact.
__attribute__((noinline)) int Fail() {
  int result = Common::SafeAssert("x == 1", "core/common/sample", 12);
  __asm__ __volatile__("" : "+r"(result));
  return result;
}

size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

bool CountFrame(void* argument, uint32_t, const char*) {
  ++*static_cast<size_t*>(argument);
  return true;
}

__attribute__((noinline)) size_t FramesHere() {
  size_t frames = 0;
  BacktraceContext context;
  context.lineCallback = &CountFrame;
  context.argument = &frames;
  EXPECT_TRUE(PrintBacktrace(context));
  return frames;
}

__attribute__((noinline)) std::string FailAndCapture(int& result) {
  testing::internal::CaptureStderr();
  result = Fail();
  return testing::internal::GetCapturedStderr();
}

TEST_F(AssertSettings, DefaultsWriteMessageAndStackAndLogBoth) {
  test::RecordingSink sink;
  test::ScopedLogRegistry registry(sink);
  int result = 0;
  std::string output = FailAndCapture(result);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(output.rfind(std::string(kMessage) + "\n", 0), 0u) << output;
  // The dump leaves out the printer and the dispatcher and starts at SafeAssert: SafeAssert, Fail and
  // FailAndCapture stand where a direct dump from here has the printer and FramesHere.
  EXPECT_EQ(CountLines(output) - 1, FramesHere() + 1);

  ASSERT_EQ(sink.entries.size(), 2u);
  EXPECT_EQ(sink.entries[0].level, 5);
  EXPECT_EQ(sink.entries[0].facility, 0u);
  EXPECT_EQ(sink.entries[0].code, 27u);
  EXPECT_EQ(Common::ToUtf8(sink.entries[0].text.c_str()), kMessage);
  EXPECT_EQ(Common::ToUtf8(sink.entries[1].text.c_str()) + "\n", output.substr(output.find('\n') + 1));
}

TEST_F(AssertSettings, MaskValues) {
  struct Case {
    const char* value;
    int result;
    bool message;
    bool stack;
  } cases[] = {
      {"", 1, true, true},          // defaults
      {"log", 1, true, false},
      {"0x4", 1, true, false},
      {"4", 1, true, false},        // hexadecimal without prefix
      {"0X44", 1, true, true},
      {"log  stack", 1, true, true},
      {"log foo", 0, false, false}, // an unknown word disables the facility
      {"foo log", 0, false, false}, // and later words cannot undo that
      {"0", 0, false, false},
      {"event", 1, false, false},   // only to the log, which has no registry here
      {"break", 1, false, false},   // no debugger attached: no trap
      {"stack", 1, false, false},   // a stack dump needs debug, log or event
  };
  for (const auto& c : cases) {
    Set(c.value);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Fail(), c.result) << c.value;
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output.find(kMessage) != std::string::npos, c.message) << c.value << ": " << output;
    EXPECT_EQ(CountLines(output) > 1, c.stack) << c.value << ": " << output;
  }
}

TEST_F(AssertSettings, EventSendsMessageAndStackToTheLogOnly) {
  test::RecordingSink sink;
  test::ScopedLogRegistry registry(sink);
  Set("event stack");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Fail(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(sink.entries.size(), 2u);
  EXPECT_EQ(Common::ToUtf8(sink.entries[0].text.c_str()), kMessage);
  // Lines joined by newlines; SafeAssert and Fail stand where a direct dump has the printer and FramesHere.
  EXPECT_EQ(CountLines(Common::ToUtf8(sink.entries[1].text.c_str())) + 1, FramesHere());
}

TEST_F(AssertSettings, LogFileChoosesTheOutput) {
  Set("log", "stdout");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Fail();
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string(kMessage) + "\n");
  EXPECT_EQ(err, "");

  test::ScratchDir scratch;
  std::string path = scratch.file("assert.log");
  { std::ofstream(path) << "earlier\n"; }
  Set("0x4", path.c_str());
  Fail();
  Fail();
  Common::Detail::ResetAssertSettingsForTest();  // closes the file
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "earlier\n" + std::string(kMessage) + "\n" + kMessage + "\n");

  // A file that cannot be opened leaves standard error.
  Set("log", "/nonexistent/dir/assert.log");
  testing::internal::CaptureStderr();
  Fail();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kMessage) + "\n");
}

TEST_F(AssertSettings, AbortSettings) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Set("0x20");
  EXPECT_EXIT(Fail(), testing::KilledBySignal(SIGABRT), "^$");
  Set("20");
  EXPECT_EXIT(Fail(), testing::KilledBySignal(SIGABRT), "^$");
  Set("log abort");
  EXPECT_EXIT(Fail(), testing::KilledBySignal(SIGABRT), "Assertion failed: x == 1, file core/common/sample, line 12");
}

// The quiet hook takes the place of every action, even of settings that would abort: the hook sees the
// check, SafeAssert still answers 1, and nothing reaches standard error or the log.
struct SeenCheck {
  std::string expression, file;
  int32_t line = 0;
  int count = 0;
};
SeenCheck seenCheck;

void RecordCheck(const char* expression, const char* file, int32_t line) {
  seenCheck.expression = expression;
  seenCheck.file = file;
  seenCheck.line = line;
  ++seenCheck.count;
}

TEST_F(AssertSettings, QuietHookReplacesEveryAction) {
  test::RecordingSink sink;
  test::ScopedLogRegistry registry(sink);
  for (const char* mask : {"", "log abort", "0"}) {
    Set(mask);
    seenCheck = {};
    SetAssertHook(&RecordCheck);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Fail(), 1) << mask;
    EXPECT_EQ(Fail(), 1) << mask;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << mask;
    SetAssertHook(nullptr);
    EXPECT_EQ(seenCheck.count, 2) << mask;
    EXPECT_EQ(seenCheck.expression, "x == 1");
    EXPECT_EQ(seenCheck.file, "core/common/sample");
    EXPECT_EQ(seenCheck.line, 12);
  }
  EXPECT_TRUE(sink.entries.empty());
  // Removed, the settings act again.
  Set("log");
  testing::internal::CaptureStderr();
  Fail();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(kMessage) + "\n");
}

TEST(PrintBacktrace, LineForms) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"/lib/libx.so(_ZN3Foo3barEv+0x1a) [0x7f00]",
       "/lib/libx.so                   ( Foo::bar()                                + 0x1a  )  [0x7f00]"},
      {"/lib/libx.so(plain_c+0x5) [0x1]",
       "/lib/libx.so                   ( plain_c                                   + 0x5   )  [0x1]"},
      {"./prog(+0x1234) [0x5555]",
       "./prog                         (                                           + 0x1234)  [0x5555]"},
      {"./prog(main) [0x2]", "./prog                         ( main                                              )  [0x2]"},
      {"[0x7f00]", "[0x7f00]                                "},
  };
  for (const auto& c : cases) {
    char line[kBacktraceLineSize];
    FormatBacktraceLine(c.text, line);
    EXPECT_STREQ(line, c.expected) << c.text;
  }
}

TEST(PrintBacktrace, StopsWhenTheCallbackSaysSo) {
  size_t calls = 0;
  BacktraceContext context;
  context.lineCallback = [](void* argument, uint32_t index, const char*) {
    ++*static_cast<size_t*>(argument);
    return index < 1;
  };
  context.argument = &calls;
  EXPECT_TRUE(PrintBacktrace(context));
  EXPECT_EQ(calls, 2u);
}

TEST(IsTracerAttached, NotUnderATracer) { EXPECT_FALSE(IsTracerAttached()); }

class CheckedClose : public AssertSettings {
 protected:
  static int ClosedDescriptor() {
    int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
  }
  static void SetCloseMode(const char* value) {
    setenv("TARVESK_SAFE_CLOSE", value, 1);
    Common::Detail::ReloadCloseModeForTest();
  }
};

TEST_F(CheckedClose, ClosesValidDescriptorsAndStreams) {
  int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(::CheckedClose(fd), 0);
  FILE* stream = std::fopen("/dev/null", "r");
  EXPECT_EQ(CheckedFclose(stream), 0);
}

TEST_F(CheckedClose, InvalidDescriptorByMode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(::CheckedClose(ClosedDescriptor()), testing::KilledBySignal(SIGABRT), "");
  SetCloseMode("abort please");
  EXPECT_EXIT(::CheckedClose(ClosedDescriptor()), testing::KilledBySignal(SIGABRT), "");
  SetCloseMode("break");
  EXPECT_EXIT(::CheckedClose(ClosedDescriptor()), testing::KilledBySignal(SIGTRAP), "");
  SetCloseMode("none");
  errno = 0;
  EXPECT_EQ(::CheckedClose(ClosedDescriptor()), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST_F(CheckedClose, FailingFcloseByMode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto brokenStream = [] {
    FILE* stream = std::fopen("/dev/null", "r");
    ::close(fileno(stream));  // the stream's own close now fails
    return stream;
  };
  EXPECT_EXIT(CheckedFclose(brokenStream()), testing::KilledBySignal(SIGABRT), "");
  SetCloseMode("none");
  EXPECT_EQ(CheckedFclose(brokenStream()), EOF);
}

}  // namespace
