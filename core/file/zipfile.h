#pragma once
// The read-only zip reader of the resource archive: single-disk archives with stored and deflated entries,
// found by the ".zip" section of an ELF file or by the end-of-central-directory record of a plain file.
// Entries form one flat name space ("de/vantrel.msg" is one name) and open as sequential input files.
//
// Accepted are classic archives only; ZIP64 in any form is refused when the directory object is made
// (0x4000E "The operation is not supported."): a ZIP64 locator right before the end record, 0xFFFFFFFF as
// the central directory's size or offset, and a central record that needs version 4.5, holds extra field
// 0x0001 or has 0xFFFFFFFF as a size or its local header offset, or 0xFFFF as its disk. Disk numbers other
// than 0 (ZIP64's 0xFFFF among them) are refused as spanned. The central directory must hold exactly as many
// records as the end record counts, and nothing after them; so a count of 0xFFFF is taken as the 65,535
// entries of a classic archive, which is what it means when no ZIP64 locator is present.
#include "core/include/file/dir.h"

// Creates the directory object of the archive in `archive`, which it takes over (on failure too). `*out` is
// null when the archive cannot be read; the reason is not passed on.
void CreateZipDir(si_dir** out, ri_file* archive);
