#include "core/file/unix/restore_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "core/common/assert.h"
#include "core/file/unix/descriptor_name.h"
#include "core/file/unix/posix_backup.h"

namespace posix_restore {

namespace {
// The magic number fstatfs reports for a FUSE file system.
constexpr decltype(statfs::f_type) kFuseSuperMagic = 0x65735546;

// Whether the file system of `descriptor` is FUSE; what cannot be told is taken for the case that gives
// least.
bool DescriptorOnFuse(int descriptor) {
  struct statfs system;
  return RestoreAsOnFuseForTest || fstatfs(descriptor, &system) != 0 || system.f_type == kFuseSuperMagic;
}
}  // namespace

// True when the directory open to read as `descriptor` lists nothing but "." and "..".
bool IsEmptyDirectory(int descriptor) {
  alignas(struct dirent64) char buffer[2048];
  if (lseek(descriptor, 0, SEEK_SET) != 0) return false;
  bool empty = true;
  for (ssize_t got; empty && (got = getdents64(descriptor, buffer, sizeof buffer)) != 0;) {
    if (got < 0) return false;
    for (ssize_t at = 0; empty && at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      const char* name = entry->d_name;
      empty = name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]));
      at += entry->d_reclen;
    }
  }
  lseek(descriptor, 0, SEEK_SET);
  return empty;
}

