// The POSIX side of the backup stream.
//
// The restore treats the stream, and the directory it restores into, as something another user may have
// prepared and may still be changing: the entry is made beneath a descriptor of the target directory with
// *at calls, never through an existing symbolic link, and once made it is held by a descriptor of its own
// through which owner, mode, times and attributes are set. A regular file is made without a name where it
// can be, a directory or link under its name and then checked, a node (and a file that replaces another or
// cannot be unnamed) in a private staging directory beneath the target, where nobody else can reach it
// (PosixRestoreChunkProcessor says which, and why).
#include "core/file/unix/posix_backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/common/assert.h"
#include "core/common/messages.h"
#include "core/file/unix/descriptor_name.h"
#include "core/file/unix/filename_codec.h"
#include "core/file/unix/posix_time.h"
#include "core/file/unix/posixsp.h"
#include "core/file/unix/restore_privileges.h"
#include "core/file/unix/restore_staging.h"
#include "core/file/unix/restore_target.h"

namespace {

constexpr const char kSource[] = "core/file/unix/posix_backup";
namespace Msg = Common::Msg;
using RestoreHelpers::entry_request;
using posix_restore::held_entry;
using posix_restore::held_privileges;
using posix_restore::IsEmptyDirectory;
using posix_restore::kCapabilityName;
using posix_restore::LinkDescriptor;
using posix_restore::LinkDescriptorName;
using posix_restore::made_item;
using posix_restore::MakeNewFile;
using posix_restore::MakeUnderStagingName;
using posix_restore::RemoveName;
using posix_restore::restore_target;
using posix_restore::staging_directory;
using posix_restore::UnnamedFilesUnsupported;
using posix_restore::verdict;

// The attribute-record head: uint16 name length (NUL included), uint64 value length.
constexpr uint64_t kXattrHeadSize = 10;

std::string Encoded(const std::u16string& text) {
  std::string bytes;
  EncodeFileName(bytes, text.c_str());
  return bytes;
}

// ---- backup

// Where an entry's extended attributes are read: the descriptor itself when it was opened for reading; an
// O_PATH descriptor (a link, a node) through its /proc/self/fd name, which resolves to the very object the
// descriptor holds (for a link: the link itself), never to whatever stands under the entry's name.
class xattr_source {
 public:
  xattr_source(int descriptor, bool pathOnly, const char* shownPath)
      : descriptor_(descriptor), pathOnly_(pathOnly), shownPath_(shownPath) {
    if (pathOnly) procPath_ = DescriptorName(descriptor).c_str();
  }
  ssize_t List(char* list, size_t size) const {
    return pathOnly_ ? listxattr(procPath_.c_str(), list, size) : flistxattr(descriptor_, list, size);
  }
  ssize_t Get(const char* name, void* value, size_t size) const {
    return pathOnly_ ? getxattr(procPath_.c_str(), name, value, size) : fgetxattr(descriptor_, name, value, size);
  }
  // The entry's own path, for error records.
  const char* ShownPath() const { return shownPath_; }

 private:
  int descriptor_;
  bool pathOnly_;
  const char* shownPath_;
  std::string procPath_;
};

// One attribute's value read into `value` (value null and size 0 only measure it): `length` receives its
// size. A failure carries the entry's path and the attribute's name.
Common::Error GetXattr(const xattr_source& source, const char* name, void* value, uint64_t size, uint64_t& length) {
  const ssize_t result = source.Get(name, value, size);
  if (result < 0) {
    length = 0;
    return MakePosixFileError(kFileErrorRead, Msg::FILE_READ_ERROR, source.ShownPath(), name,
                              FileSite(kSource, "GetXattr", 155));
  }
  length = static_cast<uint64_t>(result);
  return Common::Error();
}

// The entry's attribute names, in the kernel's order; empty when the file system has none to give.
Common::Error GetXAttrNameList(const xattr_source& source, std::vector<std::string>& names) {
  const char* path = source.ShownPath();
  const ssize_t size = source.List(nullptr, 0);
  if (size < 0) {
    return MakePosixFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, path, nullptr,
                              FileSite(kSource, "GetXAttrNameList", 188));
  }
  std::string list(static_cast<size_t>(size), '\0');
  if (size > 0 && source.List(list.data(), list.size()) != size) {
    return MakePosixFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, path, nullptr,
                              FileSite(kSource, "GetXAttrNameList", 202));
  }
  for (size_t at = 0; at < list.size();) {
    const size_t end = list.find('\0', at);
    const size_t stop = end == std::string::npos ? list.size() : end;
    if (stop > at) names.emplace_back(list, at, stop - at);
    at = stop + 1;
  }
  return Common::Error();
}

Common::Error BackupXattrs(const xattr_source& source, BackupChunkSink& sink) {
  BackupChunkWriter* writer = sink.CreateChunk(kChunkXattrs);
  if (!writer) return sink.TakeError();
  std::unique_ptr<BackupChunkWriter> chunk(writer);
  std::vector<std::string> names;
  GetXAttrNameList(source, names);  // a file system without attributes gives an empty chunk
  for (const std::string& name : names) {
    uint64_t length = 0;
    if (Common::Error error = GetXattr(source, name.c_str(), nullptr, 0, length)) return error;
    const uint64_t head = kXattrHeadSize + name.size() + 1;
    std::unique_ptr<raw_data> buffer = chunk->Allocate(head + length);
    if (!buffer) return MakeFileError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, FileSite(kSource, "BackupXattrs", 0));
    uint64_t got = 0;
    // Read straight behind the head: one allocation, no copy of the value.
    if (Common::Error error = GetXattr(source, name.c_str(), buffer->Content() + head, length, got)) return error;
    uint8_t* out = buffer->Content();
    const uint64_t nameLength = name.size() + 1;
    for (int i = 0; i < 2; ++i) out[i] = static_cast<uint8_t>(nameLength >> (8 * i));
    for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<uint8_t>(got >> (8 * i));
    std::memcpy(out + kXattrHeadSize, name.c_str(), nameLength);
    buffer->size = head + got;
    chunk->Write(buffer);
    buffer.reset();
    if (chunk->HasError()) return chunk->TakeError();
  }
  return Common::Error();
}

struct flags_block {
  uint64_t code;
  uint64_t flags;
};

struct named_flags_block {
  uint64_t code;
  const char16_t* name;
  uint64_t flags;
};

// The answers of an entry the backup holds: the status of its descriptor, and for a link the target read
// through it. Nothing is looked up by name again.
class handle_iterator final : public posix_dir::stat_iterator {
 public:
  handle_iterator(const char* rawName, const struct stat64& status, int descriptor) : stat_iterator(rawName) {
    status_ = status;
    statValid_ = true;
    if (!S_ISLNK(status.st_mode)) return;
    // Room for the longest target Linux keeps (PATH_MAX - 1 bytes) and its NUL.
    char text[PATH_MAX];
    // An empty name reads the link the descriptor itself holds (O_PATH | O_NOFOLLOW).
    const ssize_t length = readlinkat(descriptor, "", text, sizeof text - 1);
    linkState_ = -1;
    if (length < 1) return;
    text[length] = 0;
    DecodeFileName(linkTarget_, text);
    linkState_ = 1;
  }
  void Next() override { SetError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, FileSite(kSource, "Next", 0)); }
  const char* GetRawName() override { return base_.c_str(); }
  void StatFile() override {}
};

