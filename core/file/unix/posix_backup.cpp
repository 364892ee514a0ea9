// The POSIX side of the backup stream.
//
// The restore treats the stream, and the directory it restores into, as something another user may have
// prepared: the entry is made beneath a descriptor of the target directory with *at calls, never through
// an existing symbolic link, and owner, mode and times are set on the entry itself. Files, links and nodes
// are built under a random temporary name and renamed over the name only once complete.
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

// The entry's attribute names, in the kernel's order; empty when the file system has none to give.
Common::Error GetXAttrNameList(const char* path, std::vector<std::string>& names) {
  const ssize_t size = llistxattr(path, nullptr, 0);
  if (size < 0) {
    return MakePosixFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, path, nullptr,
                              FileSite(kSource, "GetXAttrNameList", 188));
  }
  std::string list(static_cast<size_t>(size), '\0');
  if (size > 0 && llistxattr(path, list.data(), list.size()) != size) {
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

Common::Error BackupXattrs(const char* path, BackupChunkSink& sink) {
  BackupChunkWriter* writer = sink.CreateChunk(kChunkXattrs);
  if (!writer) return sink.TakeError();
  std::unique_ptr<BackupChunkWriter> chunk(writer);
  std::vector<std::string> names;
  GetXAttrNameList(path, names);  // a file system without attributes gives an empty chunk
  for (const std::string& name : names) {
    uint64_t length = 0;
    if (Common::Error error = GetXattr(path, name.c_str(), nullptr, 0, length)) return error;
    const uint64_t head = kXattrHeadSize + name.size() + 1;
    std::unique_ptr<raw_data> buffer = chunk->Allocate(head + length);
    if (!buffer) return MakeFileError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, FileSite(kSource, "BackupXattrs", 0));
    uint64_t got = 0;
    // Read straight behind the head: one allocation, no copy of the value.
    if (Common::Error error = GetXattr(path, name.c_str(), buffer->Content() + head, length, got)) return error;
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

// The Linux inode flags (chunk 8) and the file flags by name (chunk 10); failures are dropped.
void BackupFlags(i_dir& directory, i_dir::iterator& entry, BackupChunkSink& sink) {
  const char16_t* name = entry.GetName();
  Common::Error error;
  flags_block inode{FileRequestCode("GUFL"), 0};
  if (ri_file* file = directory.OpenI(name, true)) {
    file->IOCTL(&inode);
    error = file->TakeError();
    delete file;
  } else {
    error = directory.TakeError();
  }
  const uint32_t inodeFlags = static_cast<uint32_t>(inode.flags);
  if (error.IsEmpty() && inodeFlags != 0) WriteSmallChunk(sink, kChunkInodeFlags, &inodeFlags, sizeof inodeFlags);

  if (auto* output = dynamic_cast<o_dir*>(&directory)) {
    named_flags_block named{FileRequestCode("GMFN"), name, 0};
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

class PosixRestoreChunkProcessor : public RestoreHelpers::CommonRestoreChunkProcessor {
 public:
  PosixRestoreChunkProcessor(o_dir* directory, const char16_t* directoryPath, const char16_t* name)
      : CommonRestoreChunkProcessor(directory, name), name_(name) {
    if (directoryPath) directoryPath_ = directoryPath;
    rawName_ = Encoded(name_);
    if (!directoryPath_.empty()) {
      directoryFd_ = open(Encoded(directoryPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      directoryErrno_ = errno;
    }
  }
  ~PosixRestoreChunkProcessor() override {
    // A failed item is removed beneath the descriptor it was made under, not through the directory's path,
    // which may lead somewhere else by now; the base then finds nothing left to remove.
    RestoreHelpers::RestoreItem& item = Item();
    if (item.IsToBeRemoved() && directoryFd_ >= 0) {
      delete item.FileTarget;
      item.FileTarget = nullptr;
      unlinkat(directoryFd_, EntryRaw(), 0);
      item.kindCreated = -1;
    }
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
  RestoreHelpers::RestoreItem& Item() const { return *item_; }
  // Runs `apply` on a descriptor of the entry itself: the open file, a directory opened without following
  // links, or (nodes and links, which must not be opened) null for the *at call beneath the directory.
  template <typename Apply>
  int OnEntry(Apply apply);

  std::u16string directoryPath_;
  std::u16string name_;
  std::string rawName_;
  std::string stagingRaw_;  // empty: the entry stands under its name
  int directoryFd_ = -1;
  int directoryErrno_ = 0;
};

Common::Error PosixRestoreChunkProcessor::DirectoryReady() const {
  if (directoryPath_.empty() || rawName_.empty()) {
    return MakeFileError(kFileErrorRead, Msg::FILE_READ_ERROR, FileSite(kSource, "ProcessChunk", 436));
  }
  if (directoryFd_ < 0) {
    errno = directoryErrno_;
    return MakePosixFileError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, Encoded(directoryPath_).c_str(), nullptr,
                              FileSite(kSource, "CreateEntry", 300));
  }
  return Common::Error();
}

template <typename Make>
Common::Error PosixRestoreChunkProcessor::MakeAside(Make make, const char* function, uint32_t line) {
  // The name is random, so a taken one is someone else's entry or chance: either way, another is tried.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::u16string staging = RestoreHelpers::NewStagingName();
    const std::string raw(staging.begin(), staging.end());  // ASCII
    if (make(raw.c_str()) == 0) {
      stagingRaw_ = raw;
      Item().stagingName = staging;
      return Common::Error();
    }
    if (errno != EEXIST) break;
  }
  return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, function, line);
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
      if (mkdirat(directoryFd_, rawName_.c_str(), 0700) == 0) return Common::Error();
      // An existing directory is used; anything else of that name, a link to a directory included, is not.
      if (errno == EEXIST && NameTaken(status)) {
        if (S_ISDIR(status.st_mode)) {
          Item().reused = true;
          return Common::Error();
        }
        errno = EEXIST;
      }
      return Failure(kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateDir", 350);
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
      return MakeAside([&](const char* raw) { return symlinkat(target.c_str(), directoryFd_, raw); },
                       "CreateSymLink", 361);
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
      const dev_t device = makedev(request.major, request.minor);
      return MakeAside(
          [&](const char* raw) { return mknodat(directoryFd_, raw, kTypeBits[request.kind] | 0600, device); },
          "CreateDeviceNode", 371);
    }
  }
}

Common::Error PosixRestoreChunkProcessor::PlaceEntry() {
  if (stagingRaw_.empty()) return Common::Error();
  const char* staging = stagingRaw_.c_str();
  const char* name = rawName_.c_str();
  int result;
  if (Item().kindCreated == kFileKindRegular) {
    result = renameat(directoryFd_, staging, directoryFd_, name);
  } else {
    // Links and nodes take the name only where nothing stands; where the file system cannot rename without
    // replacing, a second name and the temporary's removal do the same.
    result = renameat2(directoryFd_, staging, directoryFd_, name, RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      result = linkat(directoryFd_, staging, directoryFd_, name, 0);
      if (result == 0) unlinkat(directoryFd_, staging, 0);
    }
  }
  if (result != 0) {
    return MakePosixFileError(kFileErrorRename, Msg::FILE_RENAME_ERROR,
                              Encoded(directoryPath_ + Item().stagingName).c_str(), EntryPath().c_str(),
                              FileSite(kSource, "Rename", 390));
  }
  stagingRaw_.clear();
  Item().stagingName.clear();
  return Common::Error();
}

template <typename Apply>
int PosixRestoreChunkProcessor::OnEntry(Apply apply) {
  if (Item().FileTarget) return apply(FileDescriptor());
  if (directoryFd_ < 0) {
    errno = EBADF;
    return -1;
  }
  if (Item().kindCreated == kFileKindDirectory) {
    const int descriptor = openat(directoryFd_, EntryRaw(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return -1;
    const int result = apply(descriptor);
    const int error = errno;
    CheckedClose(descriptor);
    errno = error;
    return result;
  }
  return apply(-1);
}

Common::Error PosixRestoreChunkProcessor::SetEntryOwner(uint32_t owner, uint32_t group) {
  const int result = OnEntry([&](int descriptor) {
    // The id not recorded is the entry's own: none is ever handed to the kernel as an id.
    struct stat status {};
    if (owner == RestoreHelpers::kNoUnixValue || group == RestoreHelpers::kNoUnixValue) {
      const int stated = descriptor >= 0 ? fstat(descriptor, &status)
                                         : fstatat(directoryFd_, EntryRaw(), &status, AT_SYMLINK_NOFOLLOW);
      if (stated != 0) return -1;
    }
    const uid_t uid = owner == RestoreHelpers::kNoUnixValue ? status.st_uid : owner;
    const gid_t gid = group == RestoreHelpers::kNoUnixValue ? status.st_gid : group;
    return descriptor >= 0 ? fchown(descriptor, uid, gid)
                           : fchownat(directoryFd_, EntryRaw(), uid, gid, AT_SYMLINK_NOFOLLOW);
  });
  return result == 0 ? Common::Error() : Failure(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, "SetUnixOwner", 400);
}

Common::Error PosixRestoreChunkProcessor::SetEntryMode(uint32_t mode) {
  // A link has no mode of its own to set.
  if (Item().kindCreated == kFileKindSymLink) {
    return MakeFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, FileSite(kSource, "SetUnixPermissions", 406));
  }
  const mode_t bits = static_cast<mode_t>(mode) & 07777;
  const int result = OnEntry([&](int descriptor) {
    return descriptor >= 0 ? fchmod(descriptor, bits) : fchmodat(directoryFd_, EntryRaw(), bits, AT_SYMLINK_NOFOLLOW);
  });
  return result == 0 ? Common::Error()
                     : Failure(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, "SetUnixPermissions", 413);
}

Common::Error PosixRestoreChunkProcessor::SetEntryDefaultMode() {
  // Made owner-only while the restore ran; without a recorded mode it ends as a plain create would leave it.
  if (Item().kindCreated == kFileKindSymLink) return Common::Error();
  const mode_t defaults = Item().kindCreated == kFileKindDirectory ? 0755 : 0644;
  return SetEntryMode(defaults & ~CurrentUmask());
}

Common::Error PosixRestoreChunkProcessor::SetEntryTimes(int64_t modification, int64_t, int64_t access) {
  if (Item().kindCreated == kFileKindSymLink) {
    return MakeFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, FileSite(kSource, "SetTimes", 419));
  }
  const struct timespec times[2] = {TimespecFromMilliseconds(access), TimespecFromMilliseconds(modification)};
  const int result = OnEntry([&](int descriptor) {
    return descriptor >= 0 ? futimens(descriptor, times)
                           : utimensat(directoryFd_, EntryRaw(), times, AT_SYMLINK_NOFOLLOW);
  });
  return result == 0 ? Common::Error()
                     : MakeFileError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, FileSite(kSource, "SetTimes", 428));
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
  if (directoryPath_.empty()) {
    return MakeFileError(kFileErrorRead, Msg::FILE_READ_ERROR, FileSite(kSource, "ProcessChunk", 436));
  }
  if (Common::Error error = CommonRestoreChunkProcessor::ProcessChunk(kind, reader, context)) return error;
  if (kind != kChunkXattrs) return Common::Error();
  const int descriptor = FileDescriptor();
  if (descriptor < 0) return Common::Error();
  return RestoreXattrs(*reader, descriptor);
}

}  // namespace

Common::Error GetXattr(const char* path, const char* name, void* value, uint64_t size, uint64_t& length) {
  const ssize_t result = lgetxattr(path, name, value, size);
  if (result < 0) {
    length = 0;
    return MakePosixFileError(kFileErrorRead, Msg::FILE_READ_ERROR, path, name, FileSite(kSource, "GetXattr", 155));
  }
  length = static_cast<uint64_t>(result);
  return Common::Error();
}

Common::Error PosixBackupFile(i_dir& directory, const file_identifier* entry, BackupContext& context) {
  if (Common::Error error = CommonBackupFile(directory, entry, context)) return error;
  i_dir::iterator* iterator = entry ? directory.GetIterator(entry) : directory.GetSelfIterator();
  if (!iterator) return directory.TakeError();
  std::unique_ptr<i_dir::iterator> owned(iterator);
  std::u16string fullPath = directory.GetFullPath() ? directory.GetFullPath() : u"";
  if (entry) fullPath += iterator->GetName();
  const std::string path = Encoded(fullPath);
  if (Common::Error error = BackupXattrs(path.c_str(), *context.sink)) return error;
  const uint32_t kind = iterator->GetKind();
  if (kind == kFileKindRegular || kind == kFileKindDirectory) BackupFlags(directory, *iterator, *context.sink);
  return Common::Error();
}

Common::Error PosixRestoreFile(o_dir* directory, const char16_t* directoryPath, const char16_t* name,
                               RestoreContext& context) {
  Common::Error error;
  if (!IsPlainName(name)) {
    // A name from outside must not reach another directory: "/etc", "../x", "." are refused.
    error = MakeFileError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, FileSite(kSource, "PosixRestoreFile", 552));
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
