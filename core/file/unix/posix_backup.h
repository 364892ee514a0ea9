#pragma once
// The POSIX side of the backup stream: extended attributes (chunk 7) and inode flags (chunk 8) on top of
// the common chunks, and a restore that creates the entry beneath the target directory's descriptor.
#include <cstdint>

#include "core/file/backup.h"

// Backs up one entry of `directory` (null: the directory itself), which must be a posix_dir: the common
// chunks, then chunks 7, 8 and 10, all from the entry held open (see CommonBackupFile in core/file/backup.h
// for what that guarantees while someone else writes the tree).
Common::Error PosixBackupFile(i_dir& directory, const file_identifier* entry, BackupContext& context);

// Test seam, null in the library: called with the entry's path between the backup's look at the entry and
// its open, so that a test can change the tree at exactly that point.
extern void (*BackupEntryOpenSeamForTest)(const char* path);

// Restores the entry `name` into `directory`, whose full path (ending in "/") is `directoryPath`. The name
// must be a plain name: no "/", not "." or "..". The item is built in a staging directory beneath it and
// works through descriptors and /proc/self/fd (RestoreHelpers in core/file/backup.h says what that holds
// while someone else writes the directory). Without a path only a stream without chunks restores.
Common::Error PosixRestoreFile(o_dir* directory, const char16_t* directoryPath, const char16_t* name,
                               RestoreContext& context);

// lgetxattr of `path`: `length` receives the value's size (value null and size 0 only measure it).
Common::Error GetXattr(const char* path, const char* name, void* value, uint64_t size, uint64_t& length);
