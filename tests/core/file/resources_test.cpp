#include "core/file/resources.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common/catalogue.h"
#include "core/common/language.h"
#include "core/common/message.h"
#include "core/common/messages.h"
#include "core/common/text.h"
#include "core/file/zipfile.h"
#include "support/process.h"
#include "tests/core/file/memory_file.h"

namespace {

constexpr char16_t kGermanNotFound[] = u"Testtext: Die angegebene Datei existiert nicht.";
constexpr char16_t kGermanCorrupted[] = u"Testtext: Die Datei ist besch\u00e4digt.";

struct DirDeleter {
  void operator()(i_dir* dir) const { delete dir; }
};
using DirPtr = std::unique_ptr<si_dir, DirDeleter>;

DirPtr OpenArchiveOf(const std::string& modulePath) {
  return DirPtr(OpenResourceArchive(Common::ToUtf16(modulePath.c_str()).c_str()));
}

// The whole member, or "<missing>".
std::string Member(si_dir& root, const char16_t* name) {
  std::unique_ptr<ri_file> file(root.OpenI(name, false));
  if (!file) return "<missing>";
  std::string data(file->GetSize(), '\0');
  file->i_file::Read(data.data(), data.size());
  return file->HasError() ? "<unreadable>" : data;
}

void Copy(const std::string& from, const std::string& to) {
  ASSERT_EQ(test::RunCommand("cp " + test::ShellQuote(from) + " " + test::ShellQuote(to)).status, 0);
}

std::u16string Text(Common::MessageRef message) { return Common::GetMessageText(message); }

// The archive beside the module wins; its name replaces the module's extension, if any.
TEST(ResourceArchive, IsFoundBesideTheModuleOrInsideIt) {
  test::ScratchDir scratch;
  ASSERT_EQ(test::RunCommand("mkdir -p " + scratch.file("dir.d")).status, 0);
  struct Case {
    std::string module;   // copied from the library
    std::string archive;  // the test archive is copied here, when given
    std::string locales;  // what the opened archive says, "" when none opens
  };
  const Case cases[] = {
      {"libx.so", "libx.dat", "en,de"},
      {"liby.so", "", "en"},  // the library's own ".zip" section
      {"noext", "noext.dat", "en,de"},
      {"dir.d/lib", "dir.d/lib.dat", "en,de"},
      {"a.b.so", "a.b.dat", "en,de"},
      {"libz.so", "libz.so.dat", "en"},  // not the archive's name: the module is read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    Copy(VANTREL_LIBRARY_PATH, scratch.file(c.module));
    if (!c.archive.empty()) Copy(VANTREL_TEST_RESOURCE_ARCHIVE, scratch.file(c.archive));
    DirPtr root = OpenArchiveOf(scratch.file(c.module));
    ASSERT_TRUE(root);
    EXPECT_EQ(Member(*root, u"locales"), c.locales);
    EXPECT_EQ(Member(*root, u"vantrel.msg"), "");
  }
  EXPECT_FALSE(OpenArchiveOf(scratch.file("missing.so")));
  std::ofstream(scratch.file("plain.so")) << "not an archive";
  EXPECT_FALSE(OpenArchiveOf(scratch.file("plain.so")));
  EXPECT_EQ(OpenResourceArchive(nullptr), nullptr);
}

// The library's section holds the archive the build made, with no translation it does not have; Python
// reads the section's bytes as the same archive, and the build makes the same bytes again.
TEST(ResourceArchive, LibrarySectionHoldsTheBuiltArchive) {
  test::ScratchDir scratch;
  const std::string section = scratch.file("section.zip");
  ASSERT_EQ(test::RunCommand("objcopy --dump-section .zip=" + section + " " + VANTREL_LIBRARY_PATH + " " +
                             scratch.file("copy.so")).status, 0);
  const auto listed = test::RunPython("tests/oracles/zip_fixtures.py", "list " + section);
  ASSERT_EQ(listed.status, 0);
  std::istringstream lines(listed.output);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(names, (std::vector<std::string>{"76616e7472656c2e6d7367", "6c6f63616c6573"}));  // vantrel.msg, locales

  const std::string again = scratch.file("again.zip");
  const auto built = test::RunCommand(std::string(VANTREL_PYTHON) + " " + VANTREL_SOURCE_DIR +
                                      "/tools/resarchive/resarchive.py --output " + again + " " +
                                      VANTREL_SOURCE_DIR + "/core/common/messages/*.msg");
  ASSERT_EQ(built.status, 0);
  EXPECT_EQ(test::RunCommand("cmp " + again + " " + section).status, 0);
}

class TranslatedCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLanguages_ = GetLanguageSettings().languages;
    RegisterLanguageChangeCallback(LoadMessageCatalogue);  // as the first lookup does
  }
  void TearDown() override {
    delete ResourceTesting::ReplaceResourceRoot(nullptr);
    LanguageTesting::SetLanguages(savedLanguages_);
    Common::UseBuiltinCatalogue();
  }
  static void UseRoot(DirPtr root) { delete ResourceTesting::ReplaceResourceRoot(root.release()); }

  std::vector<std::string> savedLanguages_;
};

