// The error chain wire form against vectors built by tests/oracles/error_wire.py (Python struct), in both
// directions, and the reader on truncated and malformed input.
#include "core/common/error_wire.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/messages.h"
#include "support/process.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Common::Error;

constexpr uint64_t kTag = 0x0102030405060708ull;

const std::map<std::string, Bytes>& Vectors() {
  static const std::map<std::string, Bytes> vectors = [] {
    std::map<std::string, Bytes> result;
    auto run = test::RunPython("tests/oracles/error_wire.py");
    EXPECT_EQ(run.status, 0);
    std::istringstream lines(run.output);
    std::string name, hex;
    while (lines >> name >> hex) {
      Bytes bytes;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
      result[name] = bytes;
    }
    return result;
  }();
  return vectors;
}

Bytes Serialize(const Error& e) {
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> data(Common::SerializeError(e, &size));
  return Bytes(data.get(), data.get() + size);
}

Error Deserialize(const Bytes& b) { return Common::DeserializeError(b.data(), static_cast<uint32_t>(b.size())); }

size_t ChainLength(const Error& e) {
  size_t n = 0;
  for (auto* r = e.GetRecord(); r; r = r->reason) ++n;
  return n;
}

TEST(ErrorWire, WriterMatchesOracle) {
  Error plain(0x40001, Common::SourceLocation{kTag, nullptr, nullptr, 0});
  Error located(0x40007, Common::GetMessageText(Common::Msg::FILE_OPEN_ERROR),
                Common::SourceLocation{kTag, "core/file/unix/posixsp", "Open", 123});
  Error posix(0x40011, Common::SourceLocation{kTag, nullptr, nullptr, 0});
  Common::AddPosixError(posix, ENOENT);
  Error unicode(0x9C0002, u"caf\u00e9 \U0001F600 \u4e2d", Common::SourceLocation{7, nullptr, nullptr, 0});
  const std::pair<const char*, const Error*> cases[] = {
      {"plain", &plain}, {"located", &located}, {"posix", &posix}, {"unicode", &unicode}};
  EXPECT_EQ(Serialize(Error()), Vectors().at("empty"));
  for (auto& [name, error] : cases) EXPECT_EQ(Serialize(*error), Vectors().at(name)) << name;
}

