// The file layer over the POSIX file system: posix_file, posix_dir and the two path error records.
#include "core/file/unix/posixsp.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/common/assert.h"
#include "core/common/messages.h"
#include "core/common/module_path.h"
#include "core/file/unix/filename_codec.h"
#include "core/file/unix/posix_notify.h"
#include "core/file/unix/posix_time.h"
#include "platform/stubs/linuxex/linuxex.h"

namespace {

// Names this module in the error records and asserts raised below.
constexpr const char kSource[] = "core/file/unix/posixsp";
// A macro rather than a function, because __LINE__ has to expand where the error is raised; inside
// a function it would give that function's line each time.
#define POSIX_SITE(function) FileSite(kSource, function, __LINE__)

namespace Msg = Common::Msg;

// ---- path error records: the UTF-16 text record with one or two 8-bit paths copied behind the text. The
// header extra holds one stored value per path (an offset within the block).

const uint64_t* PathValues(const Common::ErrorRecord* record) {
  // The stored values begin right behind the fixed part of the record, so stepping one whole
  // TextErrorRecord past its start reaches the first of them.
  return reinterpret_cast<const uint64_t*>(reinterpret_cast<const Common::TextErrorRecord*>(record) + 1);
}

// Answers "path" from the block itself and leaves other names, "$module" among them, to the
// default lookup. The stored value is an offset, not a pointer, so it keeps its meaning when the
// block is copied to another address.
const char* PathErrorAnsiField(const Common::ErrorRecord* record, const char* name) {
  if (std::strcmp(name, "path") == 0) {
    return static_cast<const char*>(Common::ResolveErrorRecordValue(record, PathValues(record)[0]));
  }
  return Common::GetDefaultErrorAnsiField(record, name);
}

// The loop ties the field name to its slot: "path1" reads value 0 and "path2" value 1, the order
// in which MakePathError stores them.
const char* TwoPathErrorAnsiField(const Common::ErrorRecord* record, const char* name) {
  for (int i = 0; i < 2; ++i) {
    const char* field = i == 0 ? "path1" : "path2";
    if (std::strcmp(name, field) == 0) {
      return static_cast<const char*>(Common::ResolveErrorRecordValue(record, PathValues(record)[i]));
    }
  }
  return Common::GetDefaultErrorAnsiField(record, name);
}

// These lists have to agree with the names the two field functions above compare against; a name
// listed only here would fall through to the default lookup.
const char* PathErrorFieldNames(const Common::ErrorRecord*) { return "path,$module"; }
const char* TwoPathErrorFieldNames(const Common::ErrorRecord*) { return "path1,path2,$module"; }

// The entries are positional. Only the 8-bit field lookup and the list of field names differ from
// the shared text-record functions, since the paths are the sole addition to the block.
const Common::ErrorRecordType kPathErrorRecordType = {
    Common::FreeErrorRecordBlock,       Common::CloneErrorRecordBlock,    Common::GetUtf16ErrorRecordText,
    Common::GetDefaultErrorNumberField, PathErrorAnsiField,               Common::GetDefaultErrorWideField,
    PathErrorFieldNames};

const Common::ErrorRecordType kTwoPathErrorRecordType = {
    Common::FreeErrorRecordBlock,       Common::CloneErrorRecordBlock,    Common::GetUtf16ErrorRecordText,
    Common::GetDefaultErrorNumberField, TwoPathErrorAnsiField,            Common::GetDefaultErrorWideField,
    TwoPathErrorFieldNames};

}  // namespace

// Builds one block holding the message text and, behind it, copies of the paths, so the caller's
// strings may go away afterwards. Without path1 it becomes a plain file error and path2 is
// ignored; without path2 the one-path type is used.
Common::Error MakePathError(uint32_t code, Common::MessageRef message, const char* path1, const char* path2,
                            const Common::SourceLocation& location) {
  if (!path1) return MakeFileError(code, message, location);
  const char* paths[2] = {path1, path2};
  const int count = path2 ? 2 : 1;
  size_t lengths[2] = {std::strlen(path1), path2 ? std::strlen(path2) : 0};
  // Each path takes its length plus a terminator: "/a" and "/bc" need 3 + 4 = 7 bytes.
  const size_t trailing = lengths[0] + 1 + (count == 2 ? lengths[1] + 1 : 0);
  const Common::AllocatedErrorRecord block = Common::AllocateTextErrorRecord(
      count == 2 ? kTwoPathErrorRecordType : kPathErrorRecordType, code, Common::GetMessageText(message), location,
      count * sizeof(uint64_t), trailing);
  if (!block.record) return Common::Error::AdoptNew(nullptr);  // memory exhausted: the fallback record
  uint64_t* values = reinterpret_cast<uint64_t*>(block.headerExtra);
  uint64_t offset = block.trailingOffset;
  uint8_t* out = block.trailing;
  // Copies the paths one behind the other and notes where each starts. With "/a" and "/bc", the
  // first value is trailingOffset and the second trailingOffset + 3. `out` and `offset` must
  // advance by the same amount, or the second field would point into the wrong text.
  for (int i = 0; i < count; ++i) {
    std::memcpy(out, paths[i], lengths[i] + 1);
    values[i] = offset;
    out += lengths[i] + 1;
    offset += lengths[i] + 1;
  }
  return Common::Error::Adopt(&block.record->header);
}

namespace {

// errno values with a file-layer error of their own.
bool MapErrno(int error, uint32_t& code, Common::MessageRef& message) {
  // `code` and `message` come in as the caller's general error and are overwritten only when a
  // more telling one exists. On false both are untouched, so an errno such as EIO keeps the
  // caller's "read error" or "write error".
  switch (error) {
    case EPERM:
    case EACCES:
    case ETXTBSY:
      // A failed lock keeps its own code: these are the answers of a lock someone else holds.
      if (code == kFileErrorLock) return false;
      code = kFileErrorAccessDenied, message = Msg::FILE_ACCESS_DENIED;
      return true;
    case ENOENT: code = kFileErrorNotFound, message = Msg::FILE_NOT_FOUND; return true;
    case ENOMEM: code = kFileErrorNoMemory, message = Msg::FILE_NO_MEMORY; return true;
    case EBUSY:
    case ENODEV:
    case ENOMEDIUM: code = kFileErrorNotReady, message = Msg::FILE_DRIVE_NOT_READY; return true;
    case EEXIST: code = kFileErrorExists, message = Msg::FILE_ALREADY_EXISTS; return true;
    case ENOSPC: code = kFileErrorDiskFull, message = Msg::FILE_DISK_FULL; return true;
    case EROFS: code = kFileErrorReadOnly, message = Msg::FILE_READ_ONLY; return true;
    case EOPNOTSUPP: code = kFileErrorNotSupported, message = Msg::FILE_NOT_SUPPORTED; return true;
    default: return false;
  }
}

// Kinds of directory entries by the file-type bits of a status mode.
uint32_t KindOfMode(mode_t mode) {
  // The type is a number within the S_IFMT bits, not a set of flags: S_IFBLK (060000) contains the
  // bits of both S_IFDIR (040000) and S_IFCHR (020000). Hence the masked value is compared whole
  // instead of testing single bits.
  switch (mode & S_IFMT) {
    case S_IFCHR: return kFileKindCharDevice;
    case S_IFBLK: return kFileKindBlockDevice;
    case S_IFIFO: return kFileKindFifo;
    case S_IFSOCK: return kFileKindSocket;
    case S_IFLNK: return kFileKindSymLink;
    case S_IFDIR: return kFileKindDirectory;
    default: return kFileKindRegular;
  }
}

// A write past the file-size limit must fail with EFBIG rather than kill the host process.
void IgnoreFileSizeSignal() {
  // The signal's disposition belongs to the whole process, so it is set once, at the first open
  // for writing. A handler the host installs after that is not replaced by later opens.
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGXFSZ, SIG_IGN); });
}

