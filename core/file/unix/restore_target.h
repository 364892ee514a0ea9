#pragma once
// The target directory of a POSIX restore, held by one descriptor, and the entries the restore holds beneath
// it (posix_backup.cpp says how each kind of item is built there).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/file/backup.h"

namespace posix_restore {

// Yes, no, or cannot be told (errno says why).
enum class verdict { kYes, kNo, kUnknown };

// What the restore asked the kernel to make. An object it adopts as its own must show all of it.
struct made_item {
  mode_t type;
  mode_t permissions;  // the creation mode: the umask or an ACL may only take bits away
  dev_t device = 0;    // character and block devices
  // The staging directory: also open to read and empty.
  bool staging = false;
};

// An entry the restore holds: a descriptor opened without following a link, and the device and inode that
// descriptor showed, which tell whether a name still leads to it. The three are filled together when the
// entry is taken hold of, for every kind (a regular file's descriptor is its FileTarget's, which closes it);
// an entry not held has descriptor -1 and inode 0.
struct held_entry {
  int descriptor = -1;
  bool pathOnly = false;  // an O_PATH descriptor
  bool borrowed = false;  // the descriptor is the FileTarget's, closed by it
  dev_t device = 0;
  ino_t inode = 0;
};

// The mode a staging directory is made with, and its mark: the sticky bit on a directory that grants its
// group and others nothing (RestoreHelpers in core/file/backup.h says why nobody else can forge or remove it).
constexpr mode_t kStagingMode = S_ISVTX | S_IRWXU;
inline bool HasStagingMark(const struct stat& status) {
  return S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) && !(status.st_mode & (S_IRWXG | S_IRWXO));
}

// True when the directory open to read as `descriptor` lists nothing but "." and "..".
bool IsEmptyDirectory(int descriptor);

// The errors of an O_TMPFILE open on a file system or kernel that cannot make unnamed files.
inline bool UnnamedFilesUnsupported(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

// The makers beneath a base that may be another than the target (the staging directory's descriptor, or the
// target's): each is the one *at call named, on a name's bytes, and gives 0 or a descriptor, or -1 and
// errno. They decide nothing and report nothing; restore_target's own makers are the same for the target.
//
// A regular file made under `raw`, owner-only, open with `access` (O_RDWR, O_WRONLY): never over what
// stands there, never through a link (openat O_CREAT | O_EXCL | O_NOFOLLOW).
int MakeNewFile(int base, const char* raw, int access);
// A node of `mode` (its type and rights) and `device` under `raw` (mknodat).
int MakeNode(int base, const char* raw, mode_t mode, dev_t device);
// A name `raw` for the file open as `descriptor` (an unnamed one included): the descriptor itself linked
// (linkat AT_EMPTY_PATH), where the kernel lets its opener link it; or its /proc/self/fd name followed,
// which leads to this very file (linkat AT_SYMLINK_FOLLOW).
int LinkDescriptor(int descriptor, int base, const char* raw);
int LinkDescriptorName(int descriptor, int base, const char* raw);
// Removes the name `raw` (unlinkat, `flags` 0 or AT_REMOVEDIR), whatever it holds by now
// (restore_target::RemoveHeld removes one only while it leads to an entry held).
int RemoveName(int base, const char* raw, int flags = 0);

// Runs `make` (a *at call on a name's bytes: 0, or -1 and errno) under new temporary names until one is
// free; the name it took, or empty with errno set. The names are random, so a taken one is someone else's
// entry or chance: either way, another is tried.
template <typename Make>
std::string MakeUnderStagingName(Make make) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::u16string staging = RestoreHelpers::NewStagingName();
    std::string raw(staging.begin(), staging.end());  // ASCII
    if (make(raw.c_str()) == 0) return raw;
    if (errno != EEXIST) break;
  }
  return std::string();
}

// The directory a restore works beneath: opened once by the path the host passed, then only its descriptor.
// It answers what the restore learns of it once: the owner its file system gives new entries, whether it is
// a FUSE file system, and whether anyone but the restoring user may write it; and whether an entry held
// beneath it lies on FUSE, which is the target's answer unless the entry is on another file system (a mount
// point reused under the name).
class restore_target {
 public:
  // `path`: the directory's path in system bytes.
  explicit restore_target(const std::string& path);
  ~restore_target();
  restore_target(const restore_target&) = delete;
  restore_target& operator=(const restore_target&) = delete;

  // The descriptor (O_PATH), or -1 with OpenErrno why.
  int Descriptor() const { return descriptor_; }
  int OpenErrno() const { return openErrno_; }