// The same object: file type, device and inode.
bool IsSameObject(const struct stat64& one, const struct stat64& other) {
  return (one.st_mode & S_IFMT) == (other.st_mode & S_IFMT) && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

// The entry a POSIX backup reads. Someone who can write the directory may put anything under the name
// between the backup's look and its open, and an open is already an action (it releases a FIFO's waiting
// writer, rewinds a tape). So the entry is first held by an O_PATH descriptor beneath a descriptor of its
// directory, which opens no object and does not follow a symbolic link; only when that holds the object the
// look saw (same file type, device and inode) and it is a regular file or directory is it opened for
// reading, through the held descriptor's /proc/self/fd name, which leads to that very object and nothing
// else. Links and nodes stay held by the O_PATH descriptor alone. The data, the attributes and the flags
// all come from the one descriptor the entry ends up with.
class posix_backup_entry final : public backup_entry_opener {
 public:
  posix_backup_entry(posix_dir& directory, bool self) : directory_(directory), self_(self) {}
  posix_backup_entry(const posix_backup_entry&) = delete;
  posix_backup_entry& operator=(const posix_backup_entry&) = delete;
  ~posix_backup_entry() {
    if (pathDescriptor_ >= 0) CheckedClose(pathDescriptor_);
  }

  Common::Error Open(i_dir::iterator& look, bool data, backup_entry_view& out) override;
  bool IsOpen() const { return file_ || pathDescriptor_ >= 0; }
  xattr_source Xattrs() const {
    return file_ ? xattr_source(file_->GetDescriptor(), false, path_.c_str())
                 : xattr_source(pathDescriptor_, true, path_.c_str());
  }
  // The open regular file or directory; null for a link or node, or where it could not be opened to read.
  posix_file* Readable() { return file_.get(); }
  i_dir::iterator* Attributes() { return attributes_.get(); }

 private:
  // A failed system call on `path` at `line`, errno mapped.
  static Common::Error OpenFailure(const char* path, uint32_t line) {
    return MakePosixFileError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, path, nullptr,
                              FileSite(kSource, "OpenBackupEntry", line));
  }
  static Common::Error OpenError(uint32_t code, Common::MessageRef message, uint32_t line) {
    return MakeFileError(code, message, FileSite(kSource, "OpenBackupEntry", line));
  }
  // Not the object the look saw: nothing of it may reach the stream.
  Common::Error Changed(uint32_t line) const {
    return MakePathError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, path_.c_str(), nullptr,
                         FileSite(kSource, "OpenBackupEntry", line));
  }
  // Keeps `descriptor` only where it holds the object `expected` describes (file type, device, inode), with
  // its status in `status`; otherwise closes it and sets it to -1.
  Common::Error Check(int& descriptor, const struct stat64& expected, struct stat64& status) const;
  // Holds the entry `name` beneath `base` by a descriptor that opens no object; fills `status` from it.
  Common::Error Hold(int base, const char* name, const struct stat64& before, int& handle, struct stat64& status);
  // Opens the held regular file or directory for reading through `handle`: `descriptor` receives the new
  // descriptor, or -1 with the error. `refused` tells that the open itself was refused (no read permission,
  // say): the entry is still the one looked at.
  Common::Error OpenHeld(int handle, const struct stat64& status, int& descriptor, bool& refused);

  posix_dir& directory_;
  bool self_;
  std::string path_;
  std::unique_ptr<posix_file> file_;
  int pathDescriptor_ = -1;
  std::unique_ptr<handle_iterator> attributes_;
};

Common::Error posix_backup_entry::Check(int& descriptor, const struct stat64& expected,
                                        struct stat64& status) const {
  Common::Error failure;
  if (fstat64(descriptor, &status) != 0) {
    failure = OpenFailure(path_.c_str(), __LINE__);
  } else if (!IsSameObject(status, expected)) {
    failure = Changed(__LINE__);
  }
  if (!failure.IsEmpty()) {
    CheckedClose(descriptor);
    descriptor = -1;
  }
  return failure;
}

Common::Error posix_backup_entry::Hold(int base, const char* name, const struct stat64& before, int& handle,
                                       struct stat64& status) {
  handle = openat(base, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (handle < 0) return OpenFailure(path_.c_str(), __LINE__);
  return Check(handle, before, status);
}

Common::Error posix_backup_entry::OpenHeld(int handle, const struct stat64& status, int& descriptor,
                                           bool& refused) {
  // The magic link leads to the held object itself, so no other can be opened here; O_NONBLOCK keeps the
  // open from waiting on a lease someone holds on the file. It is cleared again below: reads wait as usual.
  descriptor = open(DescriptorName(handle).c_str(),
                    O_RDONLY | O_NONBLOCK | O_CLOEXEC | (S_ISDIR(status.st_mode) ? O_DIRECTORY : 0));
  refused = descriptor < 0 && errno != ENOENT;
  if (refused) return OpenFailure(path_.c_str(), __LINE__);
  if (descriptor < 0) {
    // The held descriptor is open, so its name is missing only where /proc is not mounted: without it there
    // is no way to read the entry without opening it by name again.
    return MakePathError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, path_.c_str(), kDescriptorNames,
                         FileSite(kSource, "OpenBackupEntry", __LINE__));
  }
  // Only a /proc that is not the kernel's could have led to another object.
  struct stat64 opened;
  if (Common::Error failure = Check(descriptor, status, opened)) return failure;
  const int openFlags = fcntl(descriptor, F_GETFL);
  if (openFlags == -1 || fcntl(descriptor, F_SETFL, openFlags & ~O_NONBLOCK) != 0) {
    Common::Error failure = OpenFailure(path_.c_str(), __LINE__);
    CheckedClose(descriptor);
    descriptor = -1;
    return failure;
  }
  return Common::Error();
}

Common::Error posix_backup_entry::Open(i_dir::iterator& look, bool data, backup_entry_view& out) {
  auto* seen = dynamic_cast<posix_dir::stat_iterator*>(&look);
  const struct stat64* before = seen ? seen->GetStatus() : nullptr;
  const char* rawName = seen ? seen->GetRawName() : nullptr;
  if (!before || !rawName) return OpenError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, __LINE__);
  // The directory itself is held by its path, as the host named it; an entry beneath the directory's
  // descriptor.
  int base = AT_FDCWD;
  const char* name = directory_.GetPath().c_str();
  path_ = directory_.GetPath();
  int parent = -1;
  if (!self_) {
    parent = open(directory_.GetPath().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return OpenFailure(directory_.GetPath().c_str(), __LINE__);
    base = parent;
    name = rawName;
    if (path_.size() != 1) path_ += '/';
    path_ += rawName;
  }
  if (BackupEntryOpenSeamForTest) BackupEntryOpenSeamForTest(path_.c_str());
  int handle = -1;
  struct stat64 now;
  Common::Error failure = Hold(base, name, *before, handle, now);
  if (parent >= 0) CheckedClose(parent);
  if (!failure.IsEmpty()) return failure;

  int descriptor = -1;
  if (S_ISREG(now.st_mode) || S_ISDIR(now.st_mode)) {
    if (BackupEntryReadSeamForTest) BackupEntryReadSeamForTest(path_.c_str());
    bool refused = false;
    failure = OpenHeld(handle, now, descriptor, refused);
    // An entry that may not be read still has attributes: only wanted data makes that a failure.
    if (!failure.IsEmpty() && (data || !refused)) {
      CheckedClose(handle);
      return failure;
    }
  }
  if (descriptor < 0) {
    pathDescriptor_ = handle;
  } else {
    CheckedClose(handle);
    file_.reset(new (std::nothrow) posix_file(descriptor, true));
    if (!file_) {
      CheckedClose(descriptor);
      return OpenError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, __LINE__);
    }
  }
  attributes_.reset(new (std::nothrow) handle_iterator(rawName, now, file_ ? descriptor : pathDescriptor_));
  if (!attributes_) return OpenError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, __LINE__);
  out.attributes = attributes_.get();
  if (data && S_ISREG(now.st_mode)) out.data = file_.get();
  return Common::Error();
}

