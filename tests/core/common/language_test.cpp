/*
 * Checks how locale names become language codes, how these become an ordered list of languages,
 * and how that list picks a member from a zip directory. The language list, the callback list and
 * LANG belong to the whole process, so tests that change them restore them at the end. The
 * callbacks append their names to g_calls, which is cleared before each step whose calls are
 * compared.
 */
#include "core/common/language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/file/localized_file.h"
#include "core/file/zipfile.h"
#include "support/process.h"
#include "tests/core/file/memory_file.h"

namespace {

using Codes = std::vector<std::string>;

// Some regions keep a code of their own, such as es_MX, while others fall back to the bare
// language, as en_US does to en. "C", an empty name and null all give an empty code, not a default
// language.
TEST(Language, MapsLocaleNamesToCatalogueCodes) {
  const std::pair<const char*, std::string> cases[] = {
      {"zh_Hant_TW.UTF-8", "zh_TW"}, {"zh_HK.UTF-8", "zh_TW"}, {"zh_MO", "zh_TW"}, {"zh_TW", "zh_TW"},
      {"zh_CN.UTF-8", "zh"},         {"en_UK", "en_GB"},       {"en_GB.UTF-8", "en_GB"}, {"en_US.UTF-8", "en"},
      {"es_MX.UTF-8", "es_MX"},      {"pt_BR", "pt_BR"},       {"pt_PT", "pt"},          {"de", "de"},
      {"C", ""},                     {"", ""},                 {nullptr, ""},
  };
  for (const auto& [locale, code] : cases) EXPECT_EQ(MapLocaleName(locale), code) << (locale ? locale : "null");
}

TEST(Language, BuildsTheListWithAliases) {
  // Each pair holds the system's codes and the list built from them. zh_TW gains zh as a fallback,
  // es_MX gains nothing, and an alias already in the list isn't added twice. An empty code or no
  // code at all ends as en.
  const std::pair<Codes, Codes> cases[] = {
      {{"de"}, {"de"}},           {{"zh_TW"}, {"zh_TW", "zh"}}, {{"es"}, {"es", "es_ES"}},
      {{"pt_BR"}, {"pt_BR", "pt"}}, {{""}, {"en"}},             {{}, {"en"}},
      {{"es_MX"}, {"es_MX"}},     {{"zh_TW", "zh"}, {"zh_TW", "zh"}},
  };
  for (const auto& [system, languages] : cases)
    EXPECT_EQ(LanguageTesting::BuildLanguageList(system), languages) << (system.empty() ? "none" : system[0]);
}

// "/etc/i18n" wins when it holds more than its five-byte prefix; otherwise "LANG" decides.
TEST(Language, ReadsTheSystemLocaleFileBeforeLang) {
  test::ScratchDir scratch;
  const char* saved = getenv("LANG");
  // setenv may invalidate the pointer from getenv, so the text is copied first; afterwards the
  // pointer only tells whether LANG was set.
  const std::string savedLang = saved ? saved : "";
  setenv("LANG", "fr_FR.UTF-8", 1);
  const std::string file = scratch.file("i18n");
  struct Case {
    const char* content;  // null: no file
    Codes codes;
  };
  // The first five bytes are skipped, not compared, so "12345" serves as well as "LANG=".
  const Case cases[] = {
      {"LANG=de_DE.UTF-8\n", {"de"}},
      {"12345zh_Hant_TW.UTF-8 and a very long rest of the line", {"zh_TW"}},
      {"LANG=d", {"fr"}},  // one byte after the prefix is not enough
      {"LANG=", {"fr"}},
      {nullptr, {"fr"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "no file");
    // Each case starts without the file, so nothing is left over from the one before, and the last
    // case leaves none for the checks after the loop.
    std::remove(file.c_str());
    if (c.content) std::ofstream(file) << c.content;
    EXPECT_EQ(LanguageTesting::GetSystemLanguagesFrom(file.c_str()), c.codes);
  }
  // A LANG of one letter gives a list with one empty code, but an unset LANG gives an empty list.
  setenv("LANG", "x", 1);
  EXPECT_EQ(LanguageTesting::GetSystemLanguagesFrom(file.c_str()), Codes{""});
  unsetenv("LANG");
  EXPECT_EQ(LanguageTesting::GetSystemLanguagesFrom(file.c_str()), Codes{});
  if (saved) setenv("LANG", savedLang.c_str(), 1);
}

// Callbacks of the tests: each records its calls.
std::vector<std::string> g_calls;
void Outer();
void Inner() { g_calls.push_back("inner"); }
// Registers another callback from inside its own call, which tests that the callback list copes
// with nested registration.
void Outer() {
  g_calls.push_back("outer");
  RegisterLanguageChangeCallback(Inner);
}
void Plain() { g_calls.push_back("plain"); }

// Gives the size of the list when the callback is absent, which is how the test below sees that
// one was removed.
size_t PositionOf(LanguageChangeCallback callback) {
  auto& callbacks = GetLanguageSettings().callbacks;
  return static_cast<size_t>(std::find(callbacks.begin(), callbacks.end(), callback) - callbacks.begin());
}

TEST(Language, RegistersCallbacksOnceAndCallsThemAtOnce) {
  g_calls.clear();
  RegisterLanguageChangeCallback(Plain);
  // The second registration of the same function must not call it again.
  RegisterLanguageChangeCallback(Plain);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"plain"}));

  // One registered during another's first call lands before it.
  g_calls.clear();
  RegisterLanguageChangeCallback(Outer);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"outer", "inner"}));
  EXPECT_LT(PositionOf(Inner), PositionOf(Outer));
  EXPECT_LT(PositionOf(Plain), PositionOf(Inner));

  // A change of languages runs them all.
  const Codes saved = GetLanguageSettings().languages;
  g_calls.clear();
  // Outer registers Inner again during this change, but that adds no call, so there are three
  // entries and not four.
  LanguageTesting::SetLanguages({"de"});
  EXPECT_EQ(GetLanguageSettings().languages, Codes{"de"});
  EXPECT_EQ(g_calls, (std::vector<std::string>{"plain", "inner", "outer"}));  // inner is registered already

  // The callbacks must go before the saved languages are set again, because setting them calls
  // whatever is still registered.
  for (auto* callback : {Plain, Outer, Inner}) UnregisterLanguageChangeCallback(callback);
  EXPECT_EQ(PositionOf(Plain), GetLanguageSettings().callbacks.size());
  g_calls.clear();
  LanguageTesting::SetLanguages(saved);
  EXPECT_TRUE(g_calls.empty());
}

