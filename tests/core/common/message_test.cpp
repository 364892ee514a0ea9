// The message catalogue (built-in image, references, loaded images), placeholder formatting and wildcard
// matching.
#include "core/common/message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/catalogue.h"
#include "core/common/error.h"
#include "core/common/messages.h"

namespace {

// Copies the bytes instead of casting the pointer, so the address needs no particular alignment.
uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

TEST(MessageCatalogue, BuiltinImageHeaderAndReferences) {
  Common::CatalogueRange builtin = Common::GetBuiltinCatalogue();
  EXPECT_EQ(Word(builtin.base), builtin.size);
  // The second word counts the words of the header: 2 leading ones plus 644 offsets make 646.
  EXPECT_EQ(Word(builtin.base + 4), 646u);
  EXPECT_EQ(Word(builtin.base - 4), 646u);  // stored behind the header-length word
  // A position is the byte offset of the message's slot in the table: 0x8a4 is 2212, and (2212 -
  // 8) / 4 gives message 551.
  EXPECT_EQ(Common::Msg::FILE_OPEN_ERROR.position, 0x8a4u);
  EXPECT_EQ(std::u16string(Common::GetMessageText(Common::MessageRef{0x8a4})),
            u"Error occurred while opening the file.");
  for (uint32_t i : {0u, 643u}) {
    const char16_t* text = Common::GetMessageText(Common::MessageAt(i));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(builtin.Contains(text));
  }
  // The first position past the table is 8 + 4 * 644 = 2584, and position 0 falls on the size
  // word; neither is a message slot, so both give null.
  EXPECT_EQ(Common::GetMessageText(Common::MessageRef{8 + 4 * 644}), nullptr);
  EXPECT_EQ(Common::GetMessageText(Common::MessageRef{0}), nullptr);
  EXPECT_TRUE(Common::IsCatalogueInitialised());
}

// A copy of the built-in image with every text replaced by "T<index>".
std::vector<uint8_t> TranslatedImage() {
  // Makes room for the header first. Texts are appended behind it, so the current size is where
  // the next text will start.
  std::vector<uint8_t> image(8 + 4 * 644);
  for (uint32_t i = 0; i < 644; ++i) {
    // Offsets count from their own slot, not from the start of the image: text 0 starts at 2584
    // and its slot is at 8, so 2576 is stored.
    uint32_t offset = static_cast<uint32_t>(image.size()) - (8 + 4 * i);
    std::memcpy(&image[8 + 4 * i], &offset, 4);
    std::u16string text = u"T";
    for (char c : std::to_string(i)) text.push_back(static_cast<char16_t>(c));
    auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
    // The extra unit copies the terminator, which a sound image must have.
    image.insert(image.end(), bytes, bytes + 2 * (text.size() + 1));
  }
  uint32_t size = static_cast<uint32_t>(image.size()), words = 646;
  std::memcpy(&image[0], &size, 4);
  std::memcpy(&image[4], &words, 4);
  return image;
}

// Each load gets its own heap copy, so the same image can be loaded again while texts of an
// earlier copy are still being read.
uint8_t* Copy(const std::vector<uint8_t>& v) {
  auto* p = new uint8_t[v.size()];
  std::memcpy(p, v.data(), v.size());
  return p;
}

TEST(MessageCatalogue, LoadedImageBecomesCurrentAndEarlierTextsStay) {
  std::vector<uint8_t> image = TranslatedImage();
  const char16_t* english = Common::GetMessageText(Common::Msg::FILE_OPEN_ERROR);
  ASSERT_TRUE(Common::UseLoadedCatalogue(Copy(image), static_cast<uint32_t>(image.size())));
  EXPECT_EQ(std::u16string(Common::GetMessageText(Common::Msg::FILE_OPEN_ERROR)), u"T551");
  EXPECT_EQ(Common::GetCurrentCatalogue().size, image.size());
  // A text of a catalogue that is no longer current is copied into the record.
  Common::Error fromEarlier(0x40007, english, Common::SourceLocation{});
  // A text offset equal to the record's size means that the characters lie directly behind the
  // record, as a copy, and not in the catalogue.
  EXPECT_EQ(reinterpret_cast<const Common::TextErrorRecord*>(fromEarlier.GetRecord())->text,
            sizeof(Common::TextErrorRecord));
  const char16_t* translated = Common::GetMessageText(Common::MessageAt(3));
  ASSERT_TRUE(Common::UseLoadedCatalogue(Copy(image), static_cast<uint32_t>(image.size())));
  EXPECT_EQ(std::u16string(translated), u"T3");  // still readable after another became current
  Common::UseBuiltinCatalogue();
  // Compares pointers, not characters: the built-in text is found again at its old address.
  EXPECT_EQ(Common::GetMessageText(Common::Msg::FILE_OPEN_ERROR), english);
}

TEST(MessageCatalogue, UnsoundImagesAreRefused) {
  std::vector<uint8_t> good = TranslatedImage();
  // Each variant breaks one rule: the stated size, the header word count (0x286 becomes 0x285, so
  // 645), an offset that leads out of the image, and the last text's terminator, whose high byte
  // becomes nonzero.
  auto sizeWrong = good;
  sizeWrong[0] ^= 1;
  auto headerWrong = good;
  headerWrong[4] = 0x85;
  auto offsetOut = good;
  uint32_t far = 0x7FFFFFFF;
  std::memcpy(&offsetOut[8 + 4 * 10], &far, 4);
  auto unterminated = good;
  unterminated.back() = 'x';
  for (const auto* bad : {&sizeWrong, &headerWrong, &offsetOut, &unterminated}) {
    // Loads a sound image first, so that a refusal has to switch back to the built-in catalogue
    // and can't pass by changing nothing.
    ASSERT_TRUE(Common::UseLoadedCatalogue(Copy(good), static_cast<uint32_t>(good.size())));
    EXPECT_FALSE(Common::UseLoadedCatalogue(Copy(*bad), static_cast<uint32_t>(bad->size())));
    EXPECT_EQ(Common::GetCurrentCatalogue().base, Common::GetBuiltinCatalogue().base);
  }
  EXPECT_FALSE(Common::UseLoadedCatalogue(nullptr, 0));
}

int g_initRuns = 0;
const char16_t* g_textDuringInit = nullptr;
// Global because the initialiser takes no arguments.
std::vector<uint8_t> g_translated;

void TestInitialiser() {
  ++g_initRuns;
  // Nothing has been loaded yet at this point, so this lookup must give the built-in text.
  g_textDuringInit = Common::GetMessageText(Common::Msg::FILE_OPEN_ERROR);  // must not recurse
  // Spoils errno on purpose; the test then checks that the lookup which started the initialiser
  // has restored it.
  errno = EIO;
  Common::UseLoadedCatalogue(Copy(g_translated), static_cast<uint32_t>(g_translated.size()));
}

TEST(MessageCatalogue, FirstLookupRunsTheInitialiserOnce) {
  g_translated = TranslatedImage();
  Common::CatalogueInitialiser previous = Common::SetCatalogueInitialiser(TestInitialiser);
  // Earlier lookups in the process may have used up the single run, so the state is reset after
  // the new initialiser is set.
  Common::ResetCatalogueInitialisationForTesting();
  errno = ENOENT;
  const char16_t* first = Common::GetMessageText(Common::Msg::FILE_OPEN_ERROR);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(g_initRuns, 1);
  EXPECT_TRUE(Common::GetBuiltinCatalogue().Contains(g_textDuringInit));
  // The very lookup that triggers the initialiser already answers from the image it loaded.
  EXPECT_EQ(std::u16string(first), u"T551");
  Common::GetMessageText(Common::Msg::FILE_OPEN_ERROR);
  EXPECT_EQ(g_initRuns, 1);
  EXPECT_TRUE(Common::IsCatalogueInitialised());
  Common::SetCatalogueInitialiser(previous);
  Common::UseBuiltinCatalogue();
}

std::u16string Format(const std::u16string& format, const std::vector<std::u16string>& args) {
  // The old content would show up in the result if FormatText appended to its output instead of
  // replacing it.
  std::u16string out = u"stale";
  return Common::FormatText(out, format, args);
}

TEST(MessageFormat, Placeholders) {
  // With a and b as arguments 0 and 1, an opening brace that doesn't start a valid placeholder
  // stays as text and the scan goes on, so "{12 {0}" gives "{12 a". An index without an argument,
  // like {5}, is kept as written. 4294967297 is 2^32 + 1, which is cut to 1 and gives b.
  struct Case {
    std::u16string format;
    std::u16string expected;
  } cases[] = {
      {u"{1} {0}", u"b a"},
      {u"{x} {0}", u"{x} a"},
      {u"{12 {0}", u"{12 a"},
      {u"{0", u"{0"},
      {u"{", u"{"},
      {u"{0}{5}{1}", u"a{5}{1}"},
      {u"{00000000000000000000000000001}", u"b"},
      {u"{4294967297}", u"b"},  // cut to 32 bits
      {u"{{0}}", u"{a}"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.format, {u"a", u"b"}), c.expected);
  EXPECT_EQ(Format(u"{0}{0}!", {u"{0}"}), u"{0}{0}!");  // inserted text is not expanded again
}

TEST(MessageWildcard, Patterns) {
  // Here % stands for any run of characters, even an empty one, and _ for exactly one. An empty
  // pattern matches every text, as "abc" shows. For "abcbc" and "%bc" the first "bc" leaves
  // characters over, so the matcher must go on to the second.
  struct Case {
    std::u16string text, pattern;
    bool match;
  } cases[] = {
      {u"abc", u"a%", true},     {u"abc", u"a_c", true},   {u"abc", u"", true},     {u"", u"", true},
      {u"", u"%", true},         {u"", u"_", false},       {u"abc", u"a_", false},  {u"abc", u"%c", true},
      {u"abcbc", u"%bc", true},  {u"abcbd", u"%bc", false}, {u"aXbYc", u"a%b%c", true},
      {u"ab", u"a%%", true},     {u"abc", u"abcd", false}, {u"abc", u"%x%", false},
      {u"mississippi", u"m%iss%ppi", true},              {u"abc", u"ABC", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Common::MatchWildcard(c.text, c.pattern, u'%', u'_'), c.match)
        << std::string(c.text.begin(), c.text.end()) << " ~ " << std::string(c.pattern.begin(), c.pattern.end());
  }
}

}  // namespace