// The Linux inode flags (chunk 8) of the open entry and the file flags by name (chunk 10); failures are
// dropped.
void BackupFlags(i_dir& directory, posix_backup_entry& entry, BackupChunkSink& sink) {
  flags_block inode{FileRequestCode("GUFL"), 0};
  Common::Error error;
  if (posix_file* file = entry.Readable()) {
    file->IOCTL(&inode);
    error = file->TakeError();
  } else {
    error = MakeFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, FileSite(kSource, "BackupFlags", 0));
  }
  const uint32_t inodeFlags = static_cast<uint32_t>(inode.flags);
  if (error.IsEmpty() && inodeFlags != 0) WriteSmallChunk(sink, kChunkInodeFlags, &inodeFlags, sizeof inodeFlags);

  if (auto* output = dynamic_cast<o_dir*>(&directory)) {
    named_flags_block named{FileRequestCode("GMFN"), entry.Attributes()->GetName(), 0};
    output->IOCTL(&named);
    error = output->TakeError();
    const uint32_t fileFlags = static_cast<uint32_t>(named.flags);
    if (error.IsEmpty() && fileFlags != 0) WriteSmallChunk(sink, kChunkFileFlags, &fileFlags, sizeof fileFlags);
  }
}

// ---- restore

// The standard names a restore may create: one path component, nothing that leaves the directory.
bool IsPlainName(const char16_t* name) {
  if (!name || !name[0]) return false;
  if (name[0] == u'.' && (!name[1] || (name[1] == u'.' && !name[2]))) return false;
  for (const char16_t* p = name; *p; ++p) {
    if (*p == u'/') return false;
  }
  return true;
}

// The process's umask, read without setting it: umask() would change it, for a moment, for every thread.
mode_t CurrentUmask() {
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

void IgnoreFileSizeSignal() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGXFSZ, SIG_IGN); });
}

// chmod and utimensat refuse an O_PATH descriptor itself; they reach what it holds through its DescriptorName.
// Only a node, and a directory that could not be opened to read, have their mode and times set this way;
// without /proc (not mounted, say) those steps fail with an error that names /proc/self/fd.
//
// True when a call on a DescriptorName failed because there is no /proc; errno is kept.
bool ProcUnavailable() {
  const int error = errno;
  const bool missing = error == ENOENT && access(kDescriptorNames, F_OK) != 0;
  errno = error;
  return missing;
}

// A chunk that has no place to go: no directory path to work beneath, or no name.
Common::Error NowhereToRestore() {
  return MakeFileError(kFileErrorRead, Msg::FILE_READ_ERROR, FileSite(kSource, "ProcessChunk", 436));
}

// Without the directory's path there is no descriptor to work beneath: every chunk is refused, and a stream
// without chunks gives an empty file through the directory's own operations.
class PathlessRestoreChunkProcessor : public RestoreHelpers::CommonRestoreChunkProcessor {
 public:
  using CommonRestoreChunkProcessor::CommonRestoreChunkProcessor;
  Common::Error ProcessChunk(uint8_t, i_file*&, RestoreContext&) override { return NowhereToRestore(); }
};

// Where the item stands while the restore builds it.
enum class item_place {
  kNone,            // not made (yet), or nowhere the restore may still act on it by a name
  kUnnamed,         // a regular file made without a name (O_TMPFILE): nobody else can reach it
  kAside,           // a regular file or node under a temporary name: in the staging directory or (a regular
                    // file, where the file system cannot hold the staging mark) beside the item
  kUnderName,       // under its name and checked there again at the end: a directory once made or reused, a
                    // file or node once placed
  kPlacedWhenMade,  // a link: under its name from its making on, complete; not looked at again at the end
};

// How an unnamed file can be given a name: its descriptor linked itself (AT_EMPTY_PATH), its /proc/self/fd
// name followed, or either tried in that order where it is not known.
enum class unnamed_link { kUntried, kDescriptor, kDescriptorName };

// True when `raw` beneath `base` is a link whose target is `target`. An empty name reads the link an
// O_PATH | O_NOFOLLOW descriptor `base` holds, and fails for anything else. One byte more than the target is
// read, so that a longer one is seen.
bool IsLinkTo(int base, const char* raw, const std::string& target) {
  std::string text(target.size() + 1, '\0');
  const ssize_t length = readlinkat(base, raw, text.data(), text.size());
  return length >= 0 && static_cast<size_t>(length) == target.size() && text.compare(0, target.size(), target) == 0;
}