// Control request blocks of files.
struct gsec_request {
  // The request blocks share this start: IOCTL reads the first 8 bytes as the code and only then
  // picks the struct to view the rest through. The field order is therefore a contract with the
  // callers who fill the blocks in.
  uint64_t code;
  uint64_t firstSector;
  uint64_t sectorCount;
  uint8_t flag;
};
struct uioc_request {
  uint64_t code;
  int32_t request;
  uint64_t argument;
  // Set on each call, whereas `error` is written only when the result is not 0; read `result`
  // first.
  int32_t result;
  int32_t error;
};
struct flags_request {
  uint64_t code;
  uint64_t flags;
};
struct sftm_request {
  uint64_t code;
  int64_t modificationTime;
  int64_t creationTime;
  int64_t accessTime;
};
struct sdat_request {
  uint64_t code;
  uint64_t offset;
  uint64_t length;
};

// Lets a null name be handled as an empty one, so the callers can look at name[0] without a check.
const char16_t* OrEmpty(const char16_t* name) { return name ? name : u""; }

// An identifier may be of another class than the_identifier, and only that one carries the raw
// on-disk name. Both a foreign identifier and a null pointer give null, which callers must treat
// as "no such entry".
const char* RawNameOf(const file_identifier* entry) {
  const auto* identifier = dynamic_cast<const the_identifier*>(entry);
  return identifier ? identifier->GetRawName() : nullptr;
}

}  // namespace

Common::Error MakePosixFileError(uint32_t code, Common::MessageRef message, const char* path1, const char* path2,
                                 Common::SourceLocation location) {
  // Taken before anything else, since the allocation and text lookup below may change errno. For
  // the same reason callers must build the error directly after the failed call, before closing or
  // freeing anything.
  const int error = errno;
  MapErrno(error, code, message);
  // path2 is dropped when path1 is missing, as the record has no form with only a second path. The
  // raw errno is then added to the error, so the exact cause survives even where MapErrno merged
  // several into one code.
  Common::Error result = MakePathError(code, message, path1, path1 ? path2 : nullptr, location);
  Common::AddPosixError(result, static_cast<uint32_t>(error));
  return result;
}

// Sets or clears a lock on a byte range counted from the start of the file and returns the outcome
// instead of storing it, so that it also serves Open, which has no file object yet. A length of 0
// reaches to the end of the file however far it grows.
Common::Error DoLockFileHandle(int32_t descriptor, int16_t type, uint64_t offset, uint64_t length, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;
  // Only taking a lock can wait for another holder; a release is always sent as the non-waiting
  // command.
  const int command = wait && type != F_UNLCK ? F_SETLKW : F_SETLK;
  // The general code passed on failure is kFileErrorLock, which makes MapErrno leave EACCES and
  // EPERM alone: the caller sees "lock failed" rather than "access denied".
  if (LinuxExRangeLock(descriptor, command, &lock) != 0) {
    return MakePosixFileError(kFileErrorLock, Msg::FILE_LOCK_FAILED, nullptr, nullptr,
                              POSIX_SITE("DoLockFileHandle"));
  }
  return Common::GetNoError();
}

// ---- posix_base_file, posix_file

namespace {
// Repeats a read or write call until `size` bytes are moved, the call moves none (end of file, full file),
// or it fails; `failed` tells the last, with errno as the call left it.
template <typename Call>
uint64_t TransferAll(uint64_t size, Call call, bool& failed) {
  // A single call may move less than asked. For 10 bytes, a call that moves 4 is followed by one
  // at offset 4 asking for the remaining 6.
  uint64_t done = 0;
  failed = false;
  while (done < size) {
    const uint64_t wanted = size - done;
    const ssize_t rr = call(done, wanted);
    if (rr == 0) break;
    if (rr < 0) {
      failed = true;
      break;
    }
    // A call claiming more than it was asked for would make size - done wrap to a huge number on
    // the next round. The loop stops here and reports the full size.
    if (static_cast<uint64_t>(rr) > wanted) {
      Common::SafeAssert("rr <= Size", kSource, __LINE__);
      return size;
    }
    done += static_cast<uint64_t>(rr);
  }
  return done;
}
}  // namespace

// Reads until the buffer is full or the data ends, so a count below `size` without a stored error
// means end of file. With an error already stored nothing is read and the count is 0. A failure
// partway still reports the bytes that had arrived.
uint64_t posix_base_file::Read(void* buffer, uint64_t size, uint64_t* transferred) {
  uint64_t done = 0;
  if (!HasError()) {
    bool failed;
    done = TransferAll(
        size, [&](uint64_t at, uint64_t wanted) { return ::read(descriptor_, static_cast<char*>(buffer) + at, wanted); },
        failed);
    if (failed) {
      SetError(MakePosixFileError(kFileErrorRead, Msg::FILE_READ_ERROR, nullptr, nullptr, POSIX_SITE("Read")));
    }
  }
  if (transferred) *transferred = done;
  return done;
}

// Does not close descriptor_; that is left to posix_file, which owns it.
posix_base_file::~posix_base_file() = default;

// Works like Read, but a short count can also mean a full disk. If 4096 of 10000 bytes fit before
// ENOSPC, the count is 4096 and no error is stored, so a caller that passes null for `transferred`
// learns nothing of the shortfall.
void posix_base_file::Write(const void* buffer, uint64_t size, uint64_t* transferred) {
  uint64_t done = 0;
  if (!HasError()) {
    bool failed;
    done = TransferAll(
        size,
        [&](uint64_t at, uint64_t wanted) { return ::write(descriptor_, static_cast<const char*>(buffer) + at, wanted); },
        failed);
    // A full disk or the size limit ends the write short; the caller sees the count.
    if (failed && errno != EFBIG && errno != ENOSPC) {
      SetError(MakePosixFileError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, nullptr, nullptr, POSIX_SITE("Write")));
    }
  }
  if (transferred) *transferred = done;
}

void posix_base_file::Flush() {
  if (HasError()) return;
  // write only hands the data to the system's cache; fsync waits until it has been passed to the
  // device, so late write errors surface here.
  if (fsync(descriptor_) != 0) {
    SetError(MakePosixFileError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, nullptr, nullptr, POSIX_SITE("Flush")));
  }
}

// Returns the new absolute position. A failure returns 0, which is also a valid position, so only
// the stored error tells the two apart.
int64_t posix_base_file::SeekFrom(int64_t offset, int whence) {
  const off_t result = lseek(descriptor_, offset, whence);
  if (result == -1) {
    SetError(MakePosixFileError(kFileErrorSeek, Msg::FILE_SEEK_ERROR, nullptr, nullptr, POSIX_SITE("Seek")));
    return 0;
  }
  return result;
}