TEST(ErrorWire, ReaderOfOracleVectorsAndRoundTrip) {
  for (auto& [name, bytes] : Vectors()) {
    Error read = Deserialize(bytes);
    EXPECT_EQ(Serialize(read), bytes) << name;  // the field records write back the same bytes
  }
  EXPECT_TRUE(Deserialize(Vectors().at("empty")).IsEmpty());

  Error posix = Deserialize(Vectors().at("posix"));
  ASSERT_EQ(ChainLength(posix), 2u);
  Error reason = posix.GetReason();
  EXPECT_EQ(reason.GetCode(), 0xFFF1u);
  EXPECT_EQ(reason.GetNumberField("code"), 2u);
  EXPECT_STREQ(reason.GetAnsiField("$module"), "vantrel_glxa64_42582");
  EXPECT_STREQ(reason.GetFieldNames(), "code,$module");
  EXPECT_STREQ(reason.GetRecord()->function, "AddPosixError");
  EXPECT_EQ(reason.GetRecord()->line, 346u);

  Error fields = Deserialize(Vectors().at("fields"));
  ASSERT_EQ(ChainLength(fields), 1u);
  EXPECT_EQ(fields.GetText(), u"POR: x");
  EXPECT_EQ(fields.GetRecord()->lineTag, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_STREQ(fields.GetFieldNames(), "count,name,path,$file,$module");
  EXPECT_EQ(fields.GetNumberField("count"), 5u);
  EXPECT_EQ(fields.GetAnsiField("count"), nullptr);  // type byte must match the getter
  EXPECT_EQ(std::u16string(fields.GetWideField("name")), u"\u00dcn\u00ef\U0001F600");
  EXPECT_STREQ(fields.GetAnsiField("path"), "/x");
  EXPECT_EQ(std::u16string(fields.GetWideField("$file")), u"not a location");
  EXPECT_EQ(fields.GetNumberField("absent"), 0u);
  EXPECT_EQ(fields.GetNumberField("coun"), 0u);
  EXPECT_STREQ(fields.GetRecord()->file, "enterprise/common/por/x");
  EXPECT_STREQ(fields.GetRecord()->function, "F");
  EXPECT_EQ(fields.GetRecord()->line, 0xFFFFFFFFu);

  Error clone = Error::Adopt(fields.GetRecord()->type->Clone(fields.GetRecord()));
  EXPECT_EQ(Serialize(clone), Vectors().at("fields"));
}

TEST(ErrorWire, LocationStringsAreInterned) {
  Error a = Deserialize(Vectors().at("two"));
  Error b = Deserialize(Vectors().at("two"));
  EXPECT_EQ(a.GetRecord()->file, b.GetRecord()->file);
  EXPECT_EQ(a.GetRecord()->file, a.GetReason().GetRecord()->file);
  EXPECT_EQ(a.GetRecord()->function, b.GetRecord()->function);
  EXPECT_NE(a.GetRecord()->function, a.GetReason().GetRecord()->function);
  std::string copy = "core/common/error";
  EXPECT_EQ(Common::InternLocationString(copy.c_str()), Common::InternLocationString("core/common/error"));
  EXPECT_EQ(Common::InternLocationString(nullptr), nullptr);
}

// Peers choose location strings, so the interned set is bounded; a record whose strings find no room
// keeps its own copies, which its clones copy with it. Runs in a child: the set is the process's.
TEST(ErrorWire, InternedLocationsAreBoundedAndRecordsKeepTheirOwnCopies) {
  EXPECT_EXIT(
      {
        bool ok = true;
        auto check = [&](bool condition) { ok = ok && condition; };
        // A peer's record with the given location, read from the wire, its clone, and the original freed.
        auto readBack = [&](const std::string& file, const std::string& function) {
          Error sent(0x40001, u"text", Common::SourceLocation{kTag, file.c_str(), function.c_str(), 9});
          const Bytes bytes = Serialize(sent);
          Error read = Deserialize(bytes);
          check(read.GetRecord() != nullptr && read.GetRecord()->file == file &&
                read.GetRecord()->function == function && Serialize(read) == bytes);
          Error clone = Error::Adopt(read.GetRecord()->type->Clone(read.GetRecord()));
          read = Error();
          check(clone.GetRecord()->file == file && clone.GetRecord()->function == function &&
                Serialize(clone) == bytes);
          return clone;
        };
        const std::string tooLong(Common::kMaxInternedLocationLength + 1, 'p');
        check(Common::InternLocationString(tooLong.c_str()) == nullptr);
        Error own = readBack(tooLong, "F");
        check(own.GetRecord()->function == Common::InternLocationString("F"));

        const char* early = Common::InternLocationString("core/common/early");
        size_t taken = 0;
        while (Common::InternLocationString(("peer/" + std::to_string(taken)).c_str()) != nullptr) ++taken;
        check(taken < Common::kMaxInternedLocations);
        // Full: known strings are still found, new ones are kept by each record.
        check(Common::InternLocationString("core/common/early") == early);
        Error first = readBack("peer/new", "G");
        Error second = readBack("peer/new", "G");
        check(first.GetRecord()->file != second.GetRecord()->file);
        check(Common::InternLocationString("peer/new") == nullptr);
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(ErrorWire, TruncatedInputKeepsCompleteRecords) {
  const Bytes& two = Vectors().at("two");
  Error lone(0x40001, u"outer", Common::SourceLocation{1, "a", "f", 1});
  size_t firstEnd = Serialize(lone).size();  // the first record of "two", with the marker byte
  ASSERT_LT(firstEnd, two.size());
  for (size_t cut = 0; cut < two.size(); ++cut) {
    Error read = Deserialize(Bytes(two.begin(), two.begin() + cut));
    EXPECT_EQ(ChainLength(read), cut >= firstEnd ? 1u : 0u) << "cut at " << cut;
  }
  EXPECT_EQ(ChainLength(Deserialize(two)), 2u);
}

TEST(ErrorWire, MalformedInputEndsReading) {
  const Bytes& plain = Vectors().at("plain");
  auto with = [&](size_t at, uint8_t value) {
    Bytes b = plain;
    b[at] = value;
    return b;
  };
  Bytes badMarker = with(0, 0x02);
  Bytes zeroCode = plain;
  std::fill(zeroCode.begin() + 1, zeroCode.begin() + 5, 0);
  Bytes badType = with(1 + 12 + 1 + 8, 'Q');  // the type byte of "$module"
  Bytes badUtf8Text = plain;
  badUtf8Text.insert(badUtf8Text.begin() + 13, 0xC3);  // a lead byte without its continuation
  Bytes noTerminator(plain.begin(), plain.end() - 1);
  Bytes unterminatedName = {0x01, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
  for (const Bytes* b : {&badMarker, &zeroCode, &badType, &badUtf8Text, &noTerminator, &unterminatedName}) {
    EXPECT_TRUE(Deserialize(*b).IsEmpty());
  }
  EXPECT_TRUE(Common::DeserializeError(nullptr, 0).IsEmpty());

  // A malformed second record leaves the first.
  Bytes chain = plain;
  Bytes badW = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'w', 0, 'W', 0xFF, 0, 0};
  chain.insert(chain.end(), badW.begin(), badW.end());
  EXPECT_EQ(ChainLength(Deserialize(chain)), 1u);
}

TEST(ErrorWire, NameWithCommaIsMalformed) {
  // A "," would split the name in the record's name list and pair names with the wrong values.
  Bytes b = {0x01, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // code 1, tag 0, empty text
  for (char c : std::string("a,b")) b.push_back(c);
  Bytes tail = {0, 'N', 1, 0, 0, 0, 0, 0, 0, 0, 0};
  b.insert(b.end(), tail.begin(), tail.end());
  EXPECT_TRUE(Deserialize(b).IsEmpty());
  b[15] = 'x';  // "axb"
  EXPECT_EQ(Deserialize(b).GetNumberField("axb"), 1u);
}

TEST(ErrorWire, DynamicBufferGrowsAndZeroFills) {
  Common::DynamicBuffer buffer;
  buffer.Append("ab", 2);
  buffer.Append(nullptr, 3);
  for (int i = 0; i < 100; ++i) buffer.Append("x", 1);
  ASSERT_EQ(buffer.Size(), 105u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.Data()), 5), std::string("ab\0\0\0", 5));
  std::unique_ptr<uint8_t[]> released(buffer.Release());
  EXPECT_EQ(buffer.Size(), 0u);
}

}  // namespace
