#include "core/file/unix/filename_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common/hex.h"
#include "support/process.h"

namespace {

// Each test picks the process's default character set and leaves the original one behind.
class FileNameCodec : public ::testing::Test {
 protected:
  void TearDown() override { FileNameCodecTesting::ResetConverter(nullptr); }
  static void UseCharset(const char* name) { FileNameCodecTesting::ResetConverter(name); }
};

std::u16string Decode(const std::string& bytes) {
  std::u16string out = u"stale";
  DecodeFileName(out, bytes.c_str());
  return out;
}

std::string Hex(const std::string& bytes) { return test::Hex(bytes); }
// The units as little-endian bytes, the oracle's form.
std::string Hex(const std::u16string& units) { return test::Hex(units.data(), units.size() * sizeof(char16_t)); }

std::string Encode(const std::u16string& name) {
  std::string out = "stale";
  EncodeFileName(out, name.c_str());
  return out;
}

struct RoundTrip {
  const char* charset;
  std::string bytes;
  std::u16string name;
};

TEST_F(FileNameCodec, DecodesAndEncodesBackToTheSameBytes) {
  const RoundTrip cases[] = {
      {"UTF-8", "a\xFF" "b", u"a\uF8FF" "b"},
      {"UTF-8", "caf\xC3\xA9", u"caf\u00E9"},
      {"UTF-8", "\xE2\x82" "x", u"\uF8E2\uF882x"},        // a truncated sequence keeps each byte
      {"UTF-8", "\xC3\xA4\xFE", u"\u00E4\uF8FE"},
      // A character of the kept range, decoded, would encode as one byte: its own bytes are kept instead.
      {"UTF-8", "\xEF\xA3\xBF" "x", u"\uF8EF\uF8A3\uF8BFx"},
      {"UTF-8", "pua\xEF\xA2\xA0name", u"pua\uF8EF\uF8A2\uF8A0name"},
      {"UTF-8", "\xEF\xA2\x80\xFF\xEF\xA3", u"\uF8EF\uF8A2\uF880\uF8FF\uF8EF\uF8A3"},
      {"UTF-8", "\xEF\xA1\xBF\xEF\xA4\x80\xE2\x82\xAC", u"\uF87F\uF900\u20AC"},  // the range's neighbours
      {"US-ASCII", "a\x80z", u"a\uF880z"},
      {"ISO-8859-7", "\xAE\xE1", u"\uF8AE\u03B1"},        // 0xAE is unassigned there
      {"ISO-8859-1", "\xE9t\xE9", u"\u00E9t\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.charset + (": " + c.bytes));
    UseCharset(c.charset);
    EXPECT_EQ(Decode(c.bytes), c.name);
    EXPECT_EQ(Encode(c.name), c.bytes);
  }
}

// Names built from valid and broken UTF-8 pieces, judged by Python's UTF-8 codec; each decoded name encodes
// back into its bytes.
TEST_F(FileNameCodec, AnyUtf8NameComesBackExactly) {
  UseCharset("UTF-8");
  const std::string pieces[] = {
      "a", "Z9", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xA2\x80", "\xEF\xA3\xBF",
      "\xEF\xA2\xA0", "\xEF\xA1\xBF", "\xEF\xA4\x80", "\xFF", "\x80", "\xF8", "\xC0\x80", "\xED\xA0\x80",
      "\xEF\xA3", "\xE2\x82", "\xF4\x90\x80\x80", "\xEF\xBF\xBF",
  };
  std::mt19937 random(44);
  std::vector<std::string> names;
  for (int i = 0; i < 400; ++i) {
    std::string name;
    const int count = 1 + static_cast<int>(random() % 6);
    for (int p = 0; p < count; ++p) name += pieces[random() % std::size(pieces)];
    names.push_back(name);
  }
  std::string input;
  for (const std::string& name : names) input += Hex(name) + "\n";
  const test::CommandResult oracle = test::RunPython("tests/oracles/filename_codec.py", "", input);
  ASSERT_EQ(oracle.status, 0);
  std::istringstream answers(oracle.output);
  for (const std::string& name : names) {
    SCOPED_TRACE(Hex(name));
    std::string expected;
    ASSERT_TRUE(std::getline(answers, expected));
    const std::u16string decoded = Decode(name);
    EXPECT_EQ(Hex(decoded), expected);
    EXPECT_EQ(Hex(Encode(decoded)), Hex(name));
  }
}

TEST_F(FileNameCodec, AsciiNamesDoNotOpenTheConverter) {
  UseCharset("UTF-8");
  EXPECT_EQ(Encode(u"plain/name.txt"), "plain/name.txt");
  EXPECT_EQ(Encode(u"kept\uF8FF"), "kept\xFF");
  EXPECT_FALSE(FileNameCodecTesting::IsConverterOpen());
  EXPECT_EQ(Encode(u"\u00E9"), "\xC3\xA9");
  EXPECT_TRUE(FileNameCodecTesting::IsConverterOpen());
  // Once open, plain names go through it and come out the same.
  EXPECT_EQ(Encode(u"x\uF880y"), "x\x80y");
}

// The first name of a process that needs the converter opens it and is converted through it: no character
// above U+007F takes the shortcut for plain names, the first one above it least of all. Each case starts
// where a fresh process starts, with no converter open; null is the process's default character set.
TEST_F(FileNameCodec, TheFirstNonAsciiNameGoesThroughTheConverter) {
  const std::pair<std::u16string, std::string> cases[] = {
      {u"\u0080x", "\xC2\x80" "x"},
      {u"x\u00FF", "x\xC3\xBF"},
      {u"\u07FF", "\xDF\xBF"},
      {u"\uF87F", "\xEF\xA1\xBF"},  // just below the kept bytes
      {u"\uF900", "\xEF\xA4\x80"},  // just above them
  };
  for (const char* charset : {static_cast<const char*>(nullptr), "UTF-8"}) {
    for (const auto& [name, bytes] : cases) {
      SCOPED_TRACE(std::string(charset ? charset : "default") + ": " + Hex(bytes));
      UseCharset(charset);
      ASSERT_FALSE(FileNameCodecTesting::IsConverterOpen());
      EXPECT_EQ(Hex(Encode(name)), Hex(bytes));
      EXPECT_TRUE(FileNameCodecTesting::IsConverterOpen());
    }
  }
}

TEST_F(FileNameCodec, CharactersOutsideTheCharsetGiveTheEmptyName) {
  UseCharset("ISO-8859-1");
  EXPECT_EQ(Encode(u"\u0416uk"), "");
  EXPECT_EQ(Encode(u"ok\uF8FF\u20AC"), "");  // a kept byte does not save the rest
  EXPECT_EQ(Encode(u""), "");
  // A kept unit below U+F880 is an ordinary, unencodable character.
  EXPECT_EQ(Encode(u"\uF87F"), "");
}

TEST_F(FileNameCodec, EmptyAndNullInputs) {
  std::string bytes = "x";
  EncodeFileName(bytes, nullptr);
  EXPECT_EQ(bytes, "");
  std::u16string name = u"x";
  DecodeFileName(name, nullptr);
  EXPECT_EQ(name, u"");
  EXPECT_EQ(Decode(""), u"");
}

// The converter opens on first use while other threads take the shortcut or wait for it.
TEST(FileNameCodecConcurrency, ThreadsShareOneConverter) {
  FileNameCodecTesting::ResetConverter("UTF-8");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) {
        const std::u16string name = (t + i) % 2 ? u"plain" : u"caf\u00E9\uF8FF";
        const std::string bytes = (t + i) % 2 ? "plain" : "caf\xC3\xA9\xFF";
        EXPECT_EQ(Encode(name), bytes);
        EXPECT_EQ(Decode(bytes), name);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  FileNameCodecTesting::ResetConverter(nullptr);
}

TEST(FileSystemName, KnownAndUnknownTypes) {
  const std::pair<uint32_t, std::string> cases[] = {
      {0xEF53, "ext2"}, {0x137D, "ext2"}, {0x6969, "nfs"}, {0x01021994, "tmpfs"}, {0x58465342, "xfs"},
      {0x9123683E, "btrfs"}, {0x2478, "minix"}, {0x012FF7B6, "sysvfs"}, {0x12345678, ""}, {0, ""},
  };
  for (const auto& [type, name] : cases) EXPECT_EQ(GetFileSystemName(type), name) << std::hex << type;
}

}  // namespace
