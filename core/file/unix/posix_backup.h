#pragma once
// The POSIX side of the backup stream: extended attributes (chunk 7), inode flags (chunk 8) and the file
// flags asked of the directory by name (chunk 10) on top of the common chunks, and a restore that creates
// the entry beneath the target directory's descriptor.
#include <cstdint>

#include "core/file/backup.h"

// Backs up one entry of `directory` (null: the directory itself), which must be a posix_dir: the common
// chunks, then chunk 7, and for a regular file or directory chunk 8 when it has inode flags and chunk 10
// when the directory answers the request "GMFN" for its name with flags (a posix_dir never does, so its
// backups carry no chunk 10). Everything comes from the entry held open (see CommonBackupFile in
// core/file/backup.h for what that guarantees while someone else writes the tree).
Common::Error PosixBackupFile(i_dir& directory, const file_identifier* entry, BackupContext& context);

// Test seams, null in the library, called with the entry's path so that a test can change the tree at
// exactly that point: between the backup's look at the entry and its hold on it, and between the check that
// the held entry is the one looked at and its open for reading (regular files and directories only).
extern void (*BackupEntryOpenSeamForTest)(const char* path);
extern void (*BackupEntryReadSeamForTest)(const char* path);
// Test seams, false in the library: the restore behaves as on a file system that cannot make unnamed files
// (O_TMPFILE), so that regular files are built aside; and as on one that cannot hold the staging
// directory's mark, so that they are built beside the item.
extern bool RestoreWithoutUnnamedFilesForTest;
extern bool RestoreWithoutStagingMarkForTest;
// Test seam, false in the library: the restore takes its target, and any file system an item of it lies on,
// for a FUSE one, which it gives no set-id bit and no file capability, and no device node where others may
// write the target.
extern bool RestoreAsOnFuseForTest;

// Restores the entry `name` into `directory`, whose full path (ending in "/") is `directoryPath`. The name
// must be a plain name: no "/", not "." or "..". The item is made so that nobody can put theirs in its
// place (unnamed, under its name and checked, in a staging directory beneath the target or, where the file
// system cannot hold the staging mark, beside the item with its privileges held back), and the restore works
// through descriptors and /proc/self/fd (RestoreHelpers in core/file/backup.h says what that holds while
// someone else writes the directory). Without a path only a stream without chunks restores.
Common::Error PosixRestoreFile(o_dir* directory, const char16_t* directoryPath, const char16_t* name,
                               RestoreContext& context);
