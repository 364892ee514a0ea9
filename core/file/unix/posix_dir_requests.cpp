// Control requests of POSIX directories: entry times, backup and restore of an entry, the device and the
// file-system type that hold the directory.
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/time.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "core/common/messages.h"
#include "core/common/module_path.h"
#include "core/file/unix/filename_codec.h"
#include "core/file/unix/posix_backup.h"
#include "core/file/unix/posix_notify.h"
#include "core/file/unix/posix_time.h"

namespace {

// Serves coded requests on a directory: the caller passes a block whose first field is a 64-bit
// code, and the dispatcher at the end casts the block to the matching layout. Times, device and
// file-system type are handled here, while backup and restore go on to their own functions.
// Answers are written into the caller's block and failures are stored in the directory object. The
// handlers share no other state, so requests need no particular order.
constexpr const char kSource[] = "core/file/unix/posixsp";
namespace Msg = Common::Msg;

struct stme_request {
  uint64_t code;
  const char16_t* name;
  int64_t modificationTime;
  int64_t creationTime;  // not read
  int64_t accessTime;
};

// The context lies in the block and is passed on by reference, so whatever the backup changes in
// it stays visible to the caller.
struct bkup_request {
  uint64_t code;
  BackupContext context;
  const file_identifier* entry;
};

struct rstr_request {
  uint64_t code;
  RestoreContext context;
  const char16_t* name;
};

struct gsyp_request {
  uint64_t code;
  uint64_t unused[2];
  const char16_t* path;
  uint32_t major;
  uint32_t minor;
};

struct gfst_request {
  uint64_t code;
  char16_t name[10];
};

void SetTimes(posix_dir& directory, const stme_request& block) {
  const char16_t* name = block.name ? block.name : u"";
  std::string encoded;
  EncodeFileName(encoded, name);
  // A null or empty name passes this check; only a non-empty name that encodes to nothing is
  // refused, before it could be taken for an empty one.
  if (name[0] && encoded.empty()) {
    directory.SetError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, FileSite(kSource, "IOCTL", __LINE__));
    return;
  }
  std::string path = directory.GetPath();
  NormalizePath(path, encoded.c_str());
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) {
    directory.SetError(MakePosixFileError(kFileErrorRead, Msg::FILE_READ_ERROR, path.c_str(), nullptr,
                                          FileSite(kSource, "IOCTL", __LINE__)));
    return;
  }
  // utimes follows symbolic links, so without this check the times of the link's target would
  // change.
  if (S_ISLNK(status.st_mode)) {
    directory.SetError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, FileSite(kSource, "IOCTL", __LINE__));
    return;
  }
  // utimes takes the access time first, then the modification time.
  const struct timeval times[2] = {TimevalFromMilliseconds(block.accessTime),
                                   TimevalFromMilliseconds(block.modificationTime)};
  if (utimes(path.c_str(), times) != 0) {
    directory.SetError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, FileSite(kSource, "IOCTL", __LINE__));
    return;
  }
  directory.ClearError();
}

// The root "/" already ends in a slash and stays as it is; "/a" becomes "/a/".
std::string PathWithSlash(posix_dir& directory) {
  std::string path = directory.GetPath();
  if (path.size() != 1) path += '/';
  return path;
}

// Reports the device of the nearest existing ancestor when the directory itself does not exist.
void GetSystemDevice(posix_dir& directory, gsyp_request& block) {
  std::string path = PathWithSlash(directory);
  for (;;) {
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
      block.major = major(status.st_dev);
      block.minor = minor(status.st_dev);
      block.path = directory.GetFullPath();
      directory.ClearError();
      return;
    }
    // Only a missing or non-directory component leads upwards; other errors, such as denied
    // access, end the search. The root has nothing above it.
    if ((errno != ENOENT && errno != ENOTDIR) || path.size() <= 2) break;
    // Up to the parent: cut behind the last "/" before the final component.
    const size_t slash = path.rfind('/', path.size() - 2);
    // For "/a/b/" the search starts at "b" and finds index 2, leaving "/a/"; the next round leaves
    // "/".
    if (slash == std::string::npos) break;
    path.resize(slash + 1);
  }
  directory.SetError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, FileSite(kSource, "IOCTL", __LINE__));
}

void GetFileSystemType(posix_dir& directory, gfst_request& block) {
  const std::string path = PathWithSlash(directory);
  struct statfs64 status;
  if (statfs64(path.c_str(), &status) != 0) {
    directory.SetError(MakePosixFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, path.c_str(), nullptr,
                                          FileSite(kSource, "IOCTL", __LINE__)));
    return;
  }
  const char* name = GetFileSystemName(static_cast<uint32_t>(status.f_type));
  size_t i = 0;
  // Stops at nine characters, keeping the tenth element for the terminator; longer names are cut.
  for (; name[i] && i + 1 < sizeof block.name / sizeof block.name[0]; ++i) {
    block.name[i] = static_cast<char16_t>(std::toupper(static_cast<unsigned char>(name[i])));
  }
  block.name[i] = 0;
}

}  // namespace

void PosixDirectoryRequest(posix_dir& directory, void* request) {
  const uint64_t code = *static_cast<const uint64_t*>(request);
  if (code == FileRequestCode("STME")) {
    SetTimes(directory, *static_cast<const stme_request*>(request));
  } else if (code == FileRequestCode("BKUP")) {
    auto* block = static_cast<bkup_request*>(request);
    // The returned result is stored whether the backup succeeded or failed.
    directory.SetError(PosixBackupFile(directory, block->entry, block->context));
  } else if (code == FileRequestCode("RSTR")) {
    auto* block = static_cast<rstr_request*>(request);
    directory.SetError(PosixRestoreFile(&directory, directory.GetFullPath(), block->name, block->context));
  } else if (code == FileRequestCode("GSYP")) {
    GetSystemDevice(directory, *static_cast<gsyp_request*>(request));
  } else if (code == FileRequestCode("GFST")) {
    GetFileSystemType(directory, *static_cast<gfst_request*>(request));
  } else {
    // The qualified call bypasses virtual dispatch, so the base class's own version handles codes
    // not matched above.
    directory.i_dir::IOCTL(request);
  }
}
