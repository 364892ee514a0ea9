#include "core/file/unix/restore_staging.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/common/assert.h"
#include "core/file/unix/posix_backup.h"

namespace posix_restore {

staging_directory::~staging_directory() {
  if (held_.descriptor >= 0) CheckedClose(held_.descriptor);
}

// How many staging directories a restore makes, each found without the mark and removed, before it gives up:
// only someone renaming directories into their places keeps it from one.
constexpr int kStagingAttempts = 8;

staging_directory::failure staging_directory::Open(bool& available) {
  available = !RestoreWithoutStagingMarkForTest && !markUnavailable_;
  if (!available || held_.descriptor >= 0) return failure();
  for (int attempt = 0; attempt < kStagingAttempts; ++attempt) {
    const std::string raw =
        MakeUnderStagingName([&](const char* name) { return target_.MakeDirectory(name, kStagingMode); });
    if (raw.empty()) return {"CreateStaging", 302};
    // Between mkdirat and the open another user may put a directory under that name: it must be an empty
    // directory of ours, open to read, or it is not used; its mode is the mark's to judge, below.
    made_item request{S_IFDIR, 07777};
    request.staging = true;
    held_entry held;
    struct stat status;
    if (target_.Adopt(target_.Descriptor(), raw.c_str(), S_IFDIR, &request, held, status) != 0) return {"Adopt", 340};
    const auto discard = [&] {
      CheckedClose(held.descriptor);
      target_.RemoveHeld(raw.c_str(), held, AT_REMOVEDIR);
    };
    if (!HasStagingMark(status)) {
      // Made with the mark, it shows none: another empty directory of ours renamed into its place (a
      // directory item's, say, which its restore may still give away), or a file system whose mkdir drops
      // the sticky bit. Only a candidate nobody else can write can tell which.
      if (mkdirKeepsMark_ == verdict::kUnknown && !held.pathOnly && !(status.st_mode & (S_IWGRP | S_IWOTH))) {
        mkdirKeepsMark_ = MkdirKeepsMark(held.descriptor);
        if (mkdirKeepsMark_ == verdict::kUnknown) {
          // A candidate someone replaced meanwhile is gone (no probe can be made in it): another is made.
          if (errno == ENOENT) {
            discard();
            continue;
          }
          const int error = errno;
          discard();
          errno = error;
          return {"CreateStaging", 303};
        }
      }
      if (mkdirKeepsMark_ != verdict::kNo) {
        // Not the one made: it goes, while its name holds it, and another is made.
        discard();
        continue;
      }
      // This file system's mkdir drops the mark: it is set through the descriptor held, and must read back,
      // on the directory held and of its owner (a FUSE server answers for what its path leads to).
      const uid_t owner = status.st_uid;
      const bool readBack = fchmod(held.descriptor, kStagingMode) == 0 && fstat(held.descriptor, &status) == 0;
      if (readBack && (status.st_uid != owner || status.st_dev != held.device || status.st_ino != held.inode)) {
        // Another object answers for the descriptor: not the one made.
        discard();
        continue;
      }
      if (!readBack || !HasStagingMark(status)) {
        // It cannot hold the mark at all: files are built beside the item from now on.
        discard();
        markUnavailable_ = true;
        available = false;
        return failure();
      }
    }
    // The umask or an inherited ACL may have taken the owner's own rights.
    if ((status.st_mode & S_IRWXU) != S_IRWXU && fchmod(held.descriptor, kStagingMode) != 0) {
      const int error = errno;
      discard();
      errno = error;
      return {"CreateStaging", 304};
    }
    held_ = held;
    raw_ = raw;
    return failure();
  }
  // Each one was replaced: whoever does that could keep the restore from its name anyway.
  errno = ESTALE;
  return {"CreateStaging", 305};
}

verdict staging_directory::MkdirKeepsMark(int candidate) {
  const std::string probe =
      MakeUnderStagingName([&](const char* name) { return mkdirat(candidate, name, kStagingMode); });
  if (probe.empty()) return verdict::kUnknown;
  struct stat status;
  int error = fstatat(candidate, probe.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
  if (unlinkat(candidate, probe.c_str(), AT_REMOVEDIR) != 0 && error == 0) error = errno;
  if (error != 0) {
    errno = error;
    return verdict::kUnknown;
  }
  return (status.st_mode & S_ISVTX) ? verdict::kYes : verdict::kNo;
}

bool staging_directory::Remove() {
  if (held_.descriptor < 0) return true;
  if (target_.RemoveHeld(raw_.c_str(), held_, AT_REMOVEDIR) != 0) return false;
  CheckedClose(held_.descriptor);
  held_ = held_entry();
  raw_.clear();
  return true;
}

}  // namespace posix_restore
