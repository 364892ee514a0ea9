#include "core/common/language.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/common/assert.h"
#include "core/common/text.h"

namespace {

constexpr char kSystemLocaleFile[] = "/etc/i18n";
constexpr size_t kLocaleBufferSize = 32;
constexpr off_t kLocaleFileSkip = 5;  // the file's variable name and "=" before the locale

struct LocaleRow {
  const char* key;
  const char* code;
};

// A locale name matches the first row whose key it begins with.
constexpr LocaleRow kLocaleTable[] = {
    {"zh_TW", "zh_TW"}, {"zh_HK", "zh_TW"}, {"zh_MO", "zh_TW"}, {"zh_Hant", "zh_TW"},
    {"en_UK", "en_GB"}, {"es_MX", "es_MX"}, {"pt_BR", "pt_BR"}, {"en_GB", "en_GB"},
};

// A code in the list is followed by its alias.
constexpr LocaleRow kAliasTable[] = {{"zh_TW", "zh"}, {"es", "es_ES"}, {"pt_BR", "pt"}};

// Registrations whose first call is running; under the settings' lock.
uint32_t g_nestingCount = 0;

bool Contains(const std::vector<std::string>& list, const std::string& code) {
  return std::find(list.begin(), list.end(), code) != list.end();
}

}  // namespace

LanguageSettings::LanguageSettings() : languages(LanguageTesting::BuildLanguageList(GetSystemLanguages())) {}

LanguageSettings& GetLanguageSettings() {
  static LanguageSettings settings;
  return settings;
}

std::string MapLocaleName(const char* locale) {
  if (!locale || strlen(locale) < 2) return std::string();
  for (const auto& row : kLocaleTable)
    if (strncmp(locale, row.key, strlen(row.key)) == 0) return row.code;
  return std::string(locale, 2);
}

std::vector<std::string> GetSystemLanguages() { return LanguageTesting::GetSystemLanguagesFrom(kSystemLocaleFile); }

void RegisterLanguageChangeCallback(LanguageChangeCallback callback) {
  LanguageSettings& settings = GetLanguageSettings();
  Common::ScopedLock<Common::Mutex> guard(settings.lock);
  if (!callback || std::find(settings.callbacks.begin(), settings.callbacks.end(), callback) != settings.callbacks.end())
    return;
  // Behind the new callback stay those whose first call is running, so that one registered from inside
  // another's first call lands before it.
  const size_t behind = std::min<size_t>(g_nestingCount, settings.callbacks.size());
  settings.callbacks.insert(settings.callbacks.end() - static_cast<std::ptrdiff_t>(behind), callback);
  struct Nesting {
    Nesting() { ++g_nestingCount; }
    ~Nesting() { --g_nestingCount; }
  } nesting;
  callback();
}

void UnregisterLanguageChangeCallback(LanguageChangeCallback callback) {
  LanguageSettings& settings = GetLanguageSettings();
  Common::ScopedLock<Common::Mutex> guard(settings.lock);
  std::erase(settings.callbacks, callback);
}

namespace LanguageTesting {

std::vector<std::string> GetSystemLanguagesFrom(const char* i18nPath) {
  char text[kLocaleBufferSize];
  const int descriptor = open(i18nPath, O_RDONLY | O_CLOEXEC);
  if (descriptor >= 0) {
    ssize_t count = 0;
    if (lseek(descriptor, kLocaleFileSkip, SEEK_CUR) > 0) count = read(descriptor, text, sizeof text - 1);
    CheckedClose(descriptor);
    // The rest of the line (an encoding suffix, a newline) stays behind the locale and does not matter.
    if (count > 1) {
      text[count] = 0;
      return {MapLocaleName(text)};
    }
  }
  const char* lang = getenv("LANG");
  if (!lang) return {};
  strncpy(text, lang, sizeof text - 1);
  text[sizeof text - 1] = 0;
  return {MapLocaleName(text)};
}

std::vector<std::string> BuildLanguageList(const std::vector<std::string>& systemLanguages) {
  std::vector<std::string> work;
  for (const auto& code : systemLanguages) {
    if (code.empty()) continue;
    work.push_back(code);
    for (const auto& alias : kAliasTable)
      if (code == alias.key) work.push_back(alias.code);
  }
  if (work.empty()) work.push_back(kDefaultLanguage);
  std::vector<std::string> languages;
  for (const auto& code : work)
    if (!Contains(languages, code)) languages.push_back(code);
  return languages;
}

void SetLanguages(const std::vector<std::string>& languages) {
  LanguageSettings& settings = GetLanguageSettings();
  Common::ScopedLock<Common::Mutex> guard(settings.lock);
  settings.languages = BuildLanguageList(languages);
  const std::vector<LanguageChangeCallback> callbacks = settings.callbacks;
  for (LanguageChangeCallback callback : callbacks) callback();
}

}  // namespace LanguageTesting
