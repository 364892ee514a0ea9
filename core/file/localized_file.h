#pragma once
// Opening a resource member for the user's languages (core/common/language.h), first to last.
#include <cstdint>

#include "core/include/file/dir.h"

// Opens the member `name` for `language`: "en" at the root, any other L as L/name. Null when the language
// is null or empty or the member does not open.
ri_file* OpenLanguageFile(si_dir* root, const char* name, const char* language);

// Opens the member for the first language of the settings that has it and writes that code into
// `outLanguage` (at most outLanguageSize - 1 characters and a NUL); when none has it, writes "en" and opens
// the member at the root. `outLanguage` may be null.
ri_file* OpenLocalizedFile(si_dir* root, const char* name, char* outLanguage, uint32_t outLanguageSize);

// OpenLanguageFile with a language, OpenLocalizedFile without; null for a null root.
ri_file* OpenResourceFile(si_dir* root, const char* name, const char* language);