// How many names the file open as `descriptor` has, asked of the file system itself (a FUSE or network
// client may otherwise answer from its cache); -1 with errno where it cannot tell.
long LinkCount(int descriptor) {
  struct statx status;
  if (statx(descriptor, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_NLINK, &status) != 0) return -1;
  if (!(status.stx_mask & STATX_NLINK)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<long>(status.stx_nlink);
}

// The restore beneath a descriptor of the target directory. What it guarantees while someone else writes the
// target is stated once, in RestoreHelpers (core/file/backup.h); how each kind gets there:
// - a regular file: unnamed (O_TMPFILE) where the file system can make it and this process can link it (both
//   learnt before any data is written), linked under its name once complete; else, and to replace what stands
//   under the name, in the staging directory, from where one rename places it; where the file system cannot
//   hold the staging mark, beside the item, with its set-id bits and capability held back until the item is
//   under its name (PlaceBeside).
// - a directory or link: made under its name, then held and checked there (Adopt, MakeLink).
// - a node: made, held and checked in the staging directory, moved to its name where nothing stands.
// - the staging directory: made marked, or marked through its descriptor where this file system's mkdir drops
//   the sticky bit, which a probe directory inside it tells (staging_directory, restore_staging.h).
// The target directory is a restore_target (restore_target.h), which also makes, adopts and tells the
// restore's objects beneath it; a file's set-id bits and capability are one held_privileges value
// (restore_privileges.h); every way a file or node takes its name ends in TookTheName.
// Precondition: a directory path ending in "/" (PosixRestoreFile hands pathless restores to the class above).
class PosixRestoreChunkProcessor : public RestoreHelpers::CommonRestoreChunkProcessor {
 public:
  PosixRestoreChunkProcessor(o_dir* directory, const char16_t* directoryPath, const char16_t* name)
      : CommonRestoreChunkProcessor(directory, name),
        directoryPath_(directoryPath),
        name_(name),
        rawName_(Encoded(name_)),
        target_(Encoded(directoryPath_)),
        directoryFd_(target_.Descriptor()) {}
  ~PosixRestoreChunkProcessor() override {
    // A failed item goes, and only while the name it stands under (its temporary one for a file or node built
    // aside, its own for a link) still holds it; the base then finds nothing left to remove. (A file or node
    // that took its name is placed, and a directory is never removed.) Whatever kept it from its name, it
    // first loses every privilege the finish gave it.
    RestoreHelpers::RestoreItem& item = Item();
    if (item.IsToBeRemoved()) {
      // Where that fails the file still goes: no name of its own is left once its temporary one is removed
      // (an unnamed one never had any); one that someone else moved away keeps what it had.
      held_privileges::failure dropped;
      DropPrivileges(dropped);
      delete item.FileTarget;
      item.FileTarget = nullptr;
      if (entry_.borrowed) entry_.descriptor = -1;
      if (place_ == item_place::kAside) {
        restore_target::RemoveHeld(aside_.base, aside_.raw.c_str(), entry_);
      } else if (place_ == item_place::kPlacedWhenMade) {
        target_.RemoveHeld(rawName_.c_str(), entry_);
      }
      item.kindCreated = -1;
    }
    staging_.Remove();
    if (entry_.descriptor >= 0 && !entry_.borrowed) CheckedClose(entry_.descriptor);
  }

  Common::Error ProcessChunk(uint8_t kind, i_file*& reader, RestoreContext& context) override;

 protected:
  Common::Error CreateEntry(const entry_request& request) override;
  Common::Error PlaceEntry() override;
  Common::Error SetEntryOwner(uint32_t owner, uint32_t group) override;
  Common::Error SetEntryMode(uint32_t mode) override;
  Common::Error SetEntryDefaultMode() override;
  Common::Error SetEntryTimes(int64_t modification, int64_t creation, int64_t access) override;
  Common::Error SetEntryLateAttributes() override;

 private:
  // A temporary name of the item: `raw` beneath `base` (the staging directory or the target).
  struct aside_name {
    int base = -1;
    std::string raw;
  };

  std::string EntryPath() const { return Encoded(directoryPath_ + name_); }
  // Where the item stands aside, for error records.
  std::string AsidePath() const {
    std::string path = Encoded(directoryPath_);
    if (aside_.base == staging_.Descriptor() && staging_.Descriptor() >= 0) path += staging_.Name() + "/";
    return path + aside_.raw;
  }
  Common::Error Failure(uint32_t code, Common::MessageRef message, const char* function, uint32_t line) const {
    return MakePosixFileError(code, message, EntryPath().c_str(), nullptr, FileSite(kSource, function, line));
  }
  // A finish step on the item's handle failed: as Failure, or where it went through /proc and there is
  // none, an error whose second path is /proc/self/fd.
  Common::Error HandleFailure(uint32_t code, Common::MessageRef message, const char* function, uint32_t line) const {
    if (!entry_.pathOnly || !ProcUnavailable()) return Failure(code, message, function, line);
    return MakePathError(code, message, EntryPath().c_str(), kDescriptorNames, FileSite(kSource, function, line));
  }
  // The target directory's descriptor, or the reason there is none.
  Common::Error DirectoryReady() const;
  // Makes and holds the staging directory, once (staging_directory::Open); its failure names the item.
  Common::Error OpenStaging(bool& available);
  // Gives the regular file a temporary name: `make` (a *at call on a base and a name's bytes: 0, or -1 and
  // errno) in the staging directory, or beside the item under a random name.
  template <typename Make>
  Common::Error MakeAside(Make make);
  Common::Error CreateFile();
  Common::Error CreateDirectory();
  // Makes a link under its name and holds it, checked to be the one made: `target` exactly, one name, the
  // new-entry owner.
  Common::Error MakeLink(const std::string& target);
  // Learns, before any data is written, how the unnamed file open as `descriptor` can be linked: a link to
  // "." fails with EEXIST once the old path has resolved and with ENOENT where it may not, making nothing.
  // False where neither way can.
  bool UnnamedLinkable(int descriptor);
  // A file built beside the item takes its name (see PlaceBeside in the definition).
  Common::Error PlaceBeside();
  // What every route runs once a link or rename gave the item its name: where someone else may have reached
  // its temporary name (`lookAgain`), the name must lead to the item held; then the privileges that waited
  // for the name are given, and the staging directory goes.
  Common::Error TookTheName(bool lookAgain);
  // The name leads elsewhere after the item's link or rename: 0x40009, or (empty) where the item lost every
  // name since and what stands there is of the new-entry owner: it took the name, and was replaced since.
  Common::Error LostTheName();
  // Gives the set-id bits and the capability held back from a file whose temporary name was within
  // another user's reach, through its descriptor, once it stands under its name under that name alone.
  Common::Error ApplyHeldBackPrivileges();
  // Gives the file's privileges (all or nothing); the failed step's error, with the failure to take off what
  // it had given behind it in its chain where that failed too (privilegesKept_ then holds it).
  Common::Error GivePrivileges();
  // The error of a step of giving or taking off the file's privileges.
  Common::Error PrivilegeFailure(const held_privileges::failure& failed) const;
  // Whether the item held lies on a FUSE file system (restore_target::OnFuse): the target's answer, learnt
  // once per restore, unless the item is on another device (a mount point reused as a directory item),
  // which is asked through its own descriptor. Asked only where a privilege is at stake, so that an
  // ordinary item costs no system call for it.
  bool OnFuse() { return target_.OnFuse(entry_); }
  // What a FUSE file system is not given (a set-id bit, a file capability), reported as an owner that
  // cannot be set is: access denied, errno EPERM.
  Common::Error NotGivenHere(const char* what, const char* function, uint32_t line) const {
    errno = EPERM;
    return MakePosixFileError(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, EntryPath().c_str(), what,
                              FileSite(kSource, function, line));
  }
  // The look at what a name holds failed: the error names the item, errno kept.
  Common::Error LookFailure() const {
    return MakePosixFileError(kFileErrorRename, Msg::FILE_RENAME_ERROR, AsidePath().c_str(), EntryPath().c_str(),
                              FileSite(kSource, "Rename", 393));
  }
  // A regular file built beside the item, under a temporary name in the target itself.
  bool Beside() const { return place_ == item_place::kAside && aside_.base == directoryFd_; }
  // A regular file built where another user may reach, or may have reached, its temporary name: beside the
  // item, or in a staging directory that this file system's mkdir left unmarked until its descriptor marked
  // it (another restore may have taken it for a directory item before that). Its set-id bits and capability
  // wait until it stands under its name alone (ApplyHeldBackPrivileges).
  bool PrivilegesWaitForTheName() const {
    return place_ == item_place::kAside && Item().kindCreated == kFileKindRegular && WithinAnotherUsersReach();
  }
  // Whether someone else may have reached the item's temporary name: beside the item, or in a staging
  // directory that stood unmarked for a moment.
  bool WithinAnotherUsersReach() const {
    return place_ == item_place::kAside && (aside_.base == directoryFd_ || staging_.UnmarkedForAMoment());
  }
  // restore_target::Adopt, its failure naming the item (0x4000A where someone else's object stands there).
  Common::Error Adopt(int base, const char* raw, mode_t type, const made_item* made, held_entry& out,
                      struct stat& status) {
    if (target_.Adopt(base, raw, type, made, out, status) == 0) return Common::Error();
    return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "Adopt", 340);
  }
  verdict IsNewEntryOwner(uid_t uid) { return target_.IsNewEntryOwner(uid); }
  // Makes a node in the staging directory and holds it, checked against `made`.
  Common::Error MakeNode(const made_item& made);
  // Links the regular file's descriptor under `raw` beneath `base`, the way UnnamedLinkable found or else
  // either way: 0, or -1 and errno.
  int LinkUnnamed(int base, const char* raw) const;
  static bool Holds(int base, const char* raw, const held_entry& held) {
    return restore_target::Holds(base, raw, held);
  }
  Common::Error RenameFailure(const std::string& from) const;
  // Something other than the item stands under its temporary name or its name.
  Common::Error Replaced() const {
    errno = ESTALE;
    return MakePosixFileError(kFileErrorRename, Msg::FILE_RENAME_ERROR, AsidePath().c_str(), EntryPath().c_str(),
                              FileSite(kSource, "Rename", 392));
  }
  // A regular file never replaces a directory that stands under its name.
  Common::Error DirectoryInTheWay() const {
    errno = EEXIST;
    return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "Create", 320);
  }
  // True when anything stands under the name; `status` receives it, links not followed.
  bool NameTaken(struct stat& status) const { return target_.NameTaken(rawName_.c_str(), status); }
  // Takes the set-user-id and set-group-id bits and the file capability off the item, through its handle:
  // true, or false with the step that failed (both are tried). Allocates nothing.
  bool DropPrivileges(held_privileges::failure& failed);
  // As DropPrivileges for a complete regular file about to get a name someone else may reach, keeping both
  // for ApplyHeldBackPrivileges: true, or false with the step that failed.
  bool HoldBackPrivileges(held_privileges::failure& failed);
  // Sets the item's mode bits through its handle: 0, or -1 and errno.
  int ChangeMode(mode_t bits);
  Common::Error RestoreXattrs(i_file& reader, int descriptor);
  int FileDescriptor() const {
    auto* file = dynamic_cast<posix_base_file*>(Item().FileTarget);
    return file ? file->GetDescriptor() : -1;
  }
  // The item's handle: the open file, or the descriptor Adopt opened.
  int EntryDescriptor() const { return Item().FileTarget ? FileDescriptor() : entry_.descriptor; }
  // Runs on the item's handle the call that fits it: `onPath` for an O_PATH descriptor (a link, a node, a
  // directory that could not be opened to read), which the f* calls refuse, `onDescriptor` for an open one.
  // -1 with EBADF when the item has no handle.
  template <typename OnDescriptor, typename OnPath>
  int OnHandle(OnDescriptor onDescriptor, OnPath onPath) const {
    const int descriptor = EntryDescriptor();
    if (descriptor < 0) {
      errno = EBADF;
      return -1;
    }
    return entry_.pathOnly && !Item().FileTarget ? onPath(descriptor) : onDescriptor(descriptor);
  }
  RestoreHelpers::RestoreItem& Item() const { return *item_; }

  std::u16string directoryPath_;
  std::u16string name_;
  std::string rawName_;
  restore_target target_;
  const int directoryFd_;   // target_'s descriptor
  staging_directory staging_{target_};
  item_place place_ = item_place::kNone;
  aside_name aside_;        // while place_ is kAside
  held_entry entry_;        // the item; a regular file's descriptor is its FileTarget's
  unnamed_link unnamedLink_ = unnamed_link::kUntried;
  // The file's set-id bits and capability; given by the finish, or where its temporary name was within
  // reach (PrivilegesWaitForTheName) once it stands under its name (heldBack_).
  held_privileges privileges_;
  bool heldBack_ = false;
  // The failure that left the file with a privilege it could not be rid of again: such a file takes no name
  // it has not got yet (PlaceEntry), and is discarded.
  Common::Error privilegesKept_;
};

