/*
 * Checks how log entries reach sinks and callback records: what is dropped without a registry,
 * what the level threshold filters, and which callback of a record gets an entry. Each test
 * creates its sinks before the ScopedLogRegistry. Locals are destroyed in reverse order, so the
 * registry is removed while the sinks it was given still exist.
 */
#include "core/common/log.h"

#include <gtest/gtest.h>

#include "core/common/error.h"
#include "core/common/text.h"
#include "log_sink.h"

namespace {

const Common::SourceLocation kHere{0x1234, "tests/core/common/log_test", "Test", 7};

TEST(LogDispatch, WithoutRegistryNothingHappens) {
  Common::LogError(5, Common::Error(0x9C0008, u"dropped", kHere));
  Common::LogText(5, 0, 27, u"dropped");
  // This sink takes every level, so filtering can't be the reason that it stays empty.
  test::RecordingSink sink(true);
  test::ScopedLogRegistry registry(sink);
  EXPECT_TRUE(sink.entries.empty());  // nothing was kept for a later registry
}

TEST(LogDispatch, SinksFilterByThresholdUnlessTheyWantEveryLevel) {
  test::RecordingSink filtered, everything(true);
  test::ScopedLogRegistry registry(filtered);
  Common::Log::AddSink(everything);
  Common::LogText(1, 0x9C, 1, u"one");
  // An entry exactly at the threshold passes, so the filtered sink gets two of the three entries
  // and the other sink gets all.
  Common::LogText(Common::Log::kThreshold, 0x9C, 2, u"two");
  Common::LogError(4, Common::Error(0x9C0008, u"four", kHere));

  ASSERT_EQ(filtered.entries.size(), 2u);
  EXPECT_EQ(filtered.entries[0].text, u"two");
  EXPECT_TRUE(filtered.entries[1].isError);
  EXPECT_EQ(filtered.entries[1].level, 4);
  ASSERT_EQ(everything.entries.size(), 3u);
  EXPECT_EQ(everything.entries[0].text, u"one");
}

// What each callback record receives, per kind of entry.
std::vector<std::string> calls;
void ErrorWithSource(const void*, int32_t level, const Common::Error& e) { calls.push_back("errorWithSource"); }
void ErrorOnly(int32_t, const Common::Error&) { calls.push_back("error"); }
void TextWithSource(const void*, int32_t level, uint32_t facility, uint32_t code, const char16_t* text) {
  calls.push_back("textWithSource " + std::to_string(level) + " " + std::to_string(facility) + " " +
                  std::to_string(code) + " " + Common::ToUtf8(text));
}
void TextOnly(int32_t level, uint32_t facility, uint32_t code, const char16_t* text) {
  calls.push_back("text " + std::to_string(facility) + " " + std::to_string(code) + " " + Common::ToUtf8(text));
}

TEST(LogDispatch, CallbackRecordsTakeTheFirstFittingCallback) {
  test::RecordingSink sink;
  test::ScopedLogRegistry registry(sink);
  calls.clear();
  // The four records leave out more and more callbacks. An error goes to an error callback if the
  // record has one, otherwise to a text callback as facility 156 (0x9C) and code 8.
  Common::Log::AddCallbacks({&ErrorWithSource, &ErrorOnly, &TextWithSource, &TextOnly});
  Common::Log::AddCallbacks({nullptr, &ErrorOnly, nullptr, &TextOnly});
  Common::Log::AddCallbacks({nullptr, nullptr, nullptr, &TextOnly});
  Common::Log::AddCallbacks({nullptr, nullptr, &TextWithSource, nullptr});

  Common::LogError(3, Common::Error(0x9C0008, u"Invalid enum value: ", kHere));
  Common::LogText(3, 0, 27, u"note");
  // A default error is still delivered; text callbacks see it as facility 0, code 0 and an empty
  // text.
  Common::LogError(3, Common::Error());
  Common::LogText(1, 0, 27, u"below the threshold");

  // Three entries for four records make twelve calls, grouped by entry; the fourth entry is below
  // the threshold and adds none.
  std::vector<std::string> expected = {
      "errorWithSource", "error", "text 156 8 Invalid enum value: ", "textWithSource 3 156 8 Invalid enum value: ",
      "textWithSource 3 0 27 note", "text 0 27 note", "text 0 27 note", "textWithSource 3 0 27 note",
      "errorWithSource", "error", "text 0 0 ", "textWithSource 3 0 0 ",
  };
  EXPECT_EQ(calls, expected);
}

TEST(LogDispatch, TraceTextHookWidensBytes) {
  test::RecordingSink sink;
  test::ScopedLogRegistry registry(sink);
  TraceTextHook(5, 0, 27, "caf\xE9");
  TraceTextHook(5, 0, 27, nullptr);
  ASSERT_EQ(sink.entries.size(), 2u);
  EXPECT_EQ(sink.entries[0].text, u"caf\u00E9");  // one unit per byte, not decoded as UTF-8
  EXPECT_EQ(sink.entries[0].code, 27u);
  // Null is passed on as null. The sink stores an empty text for it, so only this flag tells the
  // two apart.
  EXPECT_TRUE(sink.entries[1].nullText);
}

}  // namespace
