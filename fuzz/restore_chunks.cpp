// The restore chunk loop on arbitrary chunk streams, restoring one entry into a private scratch directory
// (on a memory file system where there is one) that is emptied after every input. Input: one byte of
// options (bit 0: a callback, bit 1: no times, bits 2 to 6 the callback's answer, bit 7: a file already
// stands under the name), then chunks as kind (1 byte), length (2 bytes, little-endian), content. A file
// that stood there must afterwards be there untouched, or replaced by the restored file: never missing.
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/file/unix/posix_backup.h"
#include "core/file/unix/posixsp.h"
#include "tests/host/backup_host.h"

namespace {

std::string g_root;

// The host's side, read straight from the input: each chunk is handed out when the restore asks for it, and
// its reader reads the chunk's bytes in place (a copy per chunk and a list of them were ~7% of every
// run). The restore sees the same chunks, through the same reads, as from the tests' memory source.
namespace fuzzhost {

class ChunkReader : public i_file {
 public:
  ChunkReader(const uint8_t* content, size_t size) : content_(content), size_(size) {}
  uint64_t Read(void* buffer, uint64_t size, uint64_t* transferred) override {
    uint64_t count = 0;
    if (!HasError()) {
      count = std::min<uint64_t>(size, size_ - position_);
      if (count) std::memcpy(buffer, content_ + position_, count);
      position_ += count;
    }
    if (transferred) *transferred = count;
    return count;
  }
  using i_file::Read;

 private:
  const uint8_t* content_;
  size_t size_;
  size_t position_ = 0;
};

// Chunks as kind (1 byte), length (2 bytes, little-endian), content; a length past the end is cut to it.
class ChunkStream : public RestoreChunkSource {
 public:
  ChunkStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  i_file* NextChunk(uint8_t* kind) override {
    if (at_ + 3 > size_) return nullptr;
    *kind = data_[at_];
    const size_t length = std::min<size_t>(data_[at_ + 1] | data_[at_ + 2] << 8, size_ - at_ - 3);
    auto* reader = new ChunkReader(data_ + at_ + 3, length);
    at_ += 3 + length;
    return reader;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzzhost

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

constexpr char kOriginal[] = "ORIGINAL";

// The file that stands under the name before the restore; its inode, to know it again.
ino_t PlantOriginal() {
  const std::string entry = g_root + "/entry";
  const int descriptor = open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
  if (descriptor < 0 || write(descriptor, kOriginal, sizeof kOriginal - 1) != sizeof kOriginal - 1) abort();
  struct stat status;
  if (fstat(descriptor, &status) != 0) abort();
  close(descriptor);
  return status.st_ino;
}

// The name holds the old file as it was, or a regular file the restore put there in its place.
void CheckOriginalOrReplaced(ino_t original) {
  const std::string entry = g_root + "/entry";
  struct stat status;
  if (lstat(entry.c_str(), &status) != 0) abort();  // the old file was lost
  if (status.st_ino != original) {
    if (!S_ISREG(status.st_mode)) abort();  // only a file may take a file's place
    return;
  }
  char content[sizeof kOriginal] = {};
  const int descriptor = open(entry.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = descriptor < 0 ? -1 : read(descriptor, content, sizeof content);
  if (descriptor >= 0) close(descriptor);
  if (got != sizeof kOriginal - 1 || std::memcmp(content, kOriginal, got) != 0 || (status.st_mode & 07777) != 0640)
    abort();  // the old file was changed by a restore that did not replace it
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every input creates, flushes and removes a real entry: on a disk each flush waits for the device and
  // the fuzzer idles, so a memory file system is taken where there is one (the same system calls run).
  const char* base = "/tmp";
  struct statfs filesystem;
  if (statfs("/dev/shm", &filesystem) == 0 && filesystem.f_type == TMPFS_MAGIC && access("/dev/shm", W_OK) == 0)
    base = "/dev/shm";
  // A short name: the restore encodes the whole path of the entry several times per chunk.
  std::string pattern = std::string(base) + "/vfr-XXXXXX";
  if (!mkdtemp(pattern.data())) abort();
  g_root = pattern;
  std::atexit([] { rmdir(g_root.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  fuzzhost::ChunkStream source(data + 1, size - 1);
  test::RecordingCallback callback;
  callback.answer = (options >> 2) & 0x1F;
  const bool over = options & 0x80;
  const ino_t original = over ? PlantOriginal() : 0;
  RestoreContext context{&source, (options & 1) ? &callback : nullptr, (options & 2) ? kRestoreNoTimes : 0u};
  {
    posix_dir dir(g_root);
    PosixRestoreFile(&dir, dir.GetFullPath(), u"entry", context);
  }
  if (over) CheckOriginalOrReplaced(original);
  RemoveEntry();
  // Nothing else may have appeared beside the entry: the emptied directory must go (rmdir refuses one that
  // is not empty), and is made again for the next input.
  if (rmdir(g_root.c_str()) != 0 || mkdir(g_root.c_str(), 0700) != 0) abort();
  return 0;
}