int64_t posix_base_file::Seek(int64_t position) { return SeekFrom(position, SEEK_SET); }

int64_t posix_base_file::SeekRelative(int64_t delta) { return SeekFrom(delta, SEEK_CUR); }

int64_t posix_base_file::SeekEnd(int64_t offset) {
  // A result of 0 is right for an empty file too, so errno has to decide whether the seek failed.
  // Clearing it first keeps an old EBADF from an unrelated call from setting off the fallback.
  errno = 0;
  const int64_t result = SeekFrom(offset, SEEK_END);
  const int error = errno;
  // Some descriptors refuse a seek from the end; their size still comes from fstat.
  if (result == 0 && error == EBADF) {
    struct stat64 status;
    if (fstat64(descriptor_, &status) != 0) {
      SetError(MakePosixFileError(kFileErrorSeek, Msg::FILE_SEEK_ERROR, nullptr, nullptr, POSIX_SITE("SeekEnd")));
      return 0;
    }
    // The first seek has stored its error; it is dropped because the second attempt decides the
    // outcome. With a size of 100 and an offset of -10 that attempt goes to position 90.
    ClearError();
    return Seek(status.st_size + offset);
  }
  return result;
}

// Cuts the file to `length` or, when that is longer, extends it with zeros. The file position
// stays where it was, even if it now lies beyond the end.
void posix_base_file::Truncate(int64_t length) {
  if (HasError()) return;
  if (ftruncate64(descriptor_, length) != 0) {
    SetError(MakePosixFileError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, nullptr, nullptr, POSIX_SITE("Truncate")));
  }
}

// Dispatches on the code at the start of the block and uses the rest of the block for both input
// and answer. Codes not handled here go to the base class.
void posix_base_file::IOCTL(void* request) {
  if (HasError()) return;
  const uint64_t code = *static_cast<const uint64_t*>(request);
  if (code == FileRequestCode("GSEC")) {
    auto* block = static_cast<gsec_request*>(request);
    int32_t blockSize = 0;
    // A block size under 512 is refused although the ioctl itself worked; errno is cleared so that
    // the error then does not carry a leftover cause.
    errno = 0;
    // The lower limit also protects the arithmetic below: anything smaller would give 0 sectors
    // per block and a division by zero.
    if (ioctl(descriptor_, FIGETBSZ, &blockSize) != 0 || blockSize < 512) {
      SetError(MakePosixFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, nullptr, nullptr,
                                  POSIX_SITE("IOCTL")));
      return;
    }
    // Example with 4096-byte blocks: 8 sectors per block. Position 10240 is sector 20, that is
    // block 2 of the file with 4 sectors before it in that block.
    const int32_t sectorsPerBlock = blockSize >> 9;
    const int64_t sector = static_cast<int64_t>(lseek(descriptor_, 0, SEEK_CUR)) / 512;
    int32_t physicalBlock = static_cast<int32_t>(sector / sectorsPerBlock);
    const int32_t offsetInBlock = static_cast<int32_t>(sector % sectorsPerBlock);
    // FIBMAP takes the block number within the file and replaces it in place with the block number
    // on the device. In the example, 2 goes in and perhaps 100 comes out.
    if (ioctl(descriptor_, FIBMAP, &physicalBlock) != 0) {
      SetError(MakePosixFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, nullptr, nullptr,
                                  POSIX_SITE("IOCTL")));
      return;
    }
    // Block 0 is how FIBMAP reports a hole, which has no place on the device; it is answered with
    // all bits set. Otherwise device block 100 gives first sector 100 * 8 + 4 = 804.
    block->firstSector =
        physicalBlock == 0
            ? ~uint64_t{0}
            : static_cast<uint32_t>(static_cast<uint32_t>(physicalBlock) * static_cast<uint32_t>(sectorsPerBlock) +
                                    static_cast<uint32_t>(offsetInBlock));
    // Only the rest of the current block is known to be contiguous: 8 - 4 = 4 sectors in the
    // example. The caller moves on by that much and asks again.
    block->sectorCount = static_cast<uint32_t>(sectorsPerBlock - offsetInBlock);
    block->flag = 0;
  } else if (code == FileRequestCode("UIOC")) {
    auto* block = static_cast<uioc_request*>(request);
    // The outcome goes back in the block and not into the file's stored error, so a refused
    // request does not block later reads and writes.
    const int result = ioctl(descriptor_, static_cast<unsigned long>(static_cast<long>(block->request)),
                             block->argument);
    block->result = result;
    if (result != 0) block->error = errno;
  } else if (code == FileRequestCode("SAMI")) {
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and
    // O_APPEND is added to them. From then on each write goes to the end of the file, whatever the
    // position.
    const int flags = fcntl(descriptor_, F_GETFL);
    if (flags == -1 || fcntl(descriptor_, F_SETFL, flags | O_APPEND) == -1) {
      // Saved first, because building the error object could change errno.
      const int error = errno;
      Common::Error failure(kFileErrorWrite, POSIX_SITE("IOCTL"));
      Common::AddPosixError(failure, static_cast<uint32_t>(error));
      SetError(std::move(failure));
    }
  } else if (code == FileRequestCode("GUFL") || code == FileRequestCode("SUFL") ||
             code == FileRequestCode("SFTM") || code == FileRequestCode("SDAT")) {
    int result;
    if (code == FileRequestCode("GUFL")) {
      result = ioctl(descriptor_, FS_IOC_GETFLAGS, &static_cast<flags_request*>(request)->flags);
    } else if (code == FileRequestCode("SUFL")) {
      result = ioctl(descriptor_, FS_IOC_SETFLAGS, &static_cast<flags_request*>(request)->flags);
    } else if (code == FileRequestCode("SFTM")) {
      const auto* block = static_cast<const sftm_request*>(request);
      // futimes expects the access time first and the modification time second, the reverse of
      // their order in the request block.
      const struct timeval times[2] = {TimevalFromMilliseconds(block->accessTime),
                                       TimevalFromMilliseconds(block->modificationTime)};
      result = futimes(descriptor_, times);
    } else {
      const auto* block = static_cast<const sdat_request*>(request);
      // The system accepts punching a hole only together with KEEP_SIZE. The range gives up its
      // disk space and reads as zeros, while the file's length stays the same.
      result = fallocate64(descriptor_, FALLOC_FL_KEEP_SIZE | FALLOC_FL_PUNCH_HOLE,
                           static_cast<off64_t>(block->offset), static_cast<off64_t>(block->length));
    }
    if (result != 0) {
      SetError(MakePosixFileError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, nullptr, nullptr, POSIX_SITE("IOCTL")));
    }
  } else {
    file_object::IOCTL(request);
  }
}

// The file object owns the descriptor from its construction on; Open closes it by hand only on the
// paths where no object came into being.
posix_file::~posix_file() { LinuxExClose(descriptor_); }

// Common path of the three lock calls. Without rangeLocking_ it does nothing and reports no error,
// so callers may issue range locks on any file without asking first.
void posix_file::Lock(int16_t type, uint64_t offset, uint64_t length, bool wait) {
  if (HasError() || !rangeLocking_) return;
  SetError(DoLockFileHandle(descriptor_, type, offset, length, wait));
}