// Both places of the archive, for real: the ".dat" file and a module's ".zip" section.
TEST_F(TranslatedCatalogue, BecomesCurrentForItsLanguage) {
  test::ScratchDir scratch;
  Copy(VANTREL_TEST_RESOURCE_ARCHIVE, scratch.file("libm.dat"));
  Copy(VANTREL_LIBRARY_PATH, scratch.file("libm.so"));
  for (const std::string& module : {scratch.file("libm.so"), std::string(VANTREL_TEST_RESOURCE_MODULE)}) {
    SCOPED_TRACE(module);
    UseRoot(OpenArchiveOf(module));
    LanguageTesting::SetLanguages({"de"});
    EXPECT_EQ(Text(Common::Msg::FILE_NOT_FOUND), kGermanNotFound);
    EXPECT_EQ(Text(Common::Msg::FILE_CORRUPTED), kGermanCorrupted);
    EXPECT_EQ(Text(Common::Msg::FILE_OPEN_ERROR), u"Error occurred while opening the file.");  // not translated
    const char16_t* german = Common::GetMessageText(Common::Msg::FILE_NOT_FOUND);
    EXPECT_NE(Common::GetCurrentCatalogue().base, Common::GetBuiltinCatalogue().base);

    for (const char* other : {"en", "fr", "es_MX"}) {
      LanguageTesting::SetLanguages({other});
      EXPECT_EQ(Common::GetCurrentCatalogue().base, Common::GetBuiltinCatalogue().base) << other;
      EXPECT_EQ(Text(Common::Msg::FILE_NOT_FOUND), u"The specified file does not exist.");
    }
    EXPECT_EQ(std::u16string(german), kGermanNotFound);  // a loaded catalogue stays until unload
  }
}