Common::Error PosixRestoreChunkProcessor::DirectoryReady() const {
  if (rawName_.empty()) return NowhereToRestore();
  if (directoryFd_ < 0) {
    errno = target_.OpenErrno();
    return MakePosixFileError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, Encoded(directoryPath_).c_str(), nullptr,
                              FileSite(kSource, "CreateEntry", 300));
  }
  return Common::Error();
}

Common::Error PosixRestoreChunkProcessor::OpenStaging(bool& available) {
  const staging_directory::failure failed = staging_.Open(available);
  if (!failed.function) return Common::Error();
  return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, failed.function, failed.line);
}

template <typename Make>
Common::Error PosixRestoreChunkProcessor::MakeAside(Make make) {
  bool staging = false;
  if (Common::Error error = OpenStaging(staging)) return error;
  if (staging) {
    if (make(staging_.Descriptor(), rawName_.c_str()) != 0) {
      return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "Create", 320);
    }
    aside_ = {staging_.Descriptor(), rawName_};
  } else {
    const std::string raw = MakeUnderStagingName([&](const char* name) { return make(directoryFd_, name); });
    if (raw.empty()) return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "Create", 320);
    aside_ = {directoryFd_, raw};
  }
  place_ = item_place::kAside;
  return Common::Error();
}

Common::Error PosixRestoreChunkProcessor::CreateFile() {
  IgnoreFileSizeSignal();
  // A directory under the name is never replaced by a file.
  struct stat status;
  if (NameTaken(status) && S_ISDIR(status.st_mode)) return DirectoryInTheWay();
  // Owner-only until the mode is applied; made open, so the descriptor is this very file from the start.
  int descriptor = -1;
  if (!RestoreWithoutUnnamedFilesForTest) {
    descriptor = target_.MakeUnnamedFile(O_RDWR);
    if (descriptor < 0 && !UnnamedFilesUnsupported(errno)) {
      return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "Create", 320);
    }
    // An unnamed file that this process cannot link would be written for nothing: it is built aside.
    if (descriptor >= 0 && !UnnamedLinkable(descriptor)) {
      CheckedClose(descriptor);
      descriptor = -1;
    }
  }
  if (descriptor >= 0) {
    place_ = item_place::kUnnamed;
  } else if (Common::Error error = MakeAside([&](int base, const char* raw) {
               descriptor = MakeNewFile(base, raw, O_RDWR);
               return descriptor < 0 ? -1 : 0;
             })) {
    return error;
  }
  auto discard = [&] {
    CheckedClose(descriptor);
    if (place_ == item_place::kAside) RemoveName(aside_.base, aside_.raw.c_str());
    place_ = item_place::kNone;
    entry_ = held_entry();
  };
  // Wherever a name must still lead to it (its temporary one, its own once placed), its device and inode say.
  if (fstat(descriptor, &status) != 0) {
    const Common::Error failure = Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "Create", 323);
    discard();
    return failure;
  }
  entry_ = {descriptor, false, true, status.st_dev, status.st_ino};
  Common::Error lock = DoLockFileHandle(descriptor, F_WRLCK, 0, 0, false);
  if (lock.GetCode() != 0) {
    discard();
    return ChainFileError(MakeFileError(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, FileSite(kSource, "Create", 326)),
                          std::move(lock));
  }
  auto* file = new (std::nothrow) posix_file(descriptor, false);
  if (!file) {
    discard();
    return MakeFileError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, FileSite(kSource, "Create", 332));
  }
  Item().FileTarget = file;
  return Common::Error();
}

bool PosixRestoreChunkProcessor::UnnamedLinkable(int descriptor) {
  // "." always stands: making it fails with EEXIST, which the kernel answers only once the old path has
  // resolved; a kernel that lets this process link no descriptor of an unnamed file, or a missing /proc,
  // ends that lookup first with ENOENT. Either way nothing is made.
  if (LinkDescriptor(descriptor, directoryFd_, ".") != 0 && errno == EEXIST) {
    unnamedLink_ = unnamed_link::kDescriptor;
    return true;
  }
  if (LinkDescriptorName(descriptor, directoryFd_, ".") != 0 && errno == EEXIST) {
    unnamedLink_ = unnamed_link::kDescriptorName;
    return true;
  }
  return false;
}

Common::Error PosixRestoreChunkProcessor::CreateDirectory() {
  const char* raw = rawName_.c_str();
  const bool made = target_.MakeDirectory(raw, 0700) == 0;
  if (!made && errno != EEXIST) return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateDir", 350);
  // What stands under the name now is used: the directory just made, or one that stood there or was put
  // there meanwhile, whoever put it there; not anything else, a link to a directory included.
  struct stat status;
  if (Common::Error error = Adopt(directoryFd_, raw, S_IFDIR, nullptr, entry_, status)) return error;
  place_ = item_place::kUnderName;
  // A directory that was not made here, or shows more rights than the one made, is someone else's: it is
  // used as it stands, and keeps its mode where the stream records none.
  const mode_t extra = status.st_mode & 07777 & ~static_cast<mode_t>(0700 | S_ISGID);
  Item().reused = !made || extra != 0;
  return Common::Error();
}