void posix_file::LockShared(uint64_t offset, uint64_t length, bool wait) { Lock(F_RDLCK, offset, length, wait); }

void posix_file::LockExclusive(uint64_t offset, uint64_t length, bool wait) { Lock(F_WRLCK, offset, length, wait); }

void posix_file::Unlock(uint64_t offset, uint64_t length) { Lock(F_UNLCK, offset, length, false); }

// ---- posix_dir

posix_dir::posix_dir(std::string path) : path_(std::move(path)) {}

// The watch is ended while the directory is still whole, because ending it works on watch_ and
// stores its outcome in this object.
posix_dir::~posix_dir() {
  if (watch_) EnableNotification(nullptr);
}

void posix_dir::OpenCurrentDir(std::unique_ptr<posix_dir>& out) {
  // Captured once: a later change of the working directory is not seen.
  static char currentDir[4096];
  static std::once_flag once;
  std::call_once(once, [] {
    std::memset(currentDir, 0, sizeof currentDir);
    // When the working directory cannot be read, for example because it was deleted or its path
    // does not fit, the root stands in for it.
    if (!getcwd(currentDir, sizeof currentDir)) std::strcpy(currentDir, "/");
  });
  // `out` is null when memory runs out; whatever it held before is freed.
  out.reset(new (std::nothrow) posix_dir(currentDir));
}

// Encodes the name and joins it to this directory's path. Success also clears the stored error,
// which the operations built on it depend on: after a good join, a stored error can only come from
// the operation itself.
bool posix_dir::JoinName(const char16_t* name, std::string& out) {
  name = OrEmpty(name);
  std::string encoded;
  EncodeFileName(encoded, name);
  // A name with a character the locale cannot represent must not silently become this directory.
  if (name[0] && encoded.empty()) return false;
  out = path_;
  NormalizePath(out, encoded.c_str());
  ClearError();
  return true;
}

// Adds the error to JoinName. The caller supplies code, message and function name, so a name that
// cannot be encoded is reported as a failed delete, rename and so on, in the terms of the
// operation asked for.
bool posix_dir::PathOf(const char16_t* name, std::string& out, uint32_t emptyCode, Common::MessageRef emptyMessage,
                       const char* function) {
  if (JoinName(name, out)) return true;
  SetError(emptyCode, emptyMessage, FileSite(kSource, function, __LINE__));
  return false;
}

// A listing that has ended or failed stands on no entry. It is passed on as a null name and ends
// in the same error as an iterator of a foreign class.
bool posix_dir::PathFor(i_dir::iterator* entry, std::string& out) {
  auto* listing = dynamic_cast<stat_iterator*>(entry);
  return PathOfRawName(listing && !listing->HasError() ? listing->GetRawName() : nullptr, out);
}

bool posix_dir::PathFor(const file_identifier* entry, std::string& out) { return PathOfRawName(RawNameOf(entry), out); }

// Uses the bytes of the name as the system gave them. Names that do not survive decoding to UTF-16
// and back can therefore still be opened through an iterator or identifier, though not by their
// text.
bool posix_dir::PathOfRawName(const char* raw, std::string& out) {
  if (!raw) {
    SetError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, POSIX_SITE("GetPath"));
    return false;
  }
  out = path_;
  NormalizePath(out, raw);
  ClearError();
  return true;
}

bool posix_dir::PathFor(const char16_t* name, std::string& out) {
  return PathOf(name, out, kFileErrorOpen, Msg::FILE_OPEN_ERROR, "GetPath");
}

// One body for the three ways to name an entry: overload resolution picks the matching PathFor.
// The mode is 0 because these opens never create a file.
template <typename Entry>
posix_file* posix_dir::OpenAt(Entry entry, int flags, bool shareLock) {
  std::string path;
  return PathFor(entry, path) ? Open(path.c_str(), flags, shareLock, 0) : nullptr;
}

// Only builds the path; there is no check that it exists or is a directory. A missing one shows up
// at the first operation that uses it.
template <typename Entry>
posix_dir* posix_dir::OpenDirAt(Entry entry) {
  std::string path;
  return PathFor(entry, path) ? new (std::nothrow) posix_dir(std::move(path)) : nullptr;
}

// Opens in a fixed order: descriptor, close-on-exec, lock, file object, and truncation last. Each
// failure undoes the steps before it, stores the error in the directory and returns null. With
// shareLock no whole-file lock is taken, and truncation is left to the open call itself.
posix_file* posix_dir::Open(const char* path, int flags, bool shareLock, int mode) {
  // Truncating before the lock is held would destroy a file someone else has locked.
  const bool deferTruncate = !shareLock && (flags & O_TRUNC);
  if (deferTruncate) flags &= ~O_TRUNC;
  // The access mode is a value in a two-bit field with O_RDONLY as 0, so it is masked and compared
  // rather than tested as a flag.
  const int access = flags & O_ACCMODE;
  const bool writing = access == O_WRONLY || access == O_RDWR;
  if (writing) IgnoreFileSizeSignal();

  const int descriptor = LinuxExOpen(path, flags, mode);
  if (descriptor == -1) {
    SetError(MakePosixFileError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, path, nullptr, POSIX_SITE("Open")));
    return nullptr;
  }
  // Keeps programs started by the process from inheriting the descriptor, which would hold the
  // file open in them.
  if (fcntl(descriptor, F_SETFD, FD_CLOEXEC) == -1) {
    SetError(MakePosixFileError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, path, nullptr, POSIX_SITE("Open")));
    // Must come after the error is built, since closing may change errno.
    CheckedClose(descriptor);
    return nullptr;
  }
  if (!shareLock) {
    // Writers take an exclusive lock and readers a shared one, matching the access the descriptor
    // has. Length 0 covers the whole file, and without waiting a conflict fails at once.
    Common::Error lock = DoLockFileHandle(descriptor, writing ? F_WRLCK : F_RDLCK, 0, 0, false);
    if (lock.GetCode() != 0) {
      // The caller sees "access denied", as for a file it may not open, with the lock error
      // chained beneath it as the cause.
      SetError(ChainFileError(MakeFileError(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, POSIX_SITE("Open")),
                              std::move(lock)));
      LinuxExClose(descriptor);
      return nullptr;
    }
  }
  auto* file = new (std::nothrow) posix_file(descriptor, shareLock);
  if (!file) {
    LinuxExClose(descriptor);
    SetError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, POSIX_SITE("Open"));
    return nullptr;
  }
  if (deferTruncate) {
    // Safe to do now: the lock is held, so no cooperating process is using the contents.
    file->Truncate(0);
    if (file->HasError()) {
      SetError(ChainFileError(
          MakePosixFileError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, path, nullptr, POSIX_SITE("Open")),
          file->TakeError()));
      // Deleting the object also closes the descriptor, so there is no separate close here.
      delete file;
      return nullptr;
    }
  }
  ClearError();
  return file;
}