// Lets a unique_ptr to si_dir delete the object through its i_dir base.
struct DirDeleter {
  void operator()(i_dir* dir) const { delete dir; }
};

TEST(Language, OpensTheMemberOfTheFirstLanguageThatHasIt) {
  test::ScratchDir scratch;
  const std::string path = scratch.file("mixed.zip");
  ASSERT_EQ(test::RunPython("tests/oracles/zip_fixtures.py", "make mixed " + path).status, 0);
  std::ifstream in(path, std::ios::binary);
  si_dir* made = nullptr;
  CreateZipDir(&made, new test::MemoryFile(std::string(std::istreambuf_iterator<char>(in), {})));
  std::unique_ptr<si_dir, DirDeleter> root(made);
  ASSERT_TRUE(root);

  const Codes saved = GetLanguageSettings().languages;
  struct Case {
    Codes languages;
    const char* name;
    std::string language;  // the code reported, "" when nothing opens
    uint64_t size;
  };
  // The German member has 5100 bytes and the root one none, so the size shows which was opened.
  // For fr then de, the missing French member is passed over before the root is tried; with en
  // first, the root wins over de.
  const Case cases[] = {
      {{"fr", "de"}, "vantrel.msg", "de", 5100},
      {{"de"}, "VANTREL.msg", "de", 5100},
      {{"fr"}, "vantrel.msg", "en", 0},    // the root member
      {{"en", "de"}, "vantrel.msg", "en", 0},
      {{"de"}, "locales", "en", 5},        // no de/locales: the root one
      {{"de"}, "missing", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.languages[0] + " " + c.name);
    LanguageTesting::SetLanguages(c.languages);
    char language[8] = "xxxxxxx";
    std::unique_ptr<ri_file> file(OpenLocalizedFile(root.get(), c.name, language, sizeof language));
    EXPECT_EQ(file != nullptr, !c.language.empty());
    if (file) {
      EXPECT_EQ(language, c.language);
      EXPECT_EQ(file->GetSize(), c.size);
    }
  }
  LanguageTesting::SetLanguages({"de"});
  // Two bytes hold one letter and the terminator, so "de" is cut to "d"; the x in the second byte
  // proves that the terminator is written.
  char shortOut[2] = {'x', 'x'};
  std::unique_ptr<ri_file> file(OpenLocalizedFile(root.get(), "vantrel.msg", shortOut, sizeof shortOut));
  EXPECT_EQ(std::string(shortOut), "d");
  // A caller that doesn't need the language code may pass null and size 0.
  file.reset(OpenLocalizedFile(root.get(), "vantrel.msg", nullptr, 0));
  EXPECT_TRUE(file);
  file.reset(OpenResourceFile(root.get(), "vantrel.msg", "de"));
  EXPECT_EQ(file->GetSize(), 5100u);
  EXPECT_EQ(OpenResourceFile(nullptr, "vantrel.msg", nullptr), nullptr);
  // Without a language nothing opens, although the root holds a member of that name.
  EXPECT_EQ(OpenLanguageFile(root.get(), "vantrel.msg", ""), nullptr);
  EXPECT_EQ(OpenLanguageFile(root.get(), "vantrel.msg", nullptr), nullptr);
  LanguageTesting::SetLanguages(saved);
}

}  // namespace