Common::Error PosixRestoreChunkProcessor::MakeLink(const std::string& target) {
  const char* raw = rawName_.c_str();
  // Never over what stands under the name: symlinkat fails where anything does.
  if (target_.MakeLink(target.c_str(), raw) != 0) {
    return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateSymLink", 361);
  }
  // Held without following it and looked at through that descriptor: what stands under the name now must be
  // the link made, showing the target, one name and the new-entry owner. Another link to the target (one of
  // someone else's, or named elsewhere too) is theirs: it is left exactly as it is, never given an owner.
  const int descriptor = target_.OpenUnfollowed(raw);
  struct stat status {};
  verdict ours = verdict::kNo;
  int reason = 0;
  if (descriptor < 0 || fstat(descriptor, &status) != 0) {
    reason = errno;
  } else if (!S_ISLNK(status.st_mode) || !IsLinkTo(descriptor, "", target)) {
    reason = ESTALE;
  } else if (status.st_nlink != 1 || (ours = IsNewEntryOwner(status.st_uid)) == verdict::kNo) {
    reason = EEXIST;
  } else if (ours == verdict::kUnknown) {
    reason = errno;
  }
  if (ours != verdict::kYes) {
    struct stat named {};
    if (descriptor >= 0) {
      CheckedClose(descriptor);
      // Made and then not told apart: it goes, while the name still holds it.
      const held_entry told{-1, true, false, status.st_dev, status.st_ino};
      if (ours == verdict::kUnknown) target_.RemoveHeld(raw, told);
    } else if (target_.NameTaken(raw, named) && named.st_nlink == 1 &&
               IsLinkTo(directoryFd_, raw, target) && IsNewEntryOwner(named.st_uid) == verdict::kYes) {
      // Not even held: the link made goes, where the name still shows one like it.
      RemoveName(directoryFd_, raw);
    }
    errno = reason;
    return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "Adopt", 340);
  }
  entry_ = {descriptor, true, false, status.st_dev, status.st_ino};
  place_ = item_place::kPlacedWhenMade;
  return Common::Error();
}

Common::Error PosixRestoreChunkProcessor::CreateEntry(const entry_request& request) {
  if (Common::Error error = DirectoryReady()) return error;
  switch (request.kind) {
    case kFileKindRegular: return CreateFile();
    case kFileKindDirectory: return CreateDirectory();
    case kFileKindSymLink: {
      std::string target;
      const char16_t* text = request.target ? request.target : u"";
      EncodeFileName(target, text);
      if (text[0] && target.empty()) {
        return MakeFileError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, FileSite(kSource, "CreateSymLink", 358));
      }
      return MakeLink(target);
    }
    default: {
      static const mode_t kTypeBits[] = {S_IFREG, S_IFCHR, S_IFBLK, S_IFIFO, S_IFSOCK};
      if (request.kind >= sizeof kTypeBits / sizeof kTypeBits[0]) {
        return MakeFileError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, FileSite(kSource, "CreateDeviceNode", 366));
      }
      const mode_t type = kTypeBits[request.kind];
      const bool device = type == S_IFCHR || type == S_IFBLK;
      const made_item made{type, 0600, device ? makedev(request.major, request.minor) : 0};
      return MakeNode(made);
    }
  }
}

Common::Error PosixRestoreChunkProcessor::MakeNode(const made_item& made) {
  // A node never replaces what stands under the name.
  struct stat status;
  if (NameTaken(status)) {
    errno = EEXIST;
    return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateDeviceNode", 371);
  }
  // On FUSE, where others may write the target, whoever renames entries in the server's backing store picks
  // what the device's owner and mode changes reach, and where it ends: no device is made there. A node is
  // made in the staging directory, made beneath the target, and so on the target's file system: the
  // target's answer is the node's.
  const bool device = made.type == S_IFCHR || made.type == S_IFBLK;
  bool staging = false;
  if (!(device && target_.OnFuse() && target_.OpenToOthers())) {
    if (Common::Error error = OpenStaging(staging)) return error;
  }
  if (!staging) {
    // Only the staging directory tells the node made from another of the same kind, mode, owner and
    // numbers put in its place; without one there is nowhere to make it.
    errno = EOPNOTSUPP;
    return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateDeviceNode", 369);
  }
  if (posix_restore::MakeNode(staging_.Descriptor(), rawName_.c_str(), made.type | 0600, made.device) != 0) {
    return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateDeviceNode", 371);
  }
  aside_ = {staging_.Descriptor(), rawName_};
  place_ = item_place::kAside;
  if (Common::Error error = Adopt(staging_.Descriptor(), rawName_.c_str(), made.type, &made, entry_, status)) {
    place_ = item_place::kNone;
    return error;
  }
  return Common::Error();
}

int PosixRestoreChunkProcessor::LinkUnnamed(int base, const char* raw) const {
  const int descriptor = FileDescriptor();
  // The descriptor itself where the kernel lets its opener link it; else its /proc/self/fd name, followed,
  // which leads to this very file.
  if (unnamedLink_ != unnamed_link::kDescriptorName) {
    if (LinkDescriptor(descriptor, base, raw) == 0) return 0;
    if (errno != ENOENT || unnamedLink_ == unnamed_link::kDescriptor) return -1;
  }
  return LinkDescriptorName(descriptor, base, raw);
}

// The failure to give the item its name: its error names the temporary and the name or, where the step
// went through /proc and there is none, the name and /proc/self/fd.
Common::Error PosixRestoreChunkProcessor::RenameFailure(const std::string& from) const {
  if (ProcUnavailable()) {
    return MakePathError(kFileErrorRename, Msg::FILE_RENAME_ERROR, EntryPath().c_str(), kDescriptorNames,
                         FileSite(kSource, "Rename", 390));
  }
  return MakePosixFileError(kFileErrorRename, Msg::FILE_RENAME_ERROR, from.c_str(), EntryPath().c_str(),
                            FileSite(kSource, "Rename", 390));
}

Common::Error PosixRestoreChunkProcessor::PlaceEntry() {
  const char* name = rawName_.c_str();
  // Unnamed, or only in the staging directory: a file that keeps a privilege it was to lose never gets the
  // name; what stands there stays, and the file goes with the restore.
  if (!privilegesKept_.IsEmpty() && (place_ == item_place::kUnnamed || place_ == item_place::kAside)) {
    return privilegesKept_;
  }
  switch (place_) {
    case item_place::kPlacedWhenMade: return Common::Error();
    case item_place::kUnderName:
      // A directory took its name when it was made, or stood there: it must still be the one held.
      return Holds(directoryFd_, name, entry_) ? Common::Error() : Replaced();
    case item_place::kUnnamed: {
      // Complete: one link gives it its name where the name is free. Nobody else could reach the file: what
      // the link names is the file itself.
      if (LinkUnnamed(directoryFd_, name) == 0) return TookTheName(false);
      if (errno != EEXIST) return RenameFailure(Encoded(directoryPath_));
      struct stat status;
      if (NameTaken(status) && S_ISDIR(status.st_mode)) return DirectoryInTheWay();
      // Something stands under the name: a second name aside, from where one rename replaces it. Beside the
      // item, or in a staging directory that was unmarked for a moment, that name is one someone else may
      // reach: the file carries no privilege there.
      bool staging = false;
      if (Common::Error error = OpenStaging(staging)) return error;
      held_privileges::failure failed;
      if ((!staging || staging_.UnmarkedForAMoment()) && !HoldBackPrivileges(failed)) {
        return PrivilegeFailure(failed);
      }
      if (Common::Error error = MakeAside([&](int base, const char* raw) { return LinkUnnamed(base, raw); })) {
        return error;
      }
      break;
    }
    case item_place::kAside: break;
    case item_place::kNone: return Replaced();
  }
  if (Beside()) return PlaceBeside();
  const bool lookAgain = WithinAnotherUsersReach();
  // In the staging directory nobody else can change what its names hold once it is marked; the check is the
  // restore's own.
  if (!Holds(aside_.base, aside_.raw.c_str(), entry_)) return Replaced();
  // A file replaces what stands under the name in one step (a directory there the kernel refuses to
  // replace); a node takes the name only where nothing stands.
  const bool file = Item().kindCreated == kFileKindRegular;
  const char* temporary = aside_.raw.c_str();
  const int moved = file ? target_.MoveToName(aside_.base, temporary, name)
                         : target_.MoveToFreeName(aside_.base, temporary, name);
  if (moved != 0) {
    if (file && errno == EISDIR) return DirectoryInTheWay();
    return RenameFailure(AsidePath());
  }
  // From a staging directory that stood unmarked for a moment, the rename may have moved someone else's
  // object: the name is looked at again, as beside the item.
  return TookTheName(lookAgain);
}