// These nine differ only in access mode and in how the entry is named. O_CREAT and O_TRUNC are
// absent, so the file must exist, and opening it for writing keeps its contents. The caller owns
// the returned file.
ri_file* posix_dir::OpenI(const char16_t* name, bool shareLock) { return OpenAt(name, O_RDONLY, shareLock); }
ri_file* posix_dir::OpenI(i_dir::iterator* entry, bool shareLock) { return OpenAt(entry, O_RDONLY, shareLock); }
ri_file* posix_dir::OpenI(const file_identifier* entry, bool shareLock) { return OpenAt(entry, O_RDONLY, shareLock); }
o_file* posix_dir::OpenO(const char16_t* name, bool shareLock) { return OpenAt(name, O_WRONLY, shareLock); }
o_file* posix_dir::OpenO(i_dir::iterator* entry, bool shareLock) { return OpenAt(entry, O_WRONLY, shareLock); }
o_file* posix_dir::OpenO(const file_identifier* entry, bool shareLock) { return OpenAt(entry, O_WRONLY, shareLock); }
rio_file* posix_dir::OpenIO(const char16_t* name, bool shareLock) { return OpenAt(name, O_RDWR, shareLock); }
rio_file* posix_dir::OpenIO(i_dir::iterator* entry, bool shareLock) { return OpenAt(entry, O_RDWR, shareLock); }
rio_file* posix_dir::OpenIO(const file_identifier* entry, bool shareLock) { return OpenAt(entry, O_RDWR, shareLock); }

// Creates the file or empties an existing one. The permissions, 0644 by default, apply only to a
// new file and are reduced by the process's umask.
rio_file* posix_dir::Create(const char16_t* name, bool shareLock, const access_rights* rights) {
  std::string path;
  posix_file* file = nullptr;
  if (PathFor(name, path)) {
    file = Open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, shareLock, rights ? rights->unix_permissions : 0644);
  }
  // An unmapped open failure says more as a failed create; mapped codes already say what went wrong.
  if (GetErrorCode() == kFileErrorOpen) {
    SetError(ChainFileError(MakeFileError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, POSIX_SITE("Create")),
                            TakeError()));
  }
  return file;
}

posix_dir* posix_dir::OpenDir(const char16_t* name) { return OpenDirAt(name); }
posix_dir* posix_dir::OpenDir(i_dir::iterator* entry) { return OpenDirAt(entry); }
posix_dir* posix_dir::OpenDir(const file_identifier* entry) { return OpenDirAt(entry); }

// Splits a path at its last '/', opens the directory part and moves *path on to the file name. For
// "a/b/c.txt" it opens "a/b/" and leaves "c.txt". Without a separator this directory is opened and
// *path is unchanged, as it is on failure.
posix_dir* posix_dir::OpenDirOfPath(const char16_t** path) {
  const char16_t* text = *path ? *path : u"";
  const char16_t* lastSeparator = nullptr;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == u'/') lastSeparator = p;
  }
  if (!lastSeparator) return OpenDir(u".");
  // The separator is kept, so "/x" gives "/" and not an empty name, which would mean this
  // directory.
  const std::u16string directory(text, lastSeparator + 1);
  posix_dir* result = OpenDir(directory.c_str());
  if (result) *path = lastSeparator + 1;
  return result;
}

i_dir* posix_dir::CloneDir() { return OpenDir(u"."); }

i_dir* posix_dir::OpenSpecialDir(int32_t id) {
  const char* path = nullptr;
  switch (id) {
    case 143: path = "/var/lib"; break;
    case 144:
    case 145:
      path = std::getenv("HOME");
      // A relative HOME would depend on the working directory, so it is refused just like a
      // missing one.
      if (!path || path[0] != '/') {
        SetError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, POSIX_SITE("OpenSpecialDir"));
        return nullptr;
      }
      break;
    case 149: path = "/tmp"; break;
    case 156: path = "/var/log"; break;
    default:
      SetError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, POSIX_SITE("OpenSpecialDir"));
      return nullptr;
  }
  return new (std::nothrow) posix_dir(path);
}

// Starts a listing that already stands on its first entry, because the iterator's constructor
// calls Next. For an empty directory the result is not null but an iterator holding the
// end-of-file error, so check the iterator's own error before using it.
i_dir::iterator* posix_dir::GetIterator() {
  DIR* stream = opendir(path_.c_str());
  if (!stream) {
    SetError(
        MakePosixFileError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, path_.c_str(), nullptr, POSIX_SITE("GetIterator")));
    return nullptr;
  }
  iterator* listing = NewIterator(path_.c_str(), stream);
  if (!listing) {
    // The iterator closes the stream in its destructor; as none was created, it has to be closed
    // here.
    closedir(stream);
    SetError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, POSIX_SITE("GetIterator"));
    return nullptr;
  }
  ClearError();
  return listing;
}

// Turns a freshly made self iterator into a result. Its constructor has already run lstat, and a
// failure there is moved to the directory, where callers look after a null return. When lstat
// worked, the same step clears the directory's older error.
i_dir::iterator* posix_dir::AdoptSelfIterator(self_iterator* entry, const char* function) {
  if (!entry) {
    SetError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, FileSite(kSource, function, __LINE__));
    return nullptr;
  }
  SetError(entry->TakeError());
  if (HasError()) {
    delete entry;
    return nullptr;
  }
  return entry;
}

i_dir::iterator* posix_dir::GetIterator(const char16_t* name) {
  std::string path;
  if (!PathOf(name, path, kFileErrorOpen, Msg::FILE_OPEN_ERROR, "GetIterator")) return nullptr;
  return AdoptSelfIterator(NewSelfIterator(path.c_str()), "GetIterator");
}

i_dir::iterator* posix_dir::GetIterator(const file_identifier* entry) {
  const char* raw = RawNameOf(entry);
  if (!raw) {
    SetError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, POSIX_SITE("GetIterator"));
    return nullptr;
  }
  std::string path = path_;
  // The root is the one path that already ends in a separator: "/" and "etc" give "/etc", while
  // "/usr" and "bin" need the extra '/'.
  if (path.size() >= 2) path += '/';
  path += raw;
  return AdoptSelfIterator(NewSelfIterator(path.c_str()), "GetIterator");
}

i_dir::iterator* posix_dir::GetSelfIterator() {
  return AdoptSelfIterator(NewSelfIterator(path_.c_str()), "GetSelfIterator");
}

posix_dir::iterator* posix_dir::NewIterator(const char* path, DIR* stream) {
  return new (std::nothrow) iterator(path, stream);
}

posix_dir::self_iterator* posix_dir::NewSelfIterator(const char* path) {
  return new (std::nothrow) self_iterator(path);
}

// Gives the path with a closing separator: "/usr" becomes "/usr/", and "/" stays as it is. It is
// decoded on the first call and kept, so the pointer stays good as long as the directory object
// lives.
const char16_t* posix_dir::GetFullPath() {
  if (fullPath_.empty()) {
    std::string path = path_;
    if (path.size() != 1) path += '/';
    DecodeFileName(fullPath_, path.c_str());
  }
  return fullPath_.c_str();
}

// Returns 0 for the same directory, 1 when `other` lies somewhere below this one and 2 otherwise.
// Only the path texts are compared: two routes to one directory through a symbolic link count as
// different.
int32_t posix_dir::Contains(i_dir* other) {
  if (!other) return 2;
  if (other == static_cast<i_dir*>(this)) return 0;
  const auto* directory = dynamic_cast<const posix_dir*>(other);
  if (!directory) return 2;
  const std::string& mine = path_;
  const std::string& theirs = directory->path_;
  // Has to precede the next test, which reads theirs at index mine.size().
  if (theirs.size() < mine.size()) return 2;
  // A prefix counts only when it ends at a separator: /a holds /a/b, not /ab.
  if (theirs.size() > mine.size() && (mine.empty() || mine.back() != '/') && theirs[mine.size()] != '/') return 2;
  if (theirs.compare(0, mine.size(), mine) != 0) return 2;
  return theirs.size() == mine.size() ? 0 : 1;
}

