// The restore chunk loop on arbitrary chunk streams, restoring one entry into a private scratch directory
// (on a memory file system where there is one) that is emptied after every input. Input: one byte of
// options (bit 0: a callback, bit 1: no times, the rest the callback's answer), then chunks as kind
// (1 byte), length (2 bytes, little-endian), content.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/file/unix/posix_backup.h"
#include "core/file/unix/posixsp.h"
#include "tests/host/backup_host.h"

namespace {

std::string g_root;

// The restore makes exactly one entry: a file, node or link, or an empty directory.
void RemoveEntry() {
  const std::string entry = g_root + "/entry";
  struct stat status;
  if (lstat(entry.c_str(), &status) != 0) return;
  if (S_ISDIR(status.st_mode)) {
    chmod(entry.c_str(), 0700);
    if (rmdir(entry.c_str()) != 0) abort();  // something got into the directory: not ours to restore
  } else if (unlink(entry.c_str()) != 0) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every input creates, flushes and removes a real entry: on a disk each flush waits for the device and
  // the fuzzer idles, so a memory file system is taken where there is one (the same system calls run).
  const char* base = "/tmp";
  struct statfs filesystem;
  if (statfs("/dev/shm", &filesystem) == 0 && filesystem.f_type == TMPFS_MAGIC && access("/dev/shm", W_OK) == 0)
    base = "/dev/shm";
  std::string pattern = std::string(base) + "/vantrel-fuzz-restore-XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  g_root = pattern;
  std::atexit([] { rmdir(g_root.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  test::MemoryChunkSource source;
  for (size_t at = 1; at + 3 <= size;) {
    const uint8_t kind = data[at];
    const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
    source.Add(kind, std::string(reinterpret_cast<const char*>(data + at + 3), length));
    at += 3 + length;
  }
  test::RecordingCallback callback;
  callback.answer = options >> 2;
  RestoreContext context{&source, (options & 1) ? &callback : nullptr, (options & 2) ? kRestoreNoTimes : 0u};
  {
    posix_dir dir(g_root);
    PosixRestoreFile(&dir, dir.GetFullPath(), u"entry", context);
  }
  RemoveEntry();
  // Nothing else may have appeared beside the entry.
  posix_dir dir(g_root);
  i_dir::iterator* listing = dir.GetIterator();
  if (!listing || listing->GetErrorCode() != 0x40002) abort();
  delete listing;
  return 0;
}
