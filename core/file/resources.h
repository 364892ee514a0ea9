#pragma once
// The library's resource archive and its translated message catalogues. The archive is a zip in the file
// named like the library with the extension ".dat" or, when there is none, in the library's own ".zip"
// section; it holds "L/vantrel.msg" per language L, an empty root "vantrel.msg" and "locales". The first
// message lookup makes the catalogue of the user's language current (see core/common/catalogue.h).
#include <cstdint>

#include "core/include/file/dir.h"

// Reads "vantrel.msg" for the current language and makes it current; the built-in image when there is
// none or it is not sound.
void LoadMessageCatalogue();

// The whole member `name` for the user's language in a new array (delete[]) and its size; null when the
// member is missing, empty, too large or unreadable, or there is no archive.
uint8_t* ReadResource(const char* name, uint32_t* outSize);

// The archive of this module, opened on first use and kept until unload; null when none could be opened
// (a later call tries again).
si_dir* GetResourceRoot();

// Opens the archive belonging to a module file: "<path without its extension>.dat" beside it, else the
// module file itself.
si_dir* OpenResourceArchive(const char16_t* modulePath);

namespace ResourceTesting {
// Puts `root` in place of the resource root (null: none, so the next GetResourceRoot opens it again) and
// returns the previous one, which the caller then owns.
si_dir* ReplaceResourceRoot(si_dir* root);
}  // namespace ResourceTesting