// Orders by the bytes of the raw names, so case matters and the locale plays no part. An
// identifier without a raw name sorts before one that has it, and two such are equal.
int32_t posix_dir::CompareIdentifiers(const file_identifier* first, const file_identifier* second) {
  const char* a = RawNameOf(first);
  const char* b = RawNameOf(second);
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return std::strcmp(a, b);
}

uint32_t posix_dir::GetCapabilities() { return 131; }

// The three results are zeroed first, so a failure leaves 0 in each and not stale numbers. `free`
// includes blocks reserved for the superuser, `available` is what an ordinary user can still fill,
// and so it can be the smaller.
void posix_dir::GetDriveSize(uint64_t* total, uint64_t* free, uint64_t* available) {
  *total = *free = *available = 0;
  struct statfs64 status;
  if (statfs64(path_.c_str(), &status) != 0) {
    SetError(MakePosixFileError(kFileErrorRead, Msg::FILE_READ_ERROR, path_.c_str(), nullptr,
                                POSIX_SITE("GetDriveSize")));
    return;
  }
  if (status.f_bsize == 0) {
    // The system call succeeded, so errno has no meaning here and the record is built without it.
    SetError(MakePathError(kFileErrorRead, Msg::FILE_READ_ERROR, path_.c_str(), nullptr, POSIX_SITE("GetDriveSize")));
    return;
  }
  const uint64_t blockSize = static_cast<uint64_t>(status.f_bsize);
  *total = status.f_blocks * blockSize;
  *free = status.f_bfree * blockSize;
  *available = status.f_bavail * blockSize;
  ClearError();
}

bool posix_dir::IsSeparator(char16_t c) { return c == u'/'; }
char16_t posix_dir::GetSeparator() { return u'/'; }
bool posix_dir::IsCaseSensitive() { return true; }

// Directory control requests and change notification are served by the directory-request layer.
void posix_dir::IOCTL(void* request) { PosixDirectoryRequest(*this, request); }

void posix_dir::EnableNotification(notification_sink* sink) { PosixEnableNotification(*this, watch_, sink); }

void posix_dir::ResumeNotification() { PosixResumeNotification(watch_); }

// unlink takes away the name only: a symbolic link goes and its target stays, and a file that is
// still open keeps its data until the last close. There is no ClearError at the end since PathOf
// has already done it.
void posix_dir::Remove(const char16_t* name) {
  std::string path;
  if (!PathOf(name, path, kFileErrorDelete, Msg::FILE_DELETE_ERROR, "Remove")) return;
  if (unlink(path.c_str()) != 0) {
    SetError(MakePosixFileError(kFileErrorDelete, Msg::FILE_DELETE_ERROR, path.c_str(), nullptr, POSIX_SITE("Remove")));
  }
}

void posix_dir::RemoveDir(const char16_t* name) {
  std::string path;
  if (!PathOf(name, path, kFileErrorDelete, Msg::FILE_DELETE_ERROR, "RemoveDir")) return;
  // Succeeds only on an empty directory; the contents are never removed along with it.
  if (rmdir(path.c_str()) != 0) {
    SetError(
        MakePosixFileError(kFileErrorDelete, Msg::FILE_DELETE_ERROR, path.c_str(), nullptr, POSIX_SITE("RemoveDir")));
  }
}

void posix_dir::Rename(const char16_t* oldName, const char16_t* newName) {
  std::string oldPath, newPath;
  if (!PathOf(oldName, oldPath, kFileErrorRename, Msg::FILE_RENAME_ERROR, "Rename") ||
      !PathOf(newName, newPath, kFileErrorRename, Msg::FILE_RENAME_ERROR, "Rename")) {
    return;
  }
  // An existing file at the new path is replaced in one step. Both names are taken relative to
  // this directory, and the error carries both paths.
  if (rename(oldPath.c_str(), newPath.c_str()) != 0) {
    SetError(MakePosixFileError(kFileErrorRename, Msg::FILE_RENAME_ERROR, oldPath.c_str(), newPath.c_str(),
                                POSIX_SITE("Rename")));
  }
}

void posix_dir::CreateDir(const char16_t* name, const access_rights* rights) {
  std::string path;
  if (!PathOf(name, path, kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateDir")) return;
  // The default 0755 is reduced by the umask, so the new directory may end up with fewer rights
  // than asked for.
  if (mkdir(path.c_str(), rights ? rights->unix_permissions : 0755) != 0) {
    SetError(
        MakePosixFileError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, path.c_str(), nullptr, POSIX_SITE("CreateDir")));
  }
}

void posix_dir::SetAccessRights(const char16_t* name, const access_rights* rights) {
  if (!rights) {
    Common::SafeAssert("Access", kSource, __LINE__);
    return;
  }
  SetUnixPermissions(name, rights->unix_permissions);
}

void posix_dir::SetUnixOwner(const char16_t* name, uint32_t uid, uint32_t gid) {
  std::string path;
  if (!PathOf(name, path, kFileErrorOpen, Msg::FILE_OPEN_ERROR, "SetUnixOwner")) return;
  // The link itself, never what it points to.
  if (lchown(path.c_str(), uid, gid) != 0) {
    SetError(MakePosixFileError(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, path.c_str(), nullptr,
                                POSIX_SITE("SetUnixOwner")));
  }
}

void posix_dir::SetUnixPermissions(const char16_t* name, uint32_t mode) {
  std::string path;
  if (!PathOf(name, path, kFileErrorOpen, Msg::FILE_OPEN_ERROR, "SetUnixPermissions")) return;
  struct stat64 status;
  // lstat looks at the entry itself, which is what allows the link test below; stat would already
  // have followed the link.
  if (lstat64(path.c_str(), &status) != 0) {
    SetError(MakePosixFileError(kFileErrorRead, Msg::FILE_READ_ERROR, path.c_str(), nullptr,
                                POSIX_SITE("SetUnixPermissions")));
    return;
  }
  // chmod would follow the link and change its target.
  if (S_ISLNK(status.st_mode)) {
    SetError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, POSIX_SITE("SetUnixPermissions"));
    return;
  }
  if (chmod(path.c_str(), mode) != 0) {
    SetError(MakePosixFileError(kFileErrorAccessDenied, Msg::FILE_ACCESS_DENIED, path.c_str(), nullptr,
                                POSIX_SITE("SetUnixPermissions")));
  }
}

