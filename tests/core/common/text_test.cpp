/*
 * Tests the conversions between UTF-16 and UTF-8 in both directions. Tables of hand-picked cases
 * fix the output, the length limit and the validity verdict. A random test then sends its texts to
 * a Python script in one batch and compares the answers line by line. Texts are compared as hex,
 * so a failure shows exact bytes and units.
 */
#include "core/common/text.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

#include "hex.h"
#include "support/process.h"

namespace {

using test::Hex;

// Writes the low byte first whatever the host's byte order, so U+20AC gives the bytes AC 20. The
// Python script's answers are compared with this form, so both have to use the same order.
std::string Hex(const std::u16string& units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  // The argument is a byte string, so this calls test::Hex and does not recurse.
  return Hex(bytes);
}

// Number lists avoid a trap of string literals: in "\x80a" the letter would be read as part of the
// hex escape.
std::string Bytes(std::initializer_list<unsigned> values) {
  std::string s;
  for (unsigned v : values) s += static_cast<char>(v);
  return s;
}

TEST(Utf16ToUtf8, Forms) {
  struct Case {
    std::u16string text;
    // Counts UTF-16 units, not characters. U+1F600 is the pair D83D DE00, so a limit of 1 leaves
    // D83D alone, which encodes as ED A0 BD.
    size_t maxUnits;
    std::string expected;
  } cases[] = {
      {u"A", Common::kUpToNul, "A"},
      {u"\u00E9", Common::kUpToNul, Bytes({0xC3, 0xA9})},
      {u"\u20AC", Common::kUpToNul, Bytes({0xE2, 0x82, 0xAC})},
      {u"\U0001F600", Common::kUpToNul, Bytes({0xF0, 0x9F, 0x98, 0x80})},
      // A lone surrogate keeps its three-byte form instead of being replaced.
      {std::u16string(1, char16_t(0xD800)), Common::kUpToNul, Bytes({0xED, 0xA0, 0x80})},
      {std::u16string(1, char16_t(0xDC00)) + u"x", Common::kUpToNul, Bytes({0xED, 0xB0, 0x80, 'x'})},
      // The low half of a pair beyond the limit is not looked at.
      {u"\U0001F600", 1, Bytes({0xED, 0xA0, 0xBD})},
      {u"abc", 2, "ab"},
      {u"abc", 0, ""},
  };
  for (const auto& c : cases) {
    // Old content shows that the output is replaced, also when the limit is 0 and the result is
    // empty.
    std::string out = "stale";
    EXPECT_TRUE(Common::Utf16ToUtf8(out, c.text.c_str(), c.maxUnits));
    EXPECT_EQ(Hex(out), Hex(c.expected)) << Hex(c.text);
  }
}

TEST(Utf16ToUtf8, StopsAtNulWithinTheLimit) {
  const char16_t text[] = {u'a', 0, u'b'};
  std::string out;
  // The limit of 3 would reach the b, but the NUL at index 1 ends the text first.
  Common::Utf16ToUtf8(out, text, 3);
  EXPECT_EQ(out, "a");
}

TEST(Utf8ToUtf16, FormsAndValidity) {
  struct Case {
    std::string bytes;
    size_t maxBytes;
    std::u16string expected;
    // The verdict is separate from the output, which is filled in even when this is false. E0 81
    // 81, for example, carries the bits 0, 1 and 1, giving 1 * 64 + 1 = 0x41, the letter A, but in
    // three bytes instead of one.
    bool valid;
  } cases[] = {
      {"plain", Common::kUpToNul, u"plain", true},
      {Bytes({0xC3, 0xA9}), Common::kUpToNul, u"\u00E9", true},
      {Bytes({0xF0, 0x9F, 0x98, 0x80}), Common::kUpToNul, u"\U0001F600", true},
      // Overlong forms are decoded but reported.
      {Bytes({0xC0, 0x80}), Common::kUpToNul, std::u16string(1, char16_t(0)), false},
      {Bytes({0xE0, 0x81, 0x81}), Common::kUpToNul, u"A", false},
      {Bytes({0xF0, 0x80, 0x81, 0x81}), Common::kUpToNul, u"A", false},
      // Encoded surrogates pass through unchanged.
      {Bytes({0xED, 0xA0, 0x80}), Common::kUpToNul, std::u16string(1, char16_t(0xD800)), true},
      // Beyond U+10FFFF: one replacement for all four bytes.
      {Bytes({0xF4, 0x90, 0x80, 0x80}), Common::kUpToNul, u"\uFFFD", false},
      // Anything else: one replacement per byte; a truncated sequence also replaces its continuation bytes.
      {Bytes({0x80, 'a'}), Common::kUpToNul, u"\uFFFDa", false},
      {Bytes({0xE2, 0x82, 'A'}), Common::kUpToNul, u"\uFFFD\uFFFDA", false},
      {Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), Common::kUpToNul, u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", false},
      {Bytes({0xC3, 0xA9}), 1, u"\uFFFD", false},
      {"abc", 2, u"ab", true},
      {"abc", 0, u"", true},
  };
  for (const auto& c : cases) {
    std::u16string out = u"stale";
    EXPECT_EQ(Common::Utf8ToUtf16(out, c.bytes.c_str(), c.maxBytes), c.valid) << Hex(c.bytes);
    // Compares whole strings, length included, so the single NUL unit decoded from C0 80 is not
    // mistaken for an empty text.
    EXPECT_EQ(Hex(out), Hex(c.expected)) << Hex(c.bytes);
  }
}

TEST(TextConversion, NullAndWholeTexts) {
  EXPECT_EQ(Common::ToUtf8(nullptr), "");
  EXPECT_EQ(Common::ToUtf16(nullptr), u"");
  EXPECT_EQ(Common::ToUtf8(u"gr\u00FC\u00DF \U0001F600"), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
  EXPECT_EQ(Common::ToUtf16("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"), u"gr\u00FC\u00DF \U0001F600");
}

// Random texts, judged by Python's codecs (with surrogatepass, which keeps lone surrogates in their
// three-byte form as we do). Our replacement of invalid bytes is our own; there only the verdict is compared.
TEST(TextConversion, AgreesWithPythonCodecs) {
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(20261227);
  std::vector<std::u16string> utf16;
  std::vector<std::string> utf8;
  for (int n = 0; n < 300; ++n) {
    std::u16string units;
    int length = 1 + random() % 12;
    for (int i = 0; i < length; ++i) {
      switch (random() % 5) {
        // Starts at 1 because a zero unit would end the text early. The other cases cover 0x80 to
        // 0x7FF, the surrogates, 0xE000 to 0xFFFF and 0x800 to 0xD7FF, so each encoded length can
        // occur.
        case 0: units += char16_t(1 + random() % 0x7F); break;
        case 1: units += char16_t(0x80 + random() % 0x780); break;
        case 2: units += char16_t(0xD800 + random() % 0x800); break;  // surrogates, paired or not
        case 3: units += char16_t(0xE000 + random() % 0x2000); break;
        default: units += char16_t(0x800 + random() % 0xD000); break;
      }
    }
    utf16.push_back(units);
    std::string bytes;
    for (int i = 0; i < length; ++i) {
      // Half the bytes are from 0xC0 to 0xFF, a quarter are continuation bytes and a quarter are
      // ASCII without NUL. This yields many broken sequences.
      switch (random() % 4) {
        case 0: bytes += char(1 + random() % 0x7F); break;
        case 1: bytes += char(0x80 | random() % 0x40); break;
        default: bytes += char(0xC0 | random() % 0x40); break;
      }
    }
    utf8.push_back(bytes);
  }
  for (const auto& units : utf16) {  // every valid text in its UTF-8 form, round-tripped below
    std::string bytes;
    Common::Utf16ToUtf8(bytes, units.c_str(), Common::kUpToNul);
    utf8.push_back(bytes);
  }

  // One line per text, tagged with its unit width. The answers carry no key, so the loops below
  // must walk both vectors in this same order.
  std::ostringstream input;
  for (const auto& units : utf16) input << "16 " << Hex(units) << "\n";
  for (const auto& bytes : utf8) input << "8 " << Hex(bytes) << "\n";
  auto result = test::RunPython("tests/oracles/utf.py", "", input.str());
  ASSERT_EQ(result.status, 0);
  std::istringstream answers(result.output);
  std::string line;

  for (const auto& units : utf16) {
    // Stops at a missing answer, since going on would compare against the previous line.
    ASSERT_TRUE(std::getline(answers, line));
    std::string bytes;
    Common::Utf16ToUtf8(bytes, units.c_str(), Common::kUpToNul);
    EXPECT_EQ("ok " + Hex(bytes), line) << Hex(units);
  }
  for (const auto& bytes : utf8) {
    ASSERT_TRUE(std::getline(answers, line));
    std::u16string units;
    bool valid = Common::Utf8ToUtf16(units, bytes.c_str(), Common::kUpToNul);
    // For refused bytes the script gives no text, so only our verdict can be checked. Other
    // answers are "ok " and the hex of the decoded units.
    if (line == "invalid") {
      EXPECT_FALSE(valid) << Hex(bytes);
    } else {
      EXPECT_TRUE(valid) << Hex(bytes);
      EXPECT_EQ("ok " + Hex(units), line) << Hex(bytes);
    }
  }
}

}  // namespace
