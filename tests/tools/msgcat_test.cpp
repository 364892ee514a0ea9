// The catalogue generator: position assignment across area files, the image it writes, and the file:line
// it reports for bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace {

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the generator reads it.
void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

test::CommandResult RunMsgcat(const test::ScratchDir& dir, const std::vector<std::string>& files) {
  std::string args = "--image " + test::ShellQuote(dir.file("image.bin")) + " --header " +
                     test::ShellQuote(dir.file("messages.h"));
  for (const auto& f : files) args += " " + test::ShellQuote(dir.file(f));
  // Standard error is joined in because RunCommand collects only standard output, and the tests
  // look there for the file:line.
  return test::RunPython("tools/msgcat/msgcat.py", args + " 2>&1");
}

uint32_t Word(const std::string& image, size_t at) {
  uint32_t w;
  std::memcpy(&w, image.data() + at, 4);
  return w;
}

std::u16string Text(const std::string& image, uint32_t index) {
  // An offset counts from its own slot in the table after the 8-byte head: index 2 has its slot at
  // 16, so a 100 there puts the text at 116.
  size_t at = 8 + 4 * index + Word(image, 8 + 4 * index);
  std::u16string text;
  for (;; at += 2) {
    // Without the casts a byte of 0x80 or more could be sign-extended and spoil the unit.
    char16_t unit = static_cast<uint8_t>(image[at]) | static_cast<uint8_t>(image[at + 1]) << 8;
    if (!unit) return text;
    text.push_back(unit);
  }
}

TEST(Msgcat, FixedPositionsFirstThenFilesInNameOrder) {
  test::ScratchDir dir;
  // b.msg is listed first but read after a.msg.
  WriteFile(dir.file("b.msg"), "C \"z\"\nD @0 \"w\"  # trailing comment\n");
  // The same accented letter comes as raw UTF-8 and as an escape, and the last character lies
  // beyond 16 bits, so it takes two units in the image.
  WriteFile(dir.file("a.msg"), "# comment\n\nA \"x\"\nB @2 \"caf\xC3\xA9\\n\\t\\\"\\\\\\u00e9\xF0\x9F\x98\x80\"\n");
  // D and B hold 0 and 2, so A takes the free 1 and C the 3, although b.msg is named first here.
  auto run = RunMsgcat(dir, {"b.msg", "a.msg"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::string image = ReadFile(dir.file("image.bin"));
  // Stops the test before Word and Text, which check no bounds, read from an image too short for
  // its table.
  ASSERT_GE(image.size(), 8u + 4 * 644);
  EXPECT_EQ(Word(image, 0), image.size());
  EXPECT_EQ(Word(image, 4), 646u);
  EXPECT_EQ(Text(image, 0), u"w");
  EXPECT_EQ(Text(image, 1), u"x");
  EXPECT_EQ(Text(image, 2), u"caf\u00e9\n\t\"\\\u00e9\U0001F600");
  EXPECT_EQ(Text(image, 3), u"z");
  EXPECT_EQ(Text(image, 4), u"");  // filler
  EXPECT_EQ(Text(image, 643), u"");
  std::string header = ReadFile(dir.file("messages.h"));
  // A reference is the byte offset of the message's slot, 8 + 4 * position: position 3 gives 0x14.
  for (const char* line : {"MessageRef D{0x8}", "MessageRef A{0xc}", "MessageRef B{0x10}", "MessageRef C{0x14}"}) {
    EXPECT_NE(header.find(line), std::string::npos) << line;
  }
}

TEST(Msgcat, BadInputFailsWithFileAndLine) {
  std::string many;
  for (int i = 0; i < 645; ++i) many += "M" + std::to_string(i) + " \"t\"\n";
  const std::pair<std::string, std::string> cases[] = {
      {"A \"x\"\nA \"y\"\n", "x.msg:2"},                // symbol twice
      {"A @5 \"x\"\nB @5 \"y\"\n", "x.msg:2"},          // position twice
      {"A \"x\\q\"\n", "x.msg:1"},                      // unknown escape
      {"\nA \"x\n", "x.msg:2"},                          // unterminated text
      {"A x\n", "x.msg:1"},                              // no quotes
      {"A @644 \"x\"\n", "x.msg:1"},                     // position out of range
      {"A \"x\" y\n", "x.msg:1"},                        // text after the message
      {"1A \"x\"\n", "x.msg:1"},                         // not a symbol
      {"A \"\\u12\"\n", "x.msg:1"},                      // short \u
      {"A \"\\u0000\"\n", "x.msg:1"},                    // NUL
      {"A \"\xC3\"\n", "x.msg:1"},                       // not UTF-8
      {many, "x.msg:645"},                               // one message too many
  };
  for (const auto& [content, where] : cases) {
    test::ScratchDir dir;
    WriteFile(dir.file("x.msg"), content);
    auto run = RunMsgcat(dir, {"x.msg"});
    EXPECT_EQ(run.status, 1) << where;
    EXPECT_NE(run.output.find(where), std::string::npos) << run.output;
  }
}

TEST(Msgcat, DuplicateAcrossFilesNamesBoth) {
  test::ScratchDir dir;
  WriteFile(dir.file("core.msg"), "SAME \"x\"\n");
  WriteFile(dir.file("file.msg"), "OTHER @1 \"y\"\nSAME \"z\"\n");
  auto run = RunMsgcat(dir, {"core.msg", "file.msg"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("file.msg:2"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("core.msg:1"), std::string::npos) << run.output;
}

}  // namespace