void posix_dir::CreateDeviceNode(const char16_t* name, uint32_t kind, uint32_t mode, uint32_t major,
                                 uint32_t minor) {
  // Indexed by `kind`: 0 regular file, 1 character device, 2 block device, 3 FIFO, 4 socket.
  // Reordering the table would change what callers create.
  static const mode_t kTypeBits[] = {S_IFREG, S_IFCHR, S_IFBLK, S_IFIFO, S_IFSOCK};
  std::string path;
  if (!PathOf(name, path, kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateDeviceNode")) return;
  if (kind >= sizeof kTypeBits / sizeof kTypeBits[0]) {
    SetError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, POSIX_SITE("CreateDeviceNode"));
    return;
  }
  // Type bits inside `mode` are stripped so that only `kind` decides the type: kind 3 with mode
  // 0100644 yields a FIFO with 0644. The device number matters only for the two device kinds.
  const mode_t nodeMode = kTypeBits[kind] | (static_cast<mode_t>(mode) & ~static_cast<mode_t>(S_IFMT));
  if (mknod(path.c_str(), nodeMode, makedev(major, minor)) != 0) {
    SetError(MakePosixFileError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, path.c_str(), nullptr,
                                POSIX_SITE("CreateDeviceNode")));
  }
}

void posix_dir::CreateHardLink(const char16_t* newName, const char16_t* existingName) {
  std::string newPath, existingPath;
  if (!PathOf(newName, newPath, kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateHardLink") ||
      !PathOf(existingName, existingPath, kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateHardLink")) {
    return;
  }
  // link takes the existing path first, the opposite of this method's parameter order.
  if (link(existingPath.c_str(), newPath.c_str()) == 0) return;
  // MakePosixFileError would turn this errno into the general "not supported" text. The error is
  // assembled by hand to name hard links as the thing that is missing, with errno saved before the
  // allocation.
  if (errno == EOPNOTSUPP) {
    const int error = errno;
    Common::Error failure = MakePathError(kFileErrorNotSupported, Msg::FILE_HARD_LINKS_NOT_SUPPORTED,
                                          newPath.c_str(), existingPath.c_str(), POSIX_SITE("CreateHardLink"));
    Common::AddPosixError(failure, static_cast<uint32_t>(error));
    SetError(std::move(failure));
    return;
  }
  SetError(MakePosixFileError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, newPath.c_str(), existingPath.c_str(),
                              POSIX_SITE("CreateHardLink")));
}

void posix_dir::CreateSymLink(const char16_t* name, const char16_t* target) {
  std::string path, targetText;
  if (!PathOf(name, path, kFileErrorCreate, Msg::FILE_CREATE_ERROR, "CreateSymLink")) return;
  // The target is stored exactly as given: relative targets are relative to the link, not to us.
  target = OrEmpty(target);
  EncodeFileName(targetText, target);
  // Only a target that was lost in encoding is refused here. One that was empty from the start
  // goes on to symlink, which rejects it with an error of its own.
  if (target[0] && targetText.empty()) {
    SetError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, POSIX_SITE("CreateSymLink"));
    return;
  }
  if (symlink(targetText.c_str(), path.c_str()) == 0) return;
  if (errno == EOPNOTSUPP) {
    const int error = errno;
    Common::Error failure = MakePathError(kFileErrorNotSupported, Msg::FILE_SYMLINKS_NOT_SUPPORTED, path.c_str(),
                                          targetText.c_str(), POSIX_SITE("CreateSymLink"));
    Common::AddPosixError(failure, static_cast<uint32_t>(error));
    SetError(std::move(failure));
    return;
  }
  SetError(MakePosixFileError(kFileErrorCreate, Msg::FILE_CREATE_ERROR, path.c_str(), targetText.c_str(),
                              POSIX_SITE("CreateSymLink")));
}

// ---- listings

posix_dir::stat_iterator::~stat_iterator() = default;

// Drops whatever was worked out for the previous entry. GetName treats an empty name_ as "not
// decoded yet" and the size has its own flag, so a field left out here would show the old entry's
// value under the new one.
void posix_dir::stat_iterator::ResetEntryState() {
  name_.clear();
  linkTarget_.clear();
  statValid_ = false;
  linkPath_.clear();
  linkState_ = 0;
  allocatedSize_ = 0;
  allocatedSizeKnown_ = false;
}

// Describes the entry itself, not what a link points to. For a link the path is remembered as
// well, so GetLinkTarget can read the target later and only when asked.
void posix_dir::stat_iterator::DoStat(const char* path) {
  if (lstat64(path, &status_) == 0) {
    ClearError();
    statValid_ = true;
    if (S_ISLNK(status_.st_mode)) {
      linkPath_ = path;
      linkState_ = 0;
    }
    return;
  }
  SetError(MakePosixFileError(kFileErrorRead, Msg::FILE_READ_ERROR, path, nullptr, POSIX_SITE("DoStat")));
  statValid_ = false;
}

// Makes an identifier that outlasts the iterator's position, with both the decoded and the raw
// name; the caller owns it. The length counts the terminator: "a.txt" passes 6. Null means there
// is no current entry or no memory.
file_identifier* posix_dir::stat_iterator::GetIdentifier() {
  const char* raw = GetRawName();
  if (!raw) return nullptr;
  GetName();
  return new (std::nothrow) the_identifier(name_.c_str(), raw, static_cast<uint32_t>(std::strlen(raw) + 1));
}

// Decoded on first use and kept until the next entry. Without a current entry the result is an
// empty string, never null.
const char16_t* posix_dir::stat_iterator::GetName() {
  if (name_.empty()) {
    if (const char* raw = GetRawName()) DecodeFileName(name_, raw);
  }
  return name_.c_str();
}

uint64_t posix_dir::stat_iterator::GetSize() {
  return Stated<uint64_t>(0, [](const struct stat64& s) { return static_cast<uint64_t>(s.st_size); });
}

uint64_t posix_dir::stat_iterator::GetAllocatedSize() {
  AcquireAllocatedSize();
  return HasError() ? 0 : allocatedSize_;
}

uint32_t posix_dir::stat_iterator::GetKind() {
  return Stated<uint32_t>(0, [](const struct stat64& s) { return KindOfMode(s.st_mode); });
}

// The signed milliseconds travel in an unsigned type. A time before 1970 appears as a huge number,
// -1 as 2^64 - 1, and converting back to int64_t restores it. The other two times work the same
// way.
uint64_t posix_dir::stat_iterator::GetModificationTime() {
  return Stated<uint64_t>(0, [](const struct stat64& s) { return MillisecondsFromTimespec(s.st_mtim); });
}

uint64_t posix_dir::stat_iterator::GetChangeTime() {
  return Stated<uint64_t>(0, [](const struct stat64& s) { return MillisecondsFromTimespec(s.st_ctim); });
}

uint64_t posix_dir::stat_iterator::GetAccessTime() {
  return Stated<uint64_t>(0, [](const struct stat64& s) { return MillisecondsFromTimespec(s.st_atim); });
}

uint32_t posix_dir::stat_iterator::GetUnixMode() {
  return Stated<uint32_t>(0xFFFFFFFFu, [](const struct stat64& s) { return s.st_mode; });
}

// An entry that is in error or has no name counts as hidden; otherwise a leading dot decides, as
// is the custom on Unix.
bool posix_dir::stat_iterator::IsHidden() {
  if (HasError()) return true;
  const char* raw = GetRawName();
  return !raw || raw[0] == '.';
}

// 0xFFFFFFFF is handed to Stated here and not 0, because 0 is a real owner: root.
uint32_t posix_dir::stat_iterator::GetUnixOwner() {
  return Stated<uint32_t>(0xFFFFFFFFu, [](const struct stat64& s) { return s.st_uid; });
}