// Beside the item anyone who can rename entries of the target can swap the temporary name for their own
// object at any moment, so nothing is decided on it. Where the name is free the file's own descriptor is
// linked there (what takes the name is this very file), and the temporary name goes while it still leads
// to it. Where something stands under the name only a rename by the temporary name replaces it, and what
// it moved is looked at afterwards (TookTheName).
Common::Error PosixRestoreChunkProcessor::PlaceBeside() {
  const char* name = rawName_.c_str();
  const char* temporary = aside_.raw.c_str();
  if (LinkUnnamed(directoryFd_, name) == 0) {
    target_.RemoveHeld(temporary, entry_);
  } else if (target_.MoveToName(directoryFd_, temporary, name) != 0) {
    if (errno == EISDIR) return DirectoryInTheWay();
    return RenameFailure(AsidePath());
  }
  return TookTheName(true);
}

Common::Error PosixRestoreChunkProcessor::TookTheName(bool lookAgain) {
  place_ = item_place::kUnderName;
  if (lookAgain && !Holds(directoryFd_, rawName_.c_str(), entry_)) {
    place_ = item_place::kNone;
    if (Common::Error lost = LostTheName()) return lost;
  } else if (heldBack_) {
    // The set-id bits and the capability that waited are given only once the name leads to the file.
    Item().placed = true;
    if (Common::Error error = ApplyHeldBackPrivileges()) return error;
  }
  Item().placed = true;
  // The item stands under its name; a staging directory that stays is still a failure to report.
  if (!staging_.Remove()) return Failure(kFileErrorDelete, Msg::FILE_DELETE_ERROR, "Rename", 394);
  return Common::Error();
}

Common::Error PosixRestoreChunkProcessor::LostTheName() {
  // Still named elsewhere, it may never have had the name: someone swapped the temporary name for their
  // object, which the rename then put there. Without a name left it took the name and was replaced since (a
  // later restore of it, say), unless another user's object stands there: then its temporary name may have
  // been removed and theirs put in its place before the rename.
  const long links = LinkCount(EntryDescriptor());
  if (links < 0) return LookFailure();
  if (links != 0) return Replaced();
  struct stat status;
  if (NameTaken(status) && IsNewEntryOwner(status.st_uid) != verdict::kYes) return Replaced();
  return Common::Error();
}

Common::Error PosixRestoreChunkProcessor::ApplyHeldBackPrivileges() {
  const int descriptor = FileDescriptor();
  // A second name (the temporary one, renamed away by someone before it went) would carry them too.
  const auto alone = [&]() -> Common::Error {
    const long links = LinkCount(descriptor);
    if (links < 0) return LookFailure();
    return links == 1 ? Common::Error() : Replaced();
  };
  if (Common::Error error = alone()) return error;
  heldBack_ = false;
  if (Common::Error error = GivePrivileges()) return error;
  // A name made meanwhile (where the file system lets anyone link another's file) loses them again; where
  // that fails, the file keeps them on every name, and that failure is the reason reported.
  if (Common::Error error = alone()) {
    held_privileges::failure failed;
    if (!DropPrivileges(failed)) error = AppendFileError(std::move(error), PrivilegeFailure(failed));
    return error;
  }
  return Common::Error();
}

Common::Error PosixRestoreChunkProcessor::GivePrivileges() {
  held_privileges::failure failed;
  held_privileges::failure undone;
  if (privileges_.Give(FileDescriptor(), failed, undone)) return Common::Error();
  // A file that failed a step is never given them later (once it stands under its name, say).
  privileges_.Forget();
  Common::Error error = PrivilegeFailure(failed);
  if (undone.at == held_privileges::step::kNone) return error;
  error = AppendFileError(std::move(error), PrivilegeFailure(undone));
  privilegesKept_ = error;
  return error;
}

Common::Error PosixRestoreChunkProcessor::PrivilegeFailure(const held_privileges::failure& failed) const {
  using step = held_privileges::step;
  errno = failed.error;
  switch (failed.at) {
    case step::kMode: return Failure(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, "SetUnixPermissions", 413);
    case step::kTakeBackMode:
      return Failure(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, "SetUnixPermissions", 415);
    case step::kCapability:
      return MakePosixFileError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, EntryPath().c_str(), kCapabilityName,
                                FileSite(kSource, "SetXattr", 172));
    case step::kTakeBackCapability:
      return MakePosixFileError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, EntryPath().c_str(), kCapabilityName,
                                FileSite(kSource, "RemoveXattr", 176));
    case step::kNone: break;
  }
  return Common::Error();
}

bool PosixRestoreChunkProcessor::HoldBackPrivileges(held_privileges::failure& failed) {
  failed = {};
  if (!privileges_.Wanted()) return true;
  if (!privileges_.TakeBack(FileDescriptor(), failed)) return false;
  heldBack_ = true;
  return true;
}

bool PosixRestoreChunkProcessor::DropPrivileges(held_privileges::failure& failed) {
  using step = held_privileges::step;
  failed = {};
  if (Item().kindCreated == kFileKindSymLink) return true;
  struct stat status;
  const int descriptor = EntryDescriptor();
  if (descriptor < 0 || fstat(descriptor, &status) != 0) {
    failed = {step::kTakeBackMode, descriptor < 0 ? EBADF : errno};
    return false;
  }
  if (!(status.st_mode & RestoreHelpers::kSetIdBits) ||
      ChangeMode(status.st_mode & 07777 & ~RestoreHelpers::kSetIdBits) == 0) {
    privileges_.SetIdBitsOff();
  } else {
    failed = {step::kTakeBackMode, errno};
  }
  if (!privileges_.DropCapability(descriptor) && failed.at == step::kNone) {
    failed = {step::kTakeBackCapability, errno};
  }
  return failed.at == step::kNone;
}

int PosixRestoreChunkProcessor::ChangeMode(mode_t bits) {
  return OnHandle([&](int descriptor) { return fchmod(descriptor, bits); },
                  [&](int descriptor) { return chmod(DescriptorName(descriptor).c_str(), bits); });
}

Common::Error PosixRestoreChunkProcessor::SetEntryOwner(uint32_t owner, uint32_t group) {
  // The id not recorded is the entry's own: none is ever handed to the kernel as an id. An empty name acts
  // on the descriptor itself, an open or an O_PATH one alike.
  auto change = [&](int descriptor) {
    struct stat status {};
    if ((owner == RestoreHelpers::kNoUnixValue || group == RestoreHelpers::kNoUnixValue) &&
        fstat(descriptor, &status) != 0) {
      return -1;
    }
    return fchownat(descriptor, "", owner == RestoreHelpers::kNoUnixValue ? status.st_uid : owner,
                    group == RestoreHelpers::kNoUnixValue ? status.st_gid : group, AT_EMPTY_PATH);
  };
  const int result = OnHandle(change, change);
  return result == 0 ? Common::Error() : Failure(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, "SetUnixOwner", 400);
}

Common::Error PosixRestoreChunkProcessor::SetEntryMode(uint32_t mode) {
  // A link has no mode of its own to set.
  if (Item().kindCreated == kFileKindSymLink) {
    return MakeFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, FileSite(kSource, "SetUnixPermissions", 406));
  }
  const mode_t bits = static_cast<mode_t>(mode) & 07777;
  const mode_t setId = bits & RestoreHelpers::kSetIdBits;
  // On FUSE a mode change goes where the server's path leads, perhaps to another object: no set-id bit is
  // ever asked for there, on any kind of item, whether the target is on FUSE or only the item (a FUSE mount
  // reused as a directory item beneath a target that is not). A regular file's set-id bits are a privilege,
  // given with its capability after the mode (SetEntryLateAttributes), or once it stands under its name.
  const bool fuse = setId != 0 && OnFuse();
  const bool file = Item().kindCreated == kFileKindRegular;
  if (file && setId != 0 && !fuse) privileges_.HoldMode(bits);
  if (ChangeMode(fuse || file ? bits & ~RestoreHelpers::kSetIdBits : bits) != 0) {
    privileges_.Forget();
    return HandleFailure(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, "SetUnixPermissions", 413);
  }
  if (fuse) return NotGivenHere(nullptr, "SetUnixPermissions", 414);
  return Common::Error();
}

