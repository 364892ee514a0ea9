#pragma once
// The user's languages, in order of preference. The language comes from "/etc/i18n" or, when that gives
// nothing, from "LANG". The message catalogue follows language changes through the language-change
// callbacks; core/file/localized_file.h opens a resource member for the first language that has it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/mutex.h"

using LanguageChangeCallback = void (*)();

// The language of the members at an archive's root, and the last resort of every lookup.
inline constexpr char kDefaultLanguage[] = "en";

struct LanguageSettings {
  LanguageSettings();

  std::vector<std::string> languages;  // never empty, no duplicates
  Common::Mutex lock;                  // guards languages and callbacks; recursive
  std::vector<LanguageChangeCallback> callbacks;
};

// The process's settings, built on first use.
LanguageSettings& GetLanguageSettings();

// The catalogue's language code for a locale name ("zh_HK.UTF-8" -> "zh_TW", "de_DE" -> "de"); the empty
// string for a null name or one shorter than two characters.
std::string MapLocaleName(const char* locale);

// Zero or one language code from the system.
std::vector<std::string> GetSystemLanguages();

// Adds a callback (once) and calls it at once; a callback registered from inside another one's first call
// is placed before that one.
void RegisterLanguageChangeCallback(LanguageChangeCallback callback);
void UnregisterLanguageChangeCallback(LanguageChangeCallback callback);

namespace LanguageTesting {
// GetSystemLanguages with another file in place of "/etc/i18n".
std::vector<std::string> GetSystemLanguagesFrom(const char* i18nPath);
// The languages the settings build from the system's codes.
std::vector<std::string> BuildLanguageList(const std::vector<std::string>& systemLanguages);
// Replaces the languages and runs every callback, as a change of the system language would.
void SetLanguages(const std::vector<std::string>& languages);
}  // namespace LanguageTesting
