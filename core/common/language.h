#pragma once
// The user's languages, in order of preference, and opening a resource member for the first of them that
// the archive has. The language comes from "/etc/i18n" or, when that gives nothing, from "LANG". The message
// catalogue follows language changes through the language-change callbacks.
#include <cstdint>
#include <string>
#include <vector>

#include "core/common/mutex.h"
#include "core/include/file/dir.h"

using LanguageChangeCallback = void (*)();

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

// Opens the member `name` for `language`: "en" at the root, any other L as L/name. Null when the language
// is null or empty or the member does not open.
ri_file* OpenLanguageFile(si_dir* root, const char* name, const char* language);

// Opens the member for the first language of the settings that has it and writes that code into
// `outLanguage` (at most outLanguageSize - 1 characters and a NUL); when none has it, writes "en" and opens
// the member at the root. `outLanguage` may be null.
ri_file* OpenLocalizedFile(si_dir* root, const char* name, char* outLanguage, uint32_t outLanguageSize);

// OpenLanguageFile with a language, OpenLocalizedFile without; null for a null root.
ri_file* OpenResourceFile(si_dir* root, const char* name, const char* language);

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