int MakeNewFile(int base, const char* raw, int access) {
  return openat(base, raw, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int MakeNode(int base, const char* raw, mode_t mode, dev_t device) { return mknodat(base, raw, mode, device); }

int LinkDescriptor(int descriptor, int base, const char* raw) {
  return linkat(descriptor, "", base, raw, AT_EMPTY_PATH);
}

int LinkDescriptorName(int descriptor, int base, const char* raw) {
  return linkat(AT_FDCWD, DescriptorName(descriptor).c_str(), base, raw, AT_SYMLINK_FOLLOW);
}

int RemoveName(int base, const char* raw, int flags) { return unlinkat(base, raw, flags); }

restore_target::restore_target(const std::string& path) {
  descriptor_ = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  openErrno_ = errno;
}

restore_target::~restore_target() {
  if (descriptor_ >= 0) CheckedClose(descriptor_);
}

void restore_target::LearnFileSystem() {
  if (fileSystemLearnt_) return;
  fileSystemLearnt_ = true;
  fuse_ = DescriptorOnFuse(descriptor_);
  // What cannot be told is taken for the case that gives least.
  struct stat status {};
  deviceKnown_ = fstat(descriptor_, &status) == 0;
  device_ = status.st_dev;
  openToOthers_ = !deviceKnown_ || status.st_uid != geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool restore_target::OnFuse() {
  LearnFileSystem();
  return fuse_;
}

bool restore_target::OnFuse(const held_entry& held) {
  if (held.descriptor < 0) return true;
  LearnFileSystem();
  if (deviceKnown_ && held.device == device_) return fuse_;
  return DescriptorOnFuse(held.descriptor);
}

bool restore_target::OpenToOthers() {
  LearnFileSystem();
  return openToOthers_;
}

int restore_target::MoveToFreeName(int from, const char* fromRaw, const char* raw) const {
  if (renameat2(from, fromRaw, descriptor_, raw, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // Where the file system or the kernel cannot rename without replacing: a second name, made only where
  // nothing stands (the first then goes; a caller whose first name is in the staging directory has removing
  // that directory check it).
  if (linkat(from, fromRaw, descriptor_, raw, 0) != 0) return -1;
  unlinkat(from, fromRaw, 0);
  return 0;
}

verdict restore_target::IsNewEntryOwner(uid_t uid) {
  if (uid == geteuid()) return verdict::kYes;
  if (!ownerProbed_) {
    // A file of our own, looked at through its descriptor: the file system decides its owner as it does
    // the item's.
    int probe = MakeUnnamedFile(O_WRONLY);
    std::string raw;
    if (probe < 0) {
      if (!UnnamedFilesUnsupported(errno)) return verdict::kUnknown;
      raw = MakeUnderStagingName([&](const char* name) {
        probe = MakeNewFile(descriptor_, name, O_WRONLY);
        return probe < 0 ? -1 : 0;
      });
      if (raw.empty()) return verdict::kUnknown;
    }
    struct stat made {};
    const bool seen = fstat(probe, &made) == 0;
    int error = errno;
    bool removed = true;
    if (!raw.empty() && seen) {
      removed = RemoveHeld(raw.c_str(), {-1, false, false, made.st_dev, made.st_ino}) == 0;
      if (!removed) error = errno;
    }
    CheckedClose(probe);
    errno = error;
    if (!seen || !removed) return verdict::kUnknown;
    ownerProbed_ = true;
    newEntryOwner_ = made.st_uid;
  }
  return uid == newEntryOwner_ ? verdict::kYes : verdict::kNo;
}

verdict restore_target::IsAsMade(const held_entry& held, const struct stat& status, const made_item& made) {
  if ((status.st_mode & S_IFMT) != made.type) return verdict::kNo;
  // Under one name only: a hard link to someone's object is not ours.
  if (made.type != S_IFDIR && status.st_nlink != 1) return verdict::kNo;
  // No right the creation did not ask for (a directory may take the set-group-id bit from its parent).
  mode_t extra = status.st_mode & 07777 & ~made.permissions;
  if (made.type == S_IFDIR) extra &= ~static_cast<mode_t>(S_ISGID);
  if (extra != 0) return verdict::kNo;
  if ((made.type == S_IFCHR || made.type == S_IFBLK) && status.st_rdev != made.device) return verdict::kNo;
  if (made.staging && (held.pathOnly || !IsEmptyDirectory(held.descriptor))) return verdict::kNo;
  // Of the owner new entries get: another user's FIFO or socket, opened or bound by them beforehand, would
  // go on serving them once it had the stream's owner and mode.
  return IsNewEntryOwner(status.st_uid);
}

int restore_target::Adopt(int base, const char* raw, mode_t type, const made_item* made, held_entry& out,
                          struct stat& status) {
  // A directory is opened for reading where we may, so that no /proc path is needed for it.
  const bool directory = type == S_IFDIR;
  bool pathOnly = !directory;
  int descriptor = openat(base, raw, (directory ? O_RDONLY | O_DIRECTORY : O_PATH) | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0 && directory && errno == EACCES) {
    descriptor = openat(base, raw, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    pathOnly = true;
  }
  const int openErrno = errno;
  status = {};
  const bool seen = descriptor >= 0 && fstat(descriptor, &status) == 0;
  const int statErrno = errno;
  verdict fits = seen && (status.st_mode & S_IFMT) == type ? verdict::kYes : verdict::kNo;
  if (fits == verdict::kYes && made) fits = IsAsMade({descriptor, pathOnly}, status, *made);
  // Nothing that carries the staging mark is ever used as a directory of the stream's: another restore
  // builds its items in there, or did until it was killed.
  if (fits == verdict::kYes && directory && (!made || !made->staging) && HasStagingMark(status)) {
    fits = verdict::kNo;
  }
  if (fits != verdict::kYes) {
    // Not opened (the open's errno), not looked at (the fstat's), not what the restore made (ESTALE), not a
    // directory to use (EEXIST), or cannot be told (the owner probe's errno).
    int reason = descriptor < 0 ? openErrno : !seen ? statErrno : fits == verdict::kUnknown ? errno
                                                                 : made                      ? ESTALE
                                                                                             : EEXIST;
    if (descriptor >= 0) CheckedClose(descriptor);
    // What the restore made and then could not open, or could not tell, goes; what proved someone else's
    // stays.
    if (made && descriptor < 0) {
      RemoveName(base, raw, directory ? AT_REMOVEDIR : 0);
    } else if (made && fits == verdict::kUnknown) {
      const held_entry told{-1, false, false, status.st_dev, status.st_ino};
      RemoveHeld(base, raw, told, directory ? AT_REMOVEDIR : 0);
    }
    // A name that holds no directory, or one not to be used, is "already exists".
    if (directory && !made && (reason == ENOTDIR || reason == ELOOP)) reason = EEXIST;
    errno = reason;
    return -1;
  }
  out = {descriptor, pathOnly, false, status.st_dev, status.st_ino};
  return 0;
}

}  // namespace posix_restore