  // True when `raw` beneath `base` is `held` (device and inode), links not followed.
  static bool Holds(int base, const char* raw, const held_entry& held) {
    struct stat status;
    return held.inode != 0 && base >= 0 && fstatat(base, raw, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
           status.st_dev == held.device && status.st_ino == held.inode;
  }
  bool Holds(const char* raw, const held_entry& held) const { return Holds(descriptor_, raw, held); }
  // Removes `raw` beneath `base` (unlinkat, `flags` 0 or AT_REMOVEDIR) only while it is `held`: whatever
  // someone put in its place stays. 0 where it is gone or never held, -1 and errno where it could not be
  // removed.
  static int RemoveHeld(int base, const char* raw, const held_entry& held, int flags = 0) {
    return Holds(base, raw, held) ? unlinkat(base, raw, flags) : 0;
  }
  int RemoveHeld(const char* raw, const held_entry& held, int flags = 0) const {
    return RemoveHeld(descriptor_, raw, held, flags);
  }
  // True when anything stands under `raw` here; `status` receives it, links not followed.
  bool NameTaken(const char* raw, struct stat& status) const {
    return fstatat(descriptor_, raw, &status, AT_SYMLINK_NOFOLLOW) == 0;
  }

  // Opens `raw` beneath `base` (this directory or one held beneath it) without following a link and holds
  // it in `out`. It must be of `type`; an object the restore `made` must show all of that request, or
  // someone else put theirs in its place. 0, or -1 and errno (ESTALE: not what the restore made; EEXIST: a
  // directory not to be used) with nothing held. A made item that could not even be opened or told apart is
  // removed again.
  int Adopt(int base, const char* raw, mode_t type, const made_item* made, held_entry& out, struct stat& status);

  // The makers relative to this directory, as the free ones above: one call each, 0 or a descriptor, or
  // -1 and errno, nothing decided.
  //
  // A regular file without a name, owner-only, open with `access` (openat "." O_TMPFILE); where the file
  // system or kernel cannot make one, UnnamedFilesUnsupported(errno).
  int MakeUnnamedFile(int access) const { return openat(descriptor_, ".", O_TMPFILE | access | O_CLOEXEC, 0600); }
  // A directory under `raw` (mkdirat): never over what stands there.
  int MakeDirectory(const char* raw, mode_t mode) const { return mkdirat(descriptor_, raw, mode); }
  // A symbolic link under `raw` to `linkTarget`'s bytes (symlinkat): never over what stands there.
  int MakeLink(const char* linkTarget, const char* raw) const { return symlinkat(linkTarget, descriptor_, raw); }
  // An O_PATH descriptor of what stands under `raw`, a link itself rather than what it leads to.
  int OpenUnfollowed(const char* raw) const { return openat(descriptor_, raw, O_PATH | O_NOFOLLOW | O_CLOEXEC); }
  // Moves `fromRaw` beneath `from` to `raw` here, replacing what stands there (renameat; a directory there
  // is refused with EISDIR).
  int MoveToName(int from, const char* fromRaw, const char* raw) const {
    return renameat(from, fromRaw, descriptor_, raw);
  }
  // The same only where nothing stands under `raw` (renameat2 RENAME_NOREPLACE); where the file system or
  // kernel cannot rename without replacing, a second name made only there (linkat), the first then removed.
  int MoveToFreeName(int from, const char* fromRaw, const char* raw) const;

  // Whether `uid` owns what the restore makes here: the effective uid, or where the file system gives new
  // entries another owner (a squashed share, a mount with uid=, another fsuid), the owner of a probe file
  // made beneath the directory, learnt the first time an owner differs. The probe is made without a name
  // where the file system can; a named one is removed again while its name still holds it. A probe that
  // fails leaves nothing behind (a named one that cannot be removed fails the question and stays, its
  // errno kept) and is made again at the next question.
  verdict IsNewEntryOwner(uid_t uid);

  // A FUSE file system: a user-space server, not the kernel, decides what an owner, mode or attribute change
  // through a descriptor reaches (bindfs serves them by the path it has for the descriptor, so whoever
  // renames entries in its backing store picks the object). What cannot be told counts as FUSE. This
  // directory's answer, learnt once (fstatfs of its descriptor, with its device from one fstat).
  bool OnFuse();
  // The same of the file system that holds `held`, which the change goes through: an entry on this
  // directory's device has its answer (nothing more is asked); one on another device, a file system mounted
  // beneath the directory whose root the restore reuses under the name, is asked through its own descriptor
  // (fstatfs, an O_PATH descriptor as well), at each call: a restore asks it once, for a directory's mode
  // (files and nodes are made beneath the target, on its device). An entry not held (no descriptor) and a
  // failed fstatfs count as FUSE.
  bool OnFuse(const held_entry& held);
  // Anyone but the restoring user may add or rename entries here, as the mount shows it: group or others
  // may write it (the sticky bit only keeps them from renaming the entries of others through the mount,
  // not through a server's backing store), or it is another user's, who may give themselves that right.
  bool OpenToOthers();

 private:
  verdict IsAsMade(const held_entry& held, const struct stat& status, const made_item& made);
  void LearnFileSystem();

  int descriptor_ = -1;
  int openErrno_ = 0;
  bool ownerProbed_ = false;
  uid_t newEntryOwner_ = 0;  // what the probe showed
  bool fileSystemLearnt_ = false;
  bool fuse_ = false;
  bool openToOthers_ = false;
  bool deviceKnown_ = false;  // the fstat of the descriptor succeeded
  dev_t device_ = 0;
};

}  // namespace posix_restore