Common::Error PosixRestoreChunkProcessor::SetEntryDefaultMode() {
  // Made owner-only while the restore ran; without a recorded mode it ends as a plain create would leave it.
  if (Item().kindCreated == kFileKindSymLink) return Common::Error();
  // A directory with content is not the one made but someone's renamed over it, and keeps its mode: what it
  // holds was never the restore's to open up.
  if (Item().kindCreated == kFileKindDirectory && (entry_.pathOnly || !IsEmptyDirectory(entry_.descriptor))) {
    return Common::Error();
  }
  const mode_t defaults = Item().kindCreated == kFileKindDirectory ? 0755 : RestoreHelpers::kDefaultNodeMode;
  return SetEntryMode(defaults & ~CurrentUmask());
}

Common::Error PosixRestoreChunkProcessor::SetEntryTimes(int64_t modification, int64_t, int64_t access) {
  if (Item().kindCreated == kFileKindSymLink) {
    return MakeFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, FileSite(kSource, "SetTimes", 419));
  }
  const struct timespec times[2] = {TimespecFromMilliseconds(access), TimespecFromMilliseconds(modification)};
  const int result =
      OnHandle([&](int descriptor) { return futimens(descriptor, times); },
               [&](int descriptor) { return utimensat(AT_FDCWD, DescriptorName(descriptor).c_str(), times, 0); });
  if (result == 0) return Common::Error();
  return HandleFailure(kFileErrorWrite, Msg::FILE_WRITE_ERROR, "SetTimes", 428);
}

Common::Error PosixRestoreChunkProcessor::SetEntryLateAttributes() {
  if (!privileges_.Wanted()) return Common::Error();
  // A FUSE server may set the capability on whatever its path for the file leads to (a file is made in the
  // target: its file system is the target's).
  if (privileges_.WantsCapability() && OnFuse()) {
    privileges_.Forget();
    return NotGivenHere(kCapabilityName, "SetXattr", 173);
  }
  // Where the file's temporary name was within another user's reach, both wait until it stands under its
  // name (ApplyHeldBackPrivileges).
  if (PrivilegesWaitForTheName()) {
    heldBack_ = true;
    return Common::Error();
  }
  return GivePrivileges();
}

Common::Error PosixRestoreChunkProcessor::RestoreXattrs(i_file& reader, int descriptor) {
  const std::string path = EntryPath();
  std::string name;
  std::string value;
  for (;;) {
    uint8_t head[kXattrHeadSize];
    uint64_t got = 0;
    reader.Read(head, sizeof head, &got);
    if (reader.HasError()) return reader.TakeError();
    if (got == 0) return Common::Error();
    if (got < sizeof head) {
      return MakeFileError(kFileErrorEndOfFile, Msg::FILE_END_OF_FILE, FileSite(kSource, "ProcessChunk", 474));
    }
    const uint32_t nameLength = static_cast<uint32_t>(head[0] | head[1] << 8);
    uint64_t valueLength = 0;
    for (int i = 7; i >= 0; --i) valueLength = valueLength << 8 | head[2 + i];
    // Both lengths come from the stream: bound them by what the kernel accepts before allocating.
    if (nameLength == 0 || nameLength > XATTR_NAME_MAX + 1 || valueLength > XATTR_SIZE_MAX) {
      return MakeFileError(kFileErrorCorrupted, Msg::FILE_CORRUPTED, FileSite(kSource, "ProcessChunk", 480));
    }
    name.assign(nameLength, '\0');
    reader.Read(name.data(), nameLength);
    if (reader.HasError()) return reader.TakeError();
    name.resize(std::strlen(name.c_str()));
    value.resize(valueLength);
    reader.Read(value.data(), valueLength);
    if (reader.HasError()) return reader.TakeError();
    if (name == kCapabilityName) {
      // The kernel clears a capability when the owner changes: it is set once owner and mode are.
      privileges_.HoldCapability(value);
      continue;
    }
    if (fsetxattr(descriptor, name.c_str(), value.data(), value.size(), 0) == 0) continue;
    Common::Error error = MakePosixFileError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, path.c_str(), name.c_str(),
                                             FileSite(kSource, "SetXattr", 172));
    if (error.GetCode() == kFileErrorNotSupported && (name == "security.selinux" || name == "trusted.pfcache")) {
      continue;
    }
    return error;
  }
}

Common::Error PosixRestoreChunkProcessor::ProcessChunk(uint8_t kind, i_file*& reader, RestoreContext& context) {
  if (Common::Error error = CommonRestoreChunkProcessor::ProcessChunk(kind, reader, context)) return error;
  if (kind != kChunkXattrs) return Common::Error();
  const int descriptor = FileDescriptor();
  if (descriptor < 0) return Common::Error();
  return RestoreXattrs(*reader, descriptor);
}

}  // namespace

void (*BackupEntryOpenSeamForTest)(const char* path) = nullptr;
void (*BackupEntryReadSeamForTest)(const char* path) = nullptr;
bool RestoreWithoutUnnamedFilesForTest = false;
bool RestoreWithoutStagingMarkForTest = false;
bool RestoreAsOnFuseForTest = false;

Common::Error PosixBackupFile(i_dir& directory, const file_identifier* entry, BackupContext& context) {
  auto* posix = dynamic_cast<posix_dir*>(&directory);
  if (!posix) {
    return MakeFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, FileSite(kSource, "PosixBackupFile", 0));
  }
  posix_backup_entry opened(*posix, entry == nullptr);
  if (Common::Error error = CommonBackupFile(directory, entry, context, opened)) return error;
  // Chunks 7, 8 and 10 describe the entry the common chunks came from, through the same descriptor (a
  // successful CommonBackupFile has always opened it).
  if (!opened.IsOpen()) {
    return MakeFileError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, FileSite(kSource, "PosixBackupFile", 0));
  }
  if (Common::Error error = BackupXattrs(opened.Xattrs(), *context.sink)) return error;
  const uint32_t kind = opened.Attributes()->GetKind();
  if (kind == kFileKindRegular || kind == kFileKindDirectory) BackupFlags(directory, opened, *context.sink);
  return Common::Error();
}

Common::Error PosixRestoreFile(o_dir* directory, const char16_t* directoryPath, const char16_t* name,
                               RestoreContext& context) {
  Common::Error error;
  if (!IsPlainName(name)) {
    // A name from outside must not reach another directory: "/etc", "../x", "." are refused.
    error = MakeFileError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, FileSite(kSource, "PosixRestoreFile", 552));
  } else if (!directoryPath || !directoryPath[0]) {
    PathlessRestoreChunkProcessor processor(directory, name);
    error = processor.DoRestore(context);
  } else {
    PosixRestoreChunkProcessor processor(directory, directoryPath, name);
    error = processor.DoRestore(context);
  }
  if (error.GetCode() != 0 && error.GetCode() != kFileErrorRecover) {
    Common::Error wrapped =
        MakeFileError(kFileErrorRecover, Msg::FILE_RECOVER_ERROR, FileSite(kSource, "PosixRestoreFile", 559));
    Common::SetErrorReason(wrapped, std::move(error));
    return wrapped;
  }
  return error;
}
