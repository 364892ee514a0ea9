#pragma once
// The read-only zip reader of the resource archive: single-disk archives with stored and deflated entries,
// found by the ".zip" section of an ELF file or by the end-of-central-directory record of a plain file.
// Entries form one flat name space ("de/vantrel.msg" is one name) and open as sequential input files.
#include "core/include/file/dir.h"

// Creates the directory object of the archive in `archive`, which it takes over (on failure too). `*out` is
// null when the archive cannot be read; the reason is not passed on.
void CreateZipDir(si_dir** out, ri_file* archive);
