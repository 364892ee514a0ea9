#include "core/file/localized_file.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/language.h"
#include "core/common/text.h"

ri_file* OpenLanguageFile(si_dir* root, const char* name, const char* language) {
  if (!root || !name || !language || !*language) return nullptr;
  const std::string member = strcmp(language, kDefaultLanguage) == 0 ? name : std::string(language) + "/" + name;
  return root->OpenI(Common::ToUtf16(member.c_str()).c_str(), false);
}

ri_file* OpenLocalizedFile(si_dir* root, const char* name, char* outLanguage, uint32_t outLanguageSize) {
  LanguageSettings& settings = GetLanguageSettings();
  std::vector<std::string> languages;
  {
    Common::ScopedLock<Common::Mutex> guard(settings.lock);
    languages = settings.languages;
  }
  // The output is always terminated, also when it is too short for the code.
  auto report = [&](const std::string& code) {
    if (!outLanguage || outLanguageSize == 0) return;
    const size_t length = std::min<size_t>(code.size(), outLanguageSize - 1);
    memcpy(outLanguage, code.data(), length);
    outLanguage[length] = 0;
  };
  for (const auto& language : languages) {
    if (ri_file* file = OpenLanguageFile(root, name, language.c_str())) {
      report(language);
      return file;
    }
  }
  report(kDefaultLanguage);
  return OpenLanguageFile(root, name, kDefaultLanguage);
}

ri_file* OpenResourceFile(si_dir* root, const char* name, const char* language) {
  if (!root) return nullptr;
  if (language) return OpenLanguageFile(root, name, language);
  return OpenLocalizedFile(root, name, nullptr, 0);
}