uint32_t posix_dir::stat_iterator::GetUnixGroup() {
  return Stated<uint32_t>(0xFFFFFFFFu, [](const struct stat64& s) { return s.st_gid; });
}

uint32_t posix_dir::stat_iterator::GetLinkCount() {
  return Stated<uint32_t>(1, [](const struct stat64& s) { return static_cast<uint32_t>(s.st_nlink); });
}

uint32_t posix_dir::stat_iterator::GetDeviceMajor() {
  // Taken from st_rdev, the device a node stands for, and not st_dev, the device that holds the
  // entry. It has a meaning only for character and block devices.
  return Stated<uint32_t>(0, [](const struct stat64& s) { return major(s.st_rdev); });
}

uint32_t posix_dir::stat_iterator::GetDeviceMinor() {
  return Stated<uint32_t>(0, [](const struct stat64& s) { return minor(s.st_rdev); });
}

uint64_t posix_dir::stat_iterator::GetInode() {
  return Stated<uint64_t>(0, [](const struct stat64& s) { return static_cast<uint64_t>(s.st_ino); });
}

// Returns null for anything that is not a link and on errors. linkState_ records the attempt: 0
// not read, above 0 read, below 0 failed, so a link that cannot be read is not tried again while
// that state lasts.
const char16_t* posix_dir::stat_iterator::GetLinkTarget() {
  StatFile();
  if (HasError() || !S_ISLNK(status_.st_mode)) return nullptr;
  if (linkState_ > 0) return linkTarget_.c_str();
  if (linkState_ < 0 || linkPath_.find('/') == std::string::npos) return nullptr;
  char text[4096];
  // readlink writes no terminator, so one byte of the buffer is held back for the 0 added below.
  const ssize_t length = readlink(linkPath_.c_str(), text, sizeof text - 1);
  if (length < 1) {
    linkState_ = -1;
    return nullptr;
  }
  text[length] = 0;
  DecodeFileName(linkTarget_, text);
  ++linkState_;
  return linkTarget_.c_str();
}

void posix_dir::stat_iterator::AcquireAllocatedSize() {
  if (HasError() || allocatedSizeKnown_) return;
  StatFile();
  if (HasError()) return;
  // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
  // bytes. For a sparse file this can be far less than GetSize.
  allocatedSize_ = static_cast<uint64_t>(status_.st_blocks) * 512;
  allocatedSizeKnown_ = true;
}

namespace {
// Gives the prefix that entry names are appended to: "/usr" becomes "/usr/", while "/" already
// ends in the separator.
std::string ListingBase(const char* path) {
  std::string base = path;
  if (base.size() > 1) base += '/';
  return base;
}

// "/var/log" gives "log" and a text without a slash is returned whole. The root has nothing behind
// its slash and is named "/".
std::string LastComponent(const char* path) {
  const char* slash = std::strrchr(path, '/');
  std::string last = slash ? slash + 1 : path;
  return last.empty() ? std::string("/") : last;
}
}  // namespace

// Takes over the stream, which the destructor closes. Moving to the first entry here means callers
// read first and call Next afterwards; that order works only because the base path and stream are
// set before the body runs.
posix_dir::iterator::iterator(const char* path, DIR* stream) : stat_iterator(ListingBase(path)), stream_(stream) {
  Next();
}

posix_dir::iterator::~iterator() { closedir(stream_); }

// Moves to the next real entry or stores an error: end of file when the listing is complete, a
// read error otherwise. While an error is stored the call does nothing, so going past the end is
// harmless.
void posix_dir::iterator::Next() {
  if (HasError()) return;
  ResetEntryState();
  for (;;) {
    // readdir64 returns null both at the end and on failure and leaves errno alone at the end.
    // Only an errno cleared before each call can tell the two apart.
    errno = 0;
    struct dirent64* entry = readdir64(stream_);
    if (!entry) {
      entry_ = nullptr;
      // A failed read must not pass for the end of the listing: the caller would take a partial
      // listing for the whole directory.
      if (errno == 0) {
        SetError(
            MakePosixFileError(kFileErrorEndOfFile, Msg::FILE_END_OF_FILE, base_.c_str(), nullptr, POSIX_SITE("Next")));
      } else {
        SetError(MakePosixFileError(kFileErrorRead, Msg::FILE_READ_ERROR, base_.c_str(), nullptr, POSIX_SITE("Next")));
      }
      return;
    }
    // The directory itself and its parent are left out; a caller walking a tree would otherwise
    // never finish.
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    // The entry lies in the stream's own buffer and may be overwritten by the next read. A pointer
    // from GetRawName must therefore not be kept across Next.
    entry_ = entry;
    return;
  }
}

uint32_t posix_dir::iterator::GetKind() {
  // A listing that asks only names and kinds needs no lstat when the file system reports entry types.
  if (!HasError() && entry_ && !statValid_) {
    switch (entry_->d_type) {
      case DT_FIFO: return kFileKindFifo;
      case DT_CHR: return kFileKindCharDevice;
      case DT_DIR: return kFileKindDirectory;
      case DT_BLK: return kFileKindBlockDevice;
      case DT_REG: return kFileKindRegular;
      case DT_LNK: return kFileKindSymLink;
      case DT_SOCK: return kFileKindSocket;
      // File systems that do not report types give DT_UNKNOWN, which ends up in the lstat path
      // below.
      default: break;
    }
  }
  return stat_iterator::GetKind();
}

const char* posix_dir::iterator::GetRawName() { return entry_ ? entry_->d_name : nullptr; }

void posix_dir::iterator::StatFile() {
  if (HasError()) return;
  if (!entry_) {
    SetError(kFileErrorRead, Msg::FILE_READ_ERROR, POSIX_SITE("StatFile"));
    return;
  }
  // The listing's base already ends in a separator, so "/usr/" and "bin" join to "/usr/bin".
  DoStat((base_ + entry_->d_name).c_str());
}

// Reports a missing entry under this function's own name, then leaves the work to the shared
// version, which calls back into StatFile above.
void posix_dir::iterator::AcquireAllocatedSize() {
  if (HasError()) return;
  if (!entry_) {
    SetError(kFileErrorRead, Msg::FILE_READ_ERROR, POSIX_SITE("AcquireAllocatedSize"));
    return;
  }
  stat_iterator::AcquireAllocatedSize();
}

// An iterator over one entry. Here base_ holds the entry's own name and not a directory prefix,
// which is why GetRawName can return it directly. lstat runs at once, and AdoptSelfIterator
// collects a failure.
posix_dir::self_iterator::self_iterator(const char* path) : stat_iterator(LastComponent(path)), fullPath_(path) {
  DoStat(path);
}

posix_dir::self_iterator::~self_iterator() = default;

// There is no second entry to go to, so the call is answered with "not supported" rather than an
// end of file.
void posix_dir::self_iterator::Next() {
  if (HasError()) return;
  SetError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, POSIX_SITE("Next"));
}

const char* posix_dir::self_iterator::GetRawName() { return base_.c_str(); }

void posix_dir::self_iterator::StatFile() {
  // The constructor's lstat is the only one, so the values are a snapshot from that moment. A
  // valid status needs no work; without one there is no second attempt.
  if (HasError() || statValid_) return;
  SetError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, POSIX_SITE("StatFile"));
}
