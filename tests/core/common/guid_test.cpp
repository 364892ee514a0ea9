/*
 * Checks GUID generation, printing and parsing against two independent readers: a Python script
 * that is fed or asked for GUIDs as lines of text, and sscanf called directly. Values travel to
 * and from Python both as text and as raw memory bytes, so the byte order inside the struct is
 * checked too. A parse that fails must leave its output untouched, which the tests show by
 * starting from a known GUID. The last test changes the path of the random device for the whole
 * process and puts it back with a null path.
 */
#include "core/common/guid.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/random_internal.h"
#include "hex.h"
#include "support/process.h"

namespace {

// The bytes come in memory order: on a little-endian machine a Data1 printed as 6F9619FF begins
// here with ff19966f.
std::string MemoryHex(const Common::Guid& guid) { return test::Hex(&guid, sizeof guid); }

// Kind 0 must succeed, while kind 1 is refused further down. EXPECT is used because the ASSERT
// macros need a function that returns void.
Common::Guid Generate() {
  Common::Guid guid;
  EXPECT_TRUE(Common::GenerateGuid(guid, 0));
  return guid;
}

TEST(Guid, GeneratedAreVersion4InTheTextFormPythonReads) {
  std::ostringstream input;
  std::set<std::string> texts;
  for (int i = 0; i < 200; ++i) {
    Common::Guid guid = Generate();
    std::string text = Common::GuidToString(guid);
    ASSERT_EQ(text.size(), 36u);
    // Index 14 (8 + 1 + 4 + 1) is the first digit of the third group, the version. Index 19 (14 +
    // 4 + 1) opens the fourth group, where the variant's top bits 10 leave only 8, 9, A or B.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
    texts.insert(text);
    input << "check " << MemoryHex(guid) << " " << text << "\n";
  }
  // The set drops duplicates, so a size of 200 means that no two texts were equal.
  EXPECT_EQ(texts.size(), 200u);
  auto result = test::RunPython("tests/oracles/guid.py", "", input.str());
  ASSERT_EQ(result.status, 0);
  std::istringstream answers(result.output);
  std::string line;
  int checked = 0;
  while (std::getline(answers, line)) {
    EXPECT_EQ(line, "ok");
    ++checked;
  }
  // Output that ended early would still pass the loop, so the answers are counted as well.
  EXPECT_EQ(checked, 200);
}

TEST(Guid, ParsesPythonTextsInEitherCase) {
  auto result = test::RunPython("tests/oracles/guid.py", "", "make 50\n");
  ASSERT_EQ(result.status, 0);
  std::istringstream answers(result.output);
  std::string lower, bytesHex;
  int parsed = 0;
  // Each answer is two words, the lower-case text and then the memory bytes in hex.
  while (answers >> lower >> bytesHex) {
    Common::Guid guid;
    ASSERT_TRUE(Common::ParseGuid(guid, lower.c_str())) << lower;
    EXPECT_EQ(MemoryHex(guid), bytesHex);
    std::string upper = Common::GuidToString(guid);
    EXPECT_EQ(Common::Guid(upper.c_str()), guid);
    // GuidToString prints capitals, so the Python text is raised in place before the comparison.
    // The inner cast keeps toupper within its defined range.
    for (char& c : lower) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(upper, lower);
    ++parsed;
  }
  EXPECT_EQ(parsed, 50);
}

TEST(Guid, TextsThatDoNotParseLeaveTheOutputAlone) {
  const Common::Guid original = Generate();
  // A parse needs all eleven fields: the brace stops it at the first one, and the text without its
  // tail fills only five.
  const char* texts[] = {"", "{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "6F9619FF-8B86-D011-B42D", "not a guid"};
  for (const char* text : texts) {
    Common::Guid guid = original;
    EXPECT_FALSE(Common::ParseGuid(guid, text)) << text;
    EXPECT_EQ(guid, original);
    // The constructor has no earlier value to keep, so a bad text gives the default GUID.
    EXPECT_EQ(Common::Guid(text), Common::Guid()) << text;
  }
}

TEST(Guid, ScanfRulesForShortFieldsAndTrailingText) {
  Common::Guid guid;
  // Field widths are upper limits, so "1" fills Data1 and prints as 00000001. Text after the
  // eleventh field is ignored.
  ASSERT_TRUE(Common::ParseGuid(guid, "1-2-3-0405-060708090a0b trailing"));
  EXPECT_EQ(Common::GuidToString(guid), "00000001-0002-0003-0405-060708090A0B");
}

// The scan's own reading of a text, as the oracle for every text ParseGuid takes.
bool Scanned(Common::Guid& out, const char* text) {
  // %02X stores a whole unsigned int, so the bytes are scanned into wider variables and narrowed
  // afterwards.
  unsigned int d1 = 0, d4[8] = {};
  unsigned short d2 = 0, d3 = 0;
  if (std::sscanf(text, "%08X-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X", &d1, &d2, &d3, &d4[0], &d4[1],
                  &d4[2], &d4[3], &d4[4], &d4[5], &d4[6], &d4[7]) != 11)
    return false;
  out.Data1 = d1;
  out.Data2 = d2;
  out.Data3 = d3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = static_cast<uint8_t>(d4[i]);
  return true;
}

// The written form is read without the scan; it and every text one character away from it must read as
// the scan reads them (or fail where it fails, leaving the output alone).
TEST(Guid, WrittenFormsAndTheirNeighboursReadAsTheScanReadsThem) {
  // Characters the scan treats specially: signs, the x of a 0x prefix, skipped space, digits at
  // the edge of the hex range, and an early end of string.
  const char replacements[] = {'-', 'x', 'X', ' ', '+', 'g', '0', 'f', 'F', '9', '{', '\0'};
  std::vector<std::string> texts = {"00000000-0000-0000-0000-000000000000", "ffffffff-ffff-ffff-ffff-ffffffffffff",
                                    "6f9619FF-8b86-D011-b42D-00C04fc964FF", "6F9619FF-8B86-D011-B42D-00C04FC964FF}",
                                    "0x9619FF-8B86-D011-B42D-00C04FC964FF", " 6F9619FF-8B86-D011-B42D-00C04FC964F"};
  for (int i = 0; i < 20; ++i) {
    std::string text = Common::GuidToString(Generate());
    texts.push_back(text);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    texts.push_back(text);
  }
  // Taken before the loop, which appends to the same vector and would otherwise breed neighbours
  // of neighbours without end. The 6 + 40 seeds give 46 * 37 * 12 = 20424 more texts.
  const size_t written = texts.size();
  for (size_t t = 0; t < written; ++t)
    for (size_t at = 0; at < 37; ++at)
      for (char c : replacements) {
        std::string text = texts[t];
        // Position 36 is just past a 36-character text, so there the character is appended.
        if (at < text.size()) text[at] = c; else text += c;
        texts.push_back(text);
      }
  const Common::Guid sentinel = Generate();
  for (const std::string& text : texts) {
    // Both start from the same sentinel, so they stay equal after a failure only if ParseGuid
    // wrote nothing.
    Common::Guid expected = sentinel, got = sentinel;
    const bool scanned = Scanned(expected, text.c_str());
    ASSERT_EQ(Common::ParseGuid(got, text.c_str()), scanned) << text;
    ASSERT_EQ(got, expected) << text;
  }
}

TEST(Guid, BufferForm) {
  Common::Guid guid("6F9619FF-8B86-D011-B42D-00C04FC964FF");
  char buffer[37];
  EXPECT_EQ(Common::GuidToString(guid, buffer), buffer);
  EXPECT_STREQ(buffer, "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  EXPECT_EQ(Common::GuidToString(guid, nullptr), nullptr);
}

TEST(Guid, UnknownKindAndNullTextAssert) {
  const Common::Guid original = Generate();
  Common::Guid guid = original;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Common::GenerateGuid(guid, 1));
  EXPECT_FALSE(Common::ParseGuid(guid, nullptr));
  std::string output = testing::internal::GetCapturedStderr();
  EXPECT_EQ(guid, original);
  EXPECT_NE(output.find("Assertion failed: false, file core/common/guid, line 56"), std::string::npos) << output;
  EXPECT_NE(output.find("Assertion failed: t, file core/common/guid, line 88"), std::string::npos) << output;
}

// Without a working random device GUIDs still come out, from rand(), and each call asserts.
TEST(FillRandom, FallsBackWhenTheDeviceFails) {
  // The first path fails at open; the second names a directory, which opens but can't be read, so
  // both failure branches run.
  struct Case {
    const char* path;
    const char* assertion;
  } cases[] = {
      {"/nonexistent/random", "Assertion failed: !\"Can't open random device\", file random, line 201"},
      {"/", "Assertion failed: !\"Can't read from random device\", file random, line 191"},  // read: EISDIR
  };
  for (const auto& c : cases) {
    Common::Detail::ResetRandomDeviceForTest(c.path);
    testing::internal::CaptureStderr();
    Common::Guid guid = Generate();
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find(c.assertion), std::string::npos) << output;
    EXPECT_EQ(Common::GuidToString(guid)[14], '4');
  }
  // Puts the usual device back for later tests; the empty stderr below shows that the fallback is
  // no longer in use.
  Common::Detail::ResetRandomDeviceForTest(nullptr);
  testing::internal::CaptureStderr();
  unsigned char bytes[64] = {};
  EXPECT_TRUE(Common::FillRandom(bytes, sizeof bytes));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