// A catalogue is checked whole before it becomes current; a bad one leaves the built-in one.
TEST_F(TranslatedCatalogue, BadCataloguesAreRefused) {
  test::ScratchDir scratch;
  DirPtr source = OpenArchiveOf(VANTREL_TEST_RESOURCE_MODULE);
  ASSERT_TRUE(source);
  const std::string good = Member(*source, u"de/vantrel.msg");
  ASSERT_GT(good.size(), 2600u);
  auto word = [](std::string& image, size_t at, uint32_t value) { memcpy(image.data() + at, &value, 4); };
  struct Case {
    const char* name;
    std::string image;
  };
  std::vector<Case> cases;
  cases.push_back({"good", good});
  {
    std::string image = good;
    word(image, 8 + 4 * 10, static_cast<uint32_t>(image.size()));  // an offset past the end
    cases.push_back({"offset outside", image});
  }
  {
    std::string image = good;
    image[image.size() - 1] = 'x';  // the last text has no terminating NUL inside the image
    cases.push_back({"unterminated", image});
  }
  {
    std::string image = good;
    word(image, 0, static_cast<uint32_t>(image.size() + 2));
    cases.push_back({"size word", image});
  }
  {
    std::string image = good;
    word(image, 4, 645);
    cases.push_back({"header words", image});
  }
  cases.push_back({"short", good.substr(0, 7)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = scratch.file("image");
    std::ofstream(image, std::ios::binary) << c.image;
    const std::string archive = scratch.file("libbad.dat");
    ASSERT_EQ(test::RunPython("tests/oracles/zip_fixtures.py", "pack " + archive + " de/vantrel.msg=" + image).status, 0);
    UseRoot(OpenArchiveOf(scratch.file("libbad.so")));
    LanguageTesting::SetLanguages({"de"});
    const bool accepted = std::string(c.name) == "good";
    EXPECT_EQ(Text(Common::Msg::FILE_NOT_FOUND), accepted ? kGermanNotFound : u"The specified file does not exist.");
    LanguageTesting::SetLanguages({"en"});
  }
}

TEST_F(TranslatedCatalogue, ReadResourceReadsTheMemberOfTheLanguage) {
  UseRoot(OpenArchiveOf(VANTREL_TEST_RESOURCE_MODULE));
  LanguageTesting::SetLanguages({"de"});
  uint32_t size = 0;
  std::unique_ptr<uint8_t[]> catalogue(ReadResource("vantrel.msg", &size));
  ASSERT_TRUE(catalogue);
  uint32_t first = 0;
  memcpy(&first, catalogue.get(), 4);
  EXPECT_EQ(first, size);
  std::unique_ptr<uint8_t[]> locales(ReadResource("locales", &size));  // no de/locales: the root one
  ASSERT_TRUE(locales);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(locales.get()), size), "en,de");
  EXPECT_EQ(ReadResource("missing", &size), nullptr);
  LanguageTesting::SetLanguages({"en"});
  EXPECT_EQ(ReadResource("vantrel.msg", &size), nullptr);  // the root member is empty
}

// Run only as the child of the next test, in a process where no message has been looked up yet: the first
// lookup loads the catalogue of the user's language.
TEST(DISABLED_ResourceArchiveChild, FirstLookupLoadsTheCatalogue) {
  // Opened from memory: a failed open of the file layer would look its message up already.
  std::ifstream module(VANTREL_TEST_RESOURCE_MODULE, std::ios::binary);
  si_dir* root = nullptr;
  CreateZipDir(&root, new test::MemoryFile(std::string(std::istreambuf_iterator<char>(module), {})));
  ASSERT_TRUE(root);
  delete ResourceTesting::ReplaceResourceRoot(root);
  // The parent sets LANG; a system locale file would take precedence over it.
  if (access("/etc/i18n", F_OK) == 0) LanguageTesting::SetLanguages({"de"});
  ASSERT_FALSE(Common::IsCatalogueInitialised());
  EXPECT_EQ(Text(Common::Msg::FILE_NOT_FOUND), kGermanNotFound);
  EXPECT_TRUE(Common::IsCatalogueInitialised());
  EXPECT_EQ(GetLanguageSettings().languages, std::vector<std::string>{"de"});
  const auto& callbacks = GetLanguageSettings().callbacks;
  EXPECT_NE(std::find(callbacks.begin(), callbacks.end(), LoadMessageCatalogue), callbacks.end());
}

TEST(ResourceArchive, FirstLookupLoadsTheCatalogueOfTheLanguage) {
  const auto child = test::RunCommand("LANG=de_DE.UTF-8 /proc/" + std::to_string(getpid()) + "/exe --gtest_also_run_disabled_tests"
                                      " --gtest_filter=DISABLED_ResourceArchiveChild.* 2>&1");
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}

TEST(ResourceConcurrency, OneRootIsPublished) {
  delete ResourceTesting::ReplaceResourceRoot(nullptr);
  std::vector<si_dir*> roots(4);
  std::vector<std::thread> threads;
  for (auto& root : roots) threads.emplace_back([&root] { root = GetResourceRoot(); });
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(roots[0]);  // the test program carries the library's archive as well
  for (si_dir* root : roots) EXPECT_EQ(root, roots[0]);
  EXPECT_EQ(GetResourceRoot(), roots[0]);
}

}  // namespace
