// Error records: placement of texts, record types and their fields, AddPosixError, and the release walk.
#include "core/common/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "core/common/catalogue.h"
#include "core/common/message.h"
#include "core/common/messages.h"

namespace {

using Common::Error;
using Common::ErrorRecord;
using Common::TextErrorRecord;

constexpr Common::SourceLocation kHere{0x1122334455667788ull, "tests/core/common/error_test", "Test", 42};

uint64_t TextField(const Error& e) { return reinterpret_cast<const TextErrorRecord*>(e.GetRecord())->text; }

// Counts frees through a record type that wraps the UTF-16 text record.
std::vector<uint32_t> g_freed;
std::mutex g_freedMutex;
void CountingFree(ErrorRecord* r) {
  {
    std::lock_guard<std::mutex> lock(g_freedMutex);
    g_freed.push_back(r->code);
  }
  Common::FreeErrorRecordBlock(r);
}
const Common::ErrorRecordType kCountingType = {
    CountingFree, Common::CloneErrorRecordBlock, Common::GetUtf16ErrorRecordText,
    Common::GetDefaultErrorNumberField, Common::GetDefaultErrorAnsiField, Common::GetDefaultErrorWideField,
    Common::GetModuleFieldNames};

Error MakeCounting(uint32_t code, const char16_t* text, ErrorRecord* reason = nullptr) {
  auto parts = Common::AllocateTextErrorRecord(kCountingType, code, text, kHere);
  parts.record->header.reason = reason;
  return Error::Adopt(&parts.record->header);
}

TEST(ErrorRecords, ZeroCodeIsEmptyWhateverTheText) {
  EXPECT_TRUE(Error(0, kHere).IsEmpty());
  EXPECT_TRUE(Error(0, "text", kHere).IsEmpty());
  EXPECT_TRUE(Error(0, u"text", kHere).IsEmpty());
  Error empty;
  EXPECT_EQ(empty.GetCode(), 0u);
  EXPECT_EQ(empty.GetText(), u"");
  EXPECT_TRUE(Common::GetNoError().IsEmpty());
}

TEST(ErrorRecords, CatalogueTextIsReferencedOtherTextsCopied) {
  const char16_t* catalogue = Common::GetMessageText(Common::Msg::FILE_OPEN_ERROR);
  Error referenced(0x40007, catalogue, kHere);
  EXPECT_EQ(TextField(referenced), reinterpret_cast<uintptr_t>(catalogue));
  EXPECT_EQ(referenced.GetRecord()->size, sizeof(TextErrorRecord));

  std::u16string copy = catalogue;
  Error copied(0x40007, copy.c_str(), kHere);
  EXPECT_EQ(TextField(copied), sizeof(TextErrorRecord));
  EXPECT_EQ(copied.GetRecord()->size, sizeof(TextErrorRecord) + 2 * (copy.size() + 1));
  copy.assign(u"changed");
  EXPECT_EQ(copied.GetText(), u"Error occurred while opening the file.");
  EXPECT_EQ(referenced.GetText(), copied.GetText());
}

TEST(ErrorRecords, NullTextGivesEmptyTextAndZeroField) {
  Error a(5, static_cast<const char*>(nullptr), kHere);
  Error w(5, static_cast<const char16_t*>(nullptr), kHere);
  EXPECT_EQ(TextField(a), 0u);
  EXPECT_EQ(TextField(w), 0u);
  EXPECT_EQ(a.GetText(), u"");
  EXPECT_EQ(w.GetText(), u"");
}

TEST(ErrorRecords, AnsiTextIsWidenedBytewise) {
  Error e(7, "caf\xC3\xA9", kHere);
  EXPECT_EQ(e.GetText(), std::u16string(u"caf\u00C3\u00A9"));
}

TEST(ErrorRecords, FieldNamesAndModuleOfEveryType) {
  Error plain(1, kHere), ansi(2, "x", kHere), wide(3, u"x", kHere), posix;
  Common::AddPosixError(posix, ENOENT);
  for (const Error* e : {&plain, &ansi, &wide}) {
    EXPECT_STREQ(e->GetFieldNames(), "$module");
  }
  EXPECT_STREQ(posix.GetFieldNames(), "code,$module");
  for (const Error* e : {&plain, &ansi, &wide, &posix}) {
    EXPECT_STREQ(e->GetAnsiField("$module"), "vantrel_glxa64_42582");
    EXPECT_EQ(e->GetAnsiField("other"), nullptr);
    EXPECT_EQ(e->GetWideField("$module"), nullptr);
  }
  EXPECT_EQ(plain.GetNumberField("code"), 0u);
  EXPECT_EQ(posix.GetNumberField("code"), static_cast<uint64_t>(ENOENT));
  EXPECT_EQ(plain.GetRecord()->lineTag, kHere.lineTag);
  EXPECT_STREQ(plain.GetRecord()->function, "Test");
  EXPECT_EQ(plain.GetRecord()->line, 42u);
}

TEST(ErrorRecords, AddPosixErrorOnEmptyAndOwnedHeads) {
  Error e;
  Common::AddPosixError(e, EACCES);
  EXPECT_EQ(e.GetCode(), Common::kPosixErrorCode);
  std::u16string expected;
  for (const char* p = std::strerror(EACCES); *p; ++p) expected.push_back(static_cast<unsigned char>(*p));
  EXPECT_EQ(e.GetText(), expected);
  EXPECT_STREQ(e.GetRecord()->function, "AddPosixError");
  EXPECT_EQ(e.GetRecord()->line, 346u);

  Error owned(0x40007, u"open", kHere);
  const ErrorRecord* head = owned.GetRecord();
  Common::AddPosixError(owned, ENOENT);
  Common::AddPosixError(owned, EPERM);  // replaces the first reason
  EXPECT_EQ(owned.GetRecord(), head);
  ASSERT_NE(head->reason, nullptr);
  EXPECT_EQ(owned.GetReason().GetNumberField("code"), static_cast<uint64_t>(EPERM));
  EXPECT_EQ(head->reason->reason, nullptr);
}

TEST(ErrorRecords, AddPosixErrorOnSharedHeadLeavesOthersAlone) {
  g_freed.clear();
  Error reason = MakeCounting(0x50, u"reason");
  Error original = MakeCounting(0x40007, u"open", reason.Detach());
  Error shared = original;
  Common::AddPosixError(shared, ENOENT);
  EXPECT_NE(shared.GetRecord(), original.GetRecord());
  EXPECT_EQ(shared.GetText(), u"open");
  EXPECT_EQ(shared.GetReason().GetCode(), Common::kPosixErrorCode);
  EXPECT_EQ(original.GetReason().GetCode(), 0x50u);
  EXPECT_EQ(original.GetRecord()->refCount.load(), 1u);
  EXPECT_TRUE(g_freed.empty());
}

TEST(ErrorRecords, ReleaseFreesWholeChainOnlyWithTheLastCopy) {
  g_freed.clear();
  {
    Error c = MakeCounting(3, u"c");
    Error b = MakeCounting(2, u"b", c.Detach());
    Error a = MakeCounting(1, u"a", b.Detach());
    Error copy = a;
    { Error gone = std::move(copy); }
    EXPECT_TRUE(g_freed.empty());
    Error assigned(9, kHere);
    assigned = a;
    Error& alias = assigned;
    assigned = alias;  // self-assignment keeps the chain
    EXPECT_EQ(assigned.GetCode(), 1u);
  }
  EXPECT_EQ(g_freed, (std::vector<uint32_t>{1, 2, 3}));
}

TEST(ErrorRecords, ReleaseStopsAtASharedReason) {
  g_freed.clear();
  Error b = MakeCounting(2, u"b");
  Common::RetainErrorRecord(const_cast<ErrorRecord*>(b.GetRecord()));
  { Error a = MakeCounting(1, u"a", const_cast<ErrorRecord*>(b.GetRecord())); }
  EXPECT_EQ(g_freed, (std::vector<uint32_t>{1}));
  EXPECT_EQ(b.GetText(), u"b");
}

TEST(ErrorRecords, FallbackRecordIsPlainAndStatic) {
  ErrorRecord* fallback = Common::GetFallbackErrorRecord();
  EXPECT_EQ(fallback->code, Common::kFallbackErrorCode);
  EXPECT_EQ(fallback->type, &Common::kPlainErrorRecordType);
  uint64_t before = fallback->refCount.load();
  {
    Common::RetainErrorRecord(fallback);
    Error e = Error::Adopt(fallback);
    Error copy = e;
    EXPECT_EQ(copy.GetCode(), 0xFFF2u);
    // A derived record whose block cannot be had must still read as a failure, never as success.
    auto none = Common::AllocateTextErrorRecord(Common::kUtf16TextErrorRecordType, 0x40011, u"t", kHere,
                                                size_t{1} << 33);
    ASSERT_EQ(none.record, nullptr);
    EXPECT_EQ(Error::AdoptNew(nullptr).GetCode(), 0xFFF2u);
  }
  EXPECT_EQ(fallback->refCount.load(), before);
}

TEST(ErrorRecords, DerivedRecordLayout) {
  auto parts = Common::AllocateTextErrorRecord(Common::kUtf16TextErrorRecordType, 0x40011, u"text", kHere, 8,
                                               6);
  ASSERT_NE(parts.record, nullptr);
  auto* block = reinterpret_cast<uint8_t*>(parts.record);
  EXPECT_EQ(parts.headerExtra, block + sizeof(TextErrorRecord));
  EXPECT_EQ(parts.record->text, sizeof(TextErrorRecord) + 8);
  EXPECT_EQ(parts.trailingOffset % 8, 0u);
  EXPECT_GE(parts.trailingOffset, sizeof(TextErrorRecord) + 8 + 10);
  EXPECT_EQ(parts.record->header.size, parts.trailingOffset + 6);
  Error e = Error::Adopt(&parts.record->header);
  EXPECT_EQ(e.GetText(), u"text");
  EXPECT_EQ(Common::ResolveErrorRecordValue(e.GetRecord(), parts.trailingOffset), block + parts.trailingOffset);
}

TEST(ErrorRecords, ThrownAndCaughtByType) {
  try {
    throw Error(0x40001, u"boom", kHere);
  } catch (const Error& e) {
    EXPECT_EQ(e.GetCode(), 0x40001u);
  }
}

}  // namespace

namespace {

// Copies of one chain are made and dropped on many threads at once; the counts must come out exact.
TEST(ErrorConcurrency, CopiesOfOneChainAcrossThreads) {
  g_freed.clear();
  {
    Error reason = MakeCounting(2, u"reason");
    Error shared = MakeCounting(1, u"head", reason.Detach());
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&shared] {
        for (int i = 0; i < 10000; ++i) {
          Error copy = shared;
          Error other;
          other = copy;
          Common::AddPosixError(other, EIO);  // clones the shared head, never touches it
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(shared.GetRecord()->refCount.load(), 1u);
    EXPECT_EQ(shared.GetReason().GetCode(), 2u);
  }
  EXPECT_EQ(g_freed.size(), 2u + 8 * 10000);
}

}  // namespace
