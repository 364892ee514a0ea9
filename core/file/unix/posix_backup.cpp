// The POSIX side of the backup stream.
//
// The restore treats the stream, and the directory it restores into, as something another user may have
// prepared and may still be changing: the entry is made beneath a descriptor of the target directory with
// *at calls, never through an existing symbolic link, and once made it is held by a descriptor of its own
// through which owner, mode, times and attributes are set. Files, links and nodes are built under a random
// temporary name and renamed over the name only once complete, and only while that name still holds them.
#include "core/file/unix/posix_backup.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include "core/file/unix/filename_codec.h"
#include "core/file/unix/posix_time.h"
#include "core/file/unix/posixsp.h"

namespace {

constexpr const char kSource[] = "core/file/unix/posix_backup";
namespace Msg = Common::Msg;
using RestoreHelpers::entry_request;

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
    if (pathOnly) procPath_ = "/proc/self/fd/" + std::to_string(descriptor);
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

Common::Error XattrResult(ssize_t result, const char* path, const char* name, uint64_t& length) {
  if (result < 0) {
    length = 0;
    return MakePosixFileError(kFileErrorRead, Msg::FILE_READ_ERROR, path, name, FileSite(kSource, "GetXattr", 155));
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
  const char* path = source.ShownPath();
  for (const std::string& name : names) {
    uint64_t length = 0;
    if (Common::Error error = XattrResult(source.Get(name.c_str(), nullptr, 0), path, name.c_str(), length)) {
      return error;
    }
    const uint64_t head = kXattrHeadSize + name.size() + 1;
    std::unique_ptr<raw_data> buffer = chunk->Allocate(head + length);
    if (!buffer) return MakeFileError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, FileSite(kSource, "BackupXattrs", 0));
    uint64_t got = 0;
    // Read straight behind the head: one allocation, no copy of the value.
    if (Common::Error error =
            XattrResult(source.Get(name.c_str(), buffer->Content() + head, length), path, name.c_str(), got)) {
      return error;
    }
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

// The answers of an entry the backup holds open: the status of the descriptor, and for a link the target
// read through it. Nothing is looked up by name again.
class handle_iterator final : public posix_dir::stat_iterator {
 public:
  handle_iterator(const char* rawName, const struct stat64& status, int descriptor) : stat_iterator(rawName) {
    status_ = status;
    statValid_ = true;
    if (!S_ISLNK(status.st_mode)) return;
    char text[4096];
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

// The entry a POSIX backup reads. It is opened beneath a descriptor of its directory, never through a
// symbolic link and never waiting on a FIFO or device, and only kept when it is the object the backup's
// look saw (same file type, device and inode): someone who can write the directory may put anything under
// the name between the look and the open. The data, the attributes and the flags all come from it.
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
  // A failed system call on `path`, errno mapped.
  static Common::Error OpenFailure(const char* path) {
    return MakePosixFileError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, path, nullptr,
                              FileSite(kSource, "OpenBackupEntry", __LINE__));
  }
  static Common::Error OpenError(uint32_t code, Common::MessageRef message, uint32_t line) {
    return MakeFileError(code, message, FileSite(kSource, "OpenBackupEntry", line));
  }

  posix_dir& directory_;
  bool self_;
  std::string path_;
  std::unique_ptr<posix_file> file_;
  int pathDescriptor_ = -1;
  std::unique_ptr<handle_iterator> attributes_;
};

Common::Error posix_backup_entry::Open(i_dir::iterator& look, bool data, backup_entry_view& out) {
  auto* seen = dynamic_cast<posix_dir::stat_iterator*>(&look);
  const struct stat64* before = seen ? seen->GetStatus() : nullptr;
  const char* rawName = seen ? seen->GetRawName() : nullptr;
  if (!before || !rawName) return OpenError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, __LINE__);
  // The directory itself is opened by its path, as the host named it; an entry beneath the directory's
  // descriptor.
  int base = AT_FDCWD;
  const char* name = directory_.GetPath().c_str();
  path_ = directory_.GetPath();
  int parent = -1;
  if (!self_) {
    parent = open(directory_.GetPath().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0) return OpenFailure(directory_.GetPath().c_str());
    base = parent;
    name = rawName;
    if (path_.size() != 1) path_ += '/';
    path_ += rawName;
  }
  if (BackupEntryOpenSeamForTest) BackupEntryOpenSeamForTest(path_.c_str());

  // Regular files and directories are opened to be read (data, flags); O_NONBLOCK keeps an open of a FIFO or
  // device put there meanwhile from waiting, and such an open is refused below before anything is read.
  // Links and nodes get an O_PATH descriptor, which opens nothing.
  const int pathFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  bool pathOnly = !S_ISREG(before->st_mode) && !S_ISDIR(before->st_mode);
  int descriptor = -1;
  if (!pathOnly) {
    descriptor = openat(base, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                        (S_ISDIR(before->st_mode) ? O_DIRECTORY : 0));
    // An entry that cannot be read still has attributes; only wanted data makes this a failure.
    pathOnly = descriptor < 0 && !data;
  }
  if (pathOnly) descriptor = openat(base, name, pathFlags);
  Common::Error failure;
  struct stat64 now;
  if (descriptor < 0 || fstat64(descriptor, &now) != 0) {
    failure = OpenFailure(path_.c_str());
  } else if ((now.st_mode & S_IFMT) != (before->st_mode & S_IFMT) || now.st_dev != before->st_dev ||
             now.st_ino != before->st_ino) {
    // Not the entry the look saw: nothing of it may reach the stream.
    failure = MakePathError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, path_.c_str(), nullptr,
                            FileSite(kSource, "OpenBackupEntry", __LINE__));
  }
  if (parent >= 0) CheckedClose(parent);
  if (!failure.IsEmpty()) {
    if (descriptor >= 0) CheckedClose(descriptor);
    return failure;
  }
  if (pathOnly) {
    pathDescriptor_ = descriptor;
  } else {
    // Reads of a regular file wait as usual.
    const int openFlags = fcntl(descriptor, F_GETFL);
    if (openFlags == -1 || fcntl(descriptor, F_SETFL, openFlags & ~O_NONBLOCK) != 0) {
      failure = OpenFailure(path_.c_str());
      CheckedClose(descriptor);
      return failure;
    }
    file_.reset(new (std::nothrow) posix_file(descriptor, true));
    if (!file_) {
      CheckedClose(descriptor);
      return OpenError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, __LINE__);
    }
  }
  attributes_.reset(new (std::nothrow) handle_iterator(rawName, now, descriptor));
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

// What an O_PATH descriptor holds, as a path: chmod and utimensat cannot act on such a descriptor itself,
// and this magic link leads to the object without following it any further.
std::string DescriptorPath(int descriptor) { return "/proc/self/fd/" + std::to_string(descriptor); }

constexpr char kCapabilityName[] = "security.capability";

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

// Precondition: a directory path ending in "/" (PosixRestoreFile hands pathless restores to the class above).
class PosixRestoreChunkProcessor : public RestoreHelpers::CommonRestoreChunkProcessor {
 public:
  PosixRestoreChunkProcessor(o_dir* directory, const char16_t* directoryPath, const char16_t* name)
      : CommonRestoreChunkProcessor(directory, name), directoryPath_(directoryPath), name_(name) {
    rawName_ = Encoded(name_);
    directoryFd_ = open(Encoded(directoryPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    directoryErrno_ = errno;
  }
  ~PosixRestoreChunkProcessor() override {
    // A failed item is removed beneath the descriptor it was made under, not through the directory's path,
    // which may lead somewhere else by now, and only while its name still holds it; the base then finds
    // nothing left to remove.
    RestoreHelpers::RestoreItem& item = Item();
    if (item.IsToBeRemoved() && directoryFd_ >= 0) {
      delete item.FileTarget;
      item.FileTarget = nullptr;
      if (Holds(EntryRaw())) unlinkat(directoryFd_, EntryRaw(), 0);
      item.kindCreated = -1;
    }
    if (entryFd_ >= 0) CheckedClose(entryFd_);
    if (directoryFd_ >= 0) CheckedClose(directoryFd_);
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
  std::string EntryPath() const { return Encoded(directoryPath_ + name_); }
  Common::Error Failure(uint32_t code, Common::MessageRef message, const char* function, uint32_t line) const {
    return MakePosixFileError(code, message, EntryPath().c_str(), nullptr, FileSite(kSource, function, line));
  }
  // The target directory's descriptor, or the reason there is none.
  Common::Error DirectoryReady() const;
  Common::Error CreateFile();
  // Makes the item under a new temporary name with `make` (a *at call on the name's bytes: 0, or -1 and
  // errno), trying another name when one is taken.
  template <typename Make>
  Common::Error MakeAside(Make make, const char* function, uint32_t line);
  // Opens `raw` without following a link as the item's handle, once. It must be of `type`; an item the
  // restore `made` must also be ours alone (the owner new entries get, one name), or someone put theirs in
  // its place.
  Common::Error Hold(const char* raw, mode_t type, bool made);
  // True when `uid` owns what the restore makes here: the effective uid, or where the file system gives new
  // entries another owner (a squashed share, a mount with uid=, another fsuid), the owner of a probe file
  // made and removed beneath the directory, learnt the first time an owner differs.
  bool IsNewEntryOwner(uid_t uid);
  // True when `raw` beneath the directory is the item held (device and inode), links not followed.
  bool Holds(const char* raw) const {
    struct stat status;
    return held_ && fstatat(directoryFd_, raw, &status, AT_SYMLINK_NOFOLLOW) == 0 && status.st_dev == device_ &&
           status.st_ino == inode_;
  }
  // Something other than the item stands under its temporary name or its name.
  Common::Error Replaced() const {
    errno = ESTALE;
    return MakePosixFileError(kFileErrorRename, Msg::FILE_RENAME_ERROR,
                              Encoded(directoryPath_ + Item().stagingName).c_str(), EntryPath().c_str(),
                              FileSite(kSource, "Rename", 392));
  }
  // Where the entry stands now, in bytes: its temporary name while it is built aside, else its name.
  const char* EntryRaw() const { return stagingRaw_.empty() ? rawName_.c_str() : stagingRaw_.c_str(); }
  // True when anything stands under the name; `status` receives it, links not followed.
  bool NameTaken(struct stat& status) const {
    return fstatat(directoryFd_, rawName_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
  }
  Common::Error RestoreXattrs(i_file& reader, int descriptor);
  int FileDescriptor() const {
    auto* file = dynamic_cast<posix_base_file*>(Item().FileTarget);
    return file ? file->GetDescriptor() : -1;
  }
  // The item's handle: the open file, or the descriptor Hold opened.
  int EntryDescriptor() const { return Item().FileTarget ? FileDescriptor() : entryFd_; }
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
    return entryIsPath_ && !Item().FileTarget ? onPath(descriptor) : onDescriptor(descriptor);
  }
  RestoreHelpers::RestoreItem& Item() const { return *item_; }

  std::u16string directoryPath_;
  std::u16string name_;
  std::string rawName_;
  std::string stagingRaw_;  // empty: the entry stands under its name
  int directoryFd_ = -1;
  int directoryErrno_ = 0;
  int entryFd_ = -1;         // the item's handle when it is not the open file
  bool entryIsPath_ = false;  // entryFd_ is an O_PATH descriptor
  bool held_ = false;         // device_ and inode_ name the item
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool ownerProbed_ = false;
  bool hasNewEntryOwner_ = false;  // newEntryOwner_ is what the probe showed
  uid_t newEntryOwner_ = 0;
  bool hasCapability_ = false;
  std::string capability_;  // set after owner and mode, which would clear it
};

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

Common::Error PosixRestoreChunkProcessor::DirectoryReady() const {
  if (rawName_.empty()) return NowhereToRestore();
  if (directoryFd_ < 0) {
    errno = directoryErrno_;
    return MakePosixFileError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, Encoded(directoryPath_).c_str(), nullptr,
                              FileSite(kSource, "CreateEntry", 300));
  }
  return Common::Error();
}

template <typename Make>
Common::Error PosixRestoreChunkProcessor::MakeAside(Make make, const char* function, uint32_t line) {
  const std::string raw = MakeUnderStagingName(make);
  if (raw.empty()) return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, function, line);
  stagingRaw_ = raw;
  Item().stagingName.assign(raw.begin(), raw.end());
  return Common::Error();
}

bool PosixRestoreChunkProcessor::IsNewEntryOwner(uid_t uid) {
  if (uid == geteuid()) return true;
  if (!ownerProbed_) {
    ownerProbed_ = true;
    // A file of our own, made, looked at through its descriptor and removed again while its name still
    // holds it: the file system decides its owner as it does the item's.
    int probe = -1;
    const std::string raw = MakeUnderStagingName([&](const char* name) {
      probe = openat(directoryFd_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      return probe < 0 ? -1 : 0;
    });
    if (!raw.empty()) {
      struct stat made {}, named {};
      hasNewEntryOwner_ = fstat(probe, &made) == 0;
      newEntryOwner_ = made.st_uid;
      if (!hasNewEntryOwner_ || (fstatat(directoryFd_, raw.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                                 named.st_dev == made.st_dev && named.st_ino == made.st_ino)) {
        unlinkat(directoryFd_, raw.c_str(), 0);
      }
      CheckedClose(probe);
    }
  }
  return hasNewEntryOwner_ && uid == newEntryOwner_;
}

Common::Error PosixRestoreChunkProcessor::Hold(const char* raw, mode_t type, bool made) {
  // A directory is opened for reading where we may, so that no /proc path is needed for it.
  const bool directory = type == S_IFDIR;
  bool path = !directory;
  int descriptor =
      openat(directoryFd_, raw, (directory ? O_RDONLY | O_DIRECTORY : O_PATH) | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0 && directory && errno == EACCES) {
    descriptor = openat(directoryFd_, raw, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    path = true;
  }
  // What the restore made: of its type, (but for a directory) under one name only, and ours.
  auto ours = [&](const struct stat& status) {
    return (status.st_mode & S_IFMT) == type && (directory || status.st_nlink == 1) && IsNewEntryOwner(status.st_uid);
  };
  struct stat status;
  bool fits = descriptor >= 0 && fstat(descriptor, &status) == 0 && (status.st_mode & S_IFMT) == type;
  if (fits && made) fits = ours(status);
  if (!fits) {
    if (descriptor >= 0) {
      CheckedClose(descriptor);
    } else if (made && !directory && fstatat(directoryFd_, raw, &status, AT_SYMLINK_NOFOLLOW) == 0 && ours(status)) {
      // Not opened at all (no descriptor left, say): the temporary goes; what someone else put there stays.
      unlinkat(directoryFd_, raw, 0);
    }
    // What stands there is not what the restore made (ESTALE), or not a directory to reuse (EEXIST).
    errno = made ? ESTALE : EEXIST;
    return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "Hold", 340);
  }
  entryFd_ = descriptor;
  entryIsPath_ = path;
  device_ = status.st_dev;
  inode_ = status.st_ino;
  held_ = true;
  return Common::Error();
}

Common::Error PosixRestoreChunkProcessor::CreateFile() {
  IgnoreFileSizeSignal();
  // A directory under the name is never replaced by a file.
  struct stat status;
  if (NameTaken(status) && S_ISDIR(status.st_mode)) {
    errno = EEXIST;
    return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "Create", 320);
  }
  // Owner-only until the mode is applied; O_EXCL and O_NOFOLLOW: never through what is there.
  int descriptor = -1;
  Common::Error made = MakeAside(
      [&](const char* raw) {
        descriptor = openat(directoryFd_, raw, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        return descriptor < 0 ? -1 : 0;
      },
      "Create", 320);
  if (made.GetCode() != 0) return made;
  auto discard = [&] {
    CheckedClose(descriptor);
    unlinkat(directoryFd_, stagingRaw_.c_str(), 0);
    stagingRaw_.clear();
    Item().stagingName.clear();
  };
  // O_EXCL made this very file: its descriptor is the item's handle.
  if (fstat(descriptor, &status) != 0) {
    const Common::Error failure = Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "Create", 323);
    discard();
    return failure;
  }
  device_ = status.st_dev;
  inode_ = status.st_ino;
  held_ = true;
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

Common::Error PosixRestoreChunkProcessor::CreateEntry(const entry_request& request) {
  if (Common::Error error = DirectoryReady()) return error;
  struct stat status;
  switch (request.kind) {
    case kFileKindRegular: return CreateFile();
    case kFileKindDirectory: {
      // An existing directory is used; anything else of that name, a link to a directory included, is not.
      const bool made = mkdirat(directoryFd_, rawName_.c_str(), 0700) == 0;
      if (!made && errno != EEXIST) return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateDir", 350);
      if (Common::Error error = Hold(rawName_.c_str(), S_IFDIR, made)) return error;
      Item().reused = !made;
      return Common::Error();
    }
    case kFileKindSymLink: {
      std::string target;
      const char16_t* text = request.target ? request.target : u"";
      EncodeFileName(target, text);
      if (text[0] && target.empty()) {
        return MakeFileError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, FileSite(kSource, "CreateSymLink", 358));
      }
      // A link never replaces what stands under the name.
      if (NameTaken(status)) {
        errno = EEXIST;
        return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateSymLink", 361);
      }
      if (Common::Error error =
              MakeAside([&](const char* raw) { return symlinkat(target.c_str(), directoryFd_, raw); },
                        "CreateSymLink", 361)) {
        return error;
      }
      return Hold(stagingRaw_.c_str(), S_IFLNK, true);
    }
    default: {
      static const mode_t kTypeBits[] = {S_IFREG, S_IFCHR, S_IFBLK, S_IFIFO, S_IFSOCK};
      if (request.kind >= sizeof kTypeBits / sizeof kTypeBits[0]) {
        return MakeFileError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, FileSite(kSource, "CreateDeviceNode", 366));
      }
      // Nor does a node.
      if (NameTaken(status)) {
        errno = EEXIST;
        return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateDeviceNode", 371);
      }
      const mode_t type = kTypeBits[request.kind];
      const dev_t device = makedev(request.major, request.minor);
      if (Common::Error error =
              MakeAside([&](const char* raw) { return mknodat(directoryFd_, raw, type | 0600, device); },
                        "CreateDeviceNode", 371)) {
        return error;
      }
      return Hold(stagingRaw_.c_str(), type, true);
    }
  }
}

Common::Error PosixRestoreChunkProcessor::PlaceEntry() {
  // A directory stands under its name from the start: it must still be the one held.
  if (stagingRaw_.empty()) return !held_ || Holds(rawName_.c_str()) ? Common::Error() : Replaced();
  const char* staging = stagingRaw_.c_str();
  const char* name = rawName_.c_str();
  if (!Holds(staging)) return Replaced();
  auto unsupported = [] { return errno == EINVAL || errno == ENOSYS; };
  // How to put the name back as it was, should it then hold something else.
  enum class Undo { kNothing, kExchangeBack, kMoveBack } undo = Undo::kNothing;
  int result;
  if (Item().kindCreated == kFileKindRegular) {
    // A file replaces what stands there; exchanging the two names keeps the old entry until the new one
    // is known to stand under the name.
    result = renameat2(directoryFd_, staging, directoryFd_, name, RENAME_EXCHANGE);
    if (result == 0) {
      undo = Undo::kExchangeBack;
    } else if (errno == ENOENT) {
      result = renameat2(directoryFd_, staging, directoryFd_, name, RENAME_NOREPLACE);
      undo = Undo::kMoveBack;
    }
    if (result != 0 && unsupported()) {
      result = renameat(directoryFd_, staging, directoryFd_, name);
      undo = Undo::kNothing;
    }
  } else {
    // Links and nodes take the name only where nothing stands; where the file system or the kernel cannot
    // rename without replacing, a second name for the held item does the same.
    result = renameat2(directoryFd_, staging, directoryFd_, name, RENAME_NOREPLACE);
    undo = Undo::kMoveBack;
    if (result != 0 && unsupported()) {
      result = linkat(AT_FDCWD, DescriptorPath(entryFd_).c_str(), directoryFd_, name, AT_SYMLINK_FOLLOW);
      undo = Undo::kNothing;
    }
  }
  if (result != 0) {
    return MakePosixFileError(kFileErrorRename, Msg::FILE_RENAME_ERROR,
                              Encoded(directoryPath_ + Item().stagingName).c_str(), EntryPath().c_str(),
                              FileSite(kSource, "Rename", 390));
  }
  if (!Holds(name)) {
    // Someone swapped the temporary between the check and the rename: the name goes back to what it held.
    if (undo == Undo::kExchangeBack) renameat2(directoryFd_, staging, directoryFd_, name, RENAME_EXCHANGE);
    if (undo == Undo::kMoveBack) renameat2(directoryFd_, name, directoryFd_, staging, RENAME_NOREPLACE);
    return Replaced();
  }
  // The temporary name now holds the replaced entry (exchange) or, after a second name, the item itself.
  if (undo == Undo::kExchangeBack || (undo == Undo::kNothing && Holds(staging))) {
    if (unlinkat(directoryFd_, staging, 0) != 0 && errno == EISDIR) {
      // A directory came under the name meanwhile: it is never replaced by a file.
      renameat2(directoryFd_, staging, directoryFd_, name, RENAME_EXCHANGE);
      errno = EEXIST;
      return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "Create", 320);
    }
  }
  stagingRaw_.clear();
  Item().stagingName.clear();
  return Common::Error();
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
  const int result = OnHandle([&](int descriptor) { return fchmod(descriptor, bits); },
                              [&](int descriptor) { return chmod(DescriptorPath(descriptor).c_str(), bits); });
  return result == 0 ? Common::Error()
                     : Failure(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, "SetUnixPermissions", 413);
}

Common::Error PosixRestoreChunkProcessor::SetEntryDefaultMode() {
  // Made owner-only while the restore ran; without a recorded mode it ends as a plain create would leave it.
  if (Item().kindCreated == kFileKindSymLink) return Common::Error();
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
               [&](int descriptor) { return utimensat(AT_FDCWD, DescriptorPath(descriptor).c_str(), times, 0); });
  return result == 0 ? Common::Error()
                     : MakeFileError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, FileSite(kSource, "SetTimes", 428));
}

Common::Error PosixRestoreChunkProcessor::SetEntryLateAttributes() {
  if (!hasCapability_) return Common::Error();
  if (fsetxattr(FileDescriptor(), kCapabilityName, capability_.data(), capability_.size(), 0) == 0) {
    return Common::Error();
  }
  return MakePosixFileError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, EntryPath().c_str(), kCapabilityName,
                            FileSite(kSource, "SetXattr", 172));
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
      hasCapability_ = true;
      capability_ = value;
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

Common::Error GetXattr(const char* path, const char* name, void* value, uint64_t size, uint64_t& length) {
  return XattrResult(lgetxattr(path, name, value, size), path, name, length);
}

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
