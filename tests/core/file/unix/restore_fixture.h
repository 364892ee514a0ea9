#pragma once
// A restore into a real target directory through the directory's "RSTR" request, from a chunk stream built
// by hand, and what then stands under a name, read straight from the file system (lstat, readlink,
// getxattr), not through the library. A directory "outside" lies beside the target: nothing may ever change
// there.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/file/file_test_support.h"
#include "core/file/unix/posix_backup.h"
#include "support/process.h"
#include "tests/host/backup_host.h"
#include "tests/host/backup_tree.h"

namespace restoretest {

constexpr uint32_t kNone = 0xFFFFFFFFu;  // no mode, owner or group in a Unix record

inline std::string Le16(uint16_t value) { return std::string(reinterpret_cast<const char*>(&value), 2); }
inline std::string Le32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
inline std::string Le64(uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }

// Chunk 6: the record's size is counted from `extra` (device numbers, link target).
inline std::string UnixRecord(uint32_t kind, uint32_t mode, const std::string& extra = "", uint32_t owner = kNone,
                              uint32_t group = kNone) {
  return Le32(static_cast<uint32_t>(20 + extra.size())) + Le32(kind) + Le32(owner) + Le32(group) + Le32(mode) + extra;
}
// The extra bytes of a link's record: the length in UTF-16 units, the units, a NUL.
inline std::string LinkTarget(const std::u16string& target) {
  std::string bytes = Le16(static_cast<uint16_t>(target.size()));
  for (char16_t unit : target) bytes += Le16(unit);
  return bytes + Le16(0);
}
inline std::string DeviceNumbers(uint32_t major, uint32_t minor) { return Le32(major) + Le32(minor); }
// Chunk 5: modification and creation time in ms since 1970.
inline std::string Times(int64_t modification, int64_t creation = 0) {
  return Le64(static_cast<uint64_t>(modification)) + Le64(static_cast<uint64_t>(creation));
}
inline std::string XattrRecord(const std::string& name, const std::string& value) {
  return Le16(static_cast<uint16_t>(name.size() + 1)) + Le64(value.size()) + name + std::string(1, '\0') + value;
}
inline std::string StreamHeader(uint32_t id, int64_t size, const std::string& name = "") {
  return Le32(id) + Le32(0) + Le64(static_cast<uint64_t>(size)) + Le32(static_cast<uint32_t>(name.size())) + name;
}

// What stands under a path, as the file system reports it.
struct Entry {
  bool exists = false;
  mode_t mode = 0;  // st_mode, type bits included
  uid_t uid = 0;
  gid_t gid = 0;
  ino_t inode = 0;
  int64_t mtimeSeconds = 0;
  int64_t mtimeNanoseconds = 0;
  std::string content;  // regular files
  std::string link;     // links: the target
  std::string xattrs;   // "name=value;" in name order (regular files and directories)

  bool operator==(const Entry&) const = default;
  std::string Describe() const {
    if (!exists) return "(nothing)";
    char head[160];
    std::snprintf(head, sizeof head, "mode %o uid %u gid %u inode %llu mtime %lld.%09lld", mode, uid, gid,
                  static_cast<unsigned long long>(inode), static_cast<long long>(mtimeSeconds),
                  static_cast<long long>(mtimeNanoseconds));
    return std::string(head) + " content \"" + content + "\" link \"" + link + "\" xattrs \"" + xattrs + "\"";
  }
};

// gtest prints an Entry by its description.
inline void PrintTo(const Entry& entry, std::ostream* out) { *out << entry.Describe(); }

inline Entry Inspect(const std::string& path) {
  Entry entry;
  struct stat status;
  if (lstat(path.c_str(), &status) != 0) return entry;
  entry.exists = true;
  entry.mode = status.st_mode;
  entry.uid = status.st_uid;
  entry.gid = status.st_gid;
  entry.inode = status.st_ino;
  entry.mtimeSeconds = status.st_mtim.tv_sec;
  entry.mtimeNanoseconds = status.st_mtim.tv_nsec;
  if (S_ISREG(status.st_mode)) entry.content = filetest::ReadFile(path);
  if (S_ISLNK(status.st_mode)) {
    char target[4096];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length > 0) entry.link.assign(target, static_cast<size_t>(length));
  }
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    char names[4096];
    const ssize_t size = llistxattr(path.c_str(), names, sizeof names);
    std::vector<std::string> list;
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(list.back().size()) + 1) list.emplace_back(names + at);
    std::sort(list.begin(), list.end());
    for (const std::string& name : list) {
      char value[4096];
      const ssize_t length = lgetxattr(path.c_str(), name.c_str(), value, sizeof value);
      entry.xattrs += name + "=" + std::string(value, static_cast<size_t>(std::max<ssize_t>(length, 0))) + ";";
    }
  }
  return entry;
}

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> Listing(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* stream = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(stream)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(stream);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Everything below a directory, one line per entry (relative path and the Entry's description).
inline std::string Tree(const std::string& root, const std::string& relative = "") {
  std::string lines;
  for (const std::string& name : Listing(relative.empty() ? root : root + "/" + relative)) {
    const std::string child = relative.empty() ? name : relative + "/" + name;
    const Entry entry = Inspect(root + "/" + child);
    lines += child + ": " + entry.Describe() + "\n";
    if (S_ISDIR(entry.mode)) lines += Tree(root, child);
  }
  return lines;
}

// A source that runs a host event just before it serves chunk `at` (at = the number of chunks: before it
// reports the end), as someone who can write the tree might act between two chunks.
class EventSource : public test::MemoryChunkSource {
 public:
  EventSource(std::vector<test::Chunk> chunks, size_t at, std::function<void()> event)
      : MemoryChunkSource(std::move(chunks)), at_(at), event_(std::move(event)) {}
  i_file* NextChunk(uint8_t* kind) override {
    if (served_++ == at_ && event_) event_();
    return MemoryChunkSource::NextChunk(kind);
  }

 private:
  size_t at_;
  std::function<void()> event_;
  size_t served_ = 0;
};

class RestoreTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scratch.aclRefusal().empty()) GTEST_SKIP() << scratch.aclRefusal();
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    filetest::WriteFile(outside + "/keep", "outside");
  }

  // Restores `name` into the target through "RSTR"; the directory's stored error is the result.
  Common::Error Restore(const std::u16string& name, const std::vector<test::Chunk>& chunks,
                        BackupCallback* callback = nullptr, uint32_t flags = 0) {
    test::MemoryChunkSource source(chunks);
    return Restore(name, source, callback, flags);
  }
  Common::Error Restore(const std::u16string& name, RestoreChunkSource& source, BackupCallback* callback = nullptr,
                        uint32_t flags = 0) {
    posix_dir directory(target);
    test::RestoreRequest request;
    request.context = {&source, callback, flags};
    request.name = name.c_str();
    directory.IOCTL(&request);
    return directory.TakeError();
  }
  Common::Error Restore(const std::string& name, const std::vector<test::Chunk>& chunks,
                        BackupCallback* callback = nullptr, uint32_t flags = 0) {
    return Restore(filetest::U16(name), chunks, callback, flags);
  }
  Common::Error Restore(const std::string& name, RestoreChunkSource& source, BackupCallback* callback = nullptr) {
    return Restore(filetest::U16(name), source, callback);
  }

  std::string Path(const std::string& name) const { return target + "/" + name; }
  // The staging directory an item is being built in; empty when there is none.
  std::string Staging() const {
    for (const std::string& name : Listing(target)) {
      if (name.rfind(".rstr-", 0) == 0) return Path(name);
    }
    return "";
  }
  // `name` in the staging directory; empty when there is none.
  std::string Staged(const std::string& name) const {
    const std::string staging = Staging();
    return staging.empty() ? staging : staging + "/" + name;
  }
  Entry At(const std::string& name) const { return Inspect(Path(name)); }
  // The extended attributes a new file of `mode` has in the target from the file system alone, as
  // Entry::xattrs lists them: the access ACL that a default ACL of the target leaves (the suites' default-ACL
  // run, support/process.h), whatever mode the file was made with; empty where the target gives none.
  std::string XattrsOfANewFile(mode_t mode) const {
    const std::string probe = Path("new-file-probe");
    filetest::WriteFile(probe, "");
    chmod(probe.c_str(), mode);
    const std::string xattrs = Inspect(probe).xattrs;
    unlink(probe.c_str());
    return xattrs;
  }

  test::ScratchDir scratch;
  std::string target = scratch.file("target");
  std::string outside = scratch.file("outside");
};

// While it lives, regular files are restored as on a file system without unnamed files (in the staging
// directory) and, with `beside`, as on one that cannot hold the staging mark either (under a temporary
// name beside the item).
class FilesBuiltAside {
 public:
  explicit FilesBuiltAside(bool beside = false) {
    RestoreWithoutUnnamedFilesForTest = true;
    RestoreWithoutStagingMarkForTest = beside;
  }
  ~FilesBuiltAside() {
    RestoreWithoutUnnamedFilesForTest = false;
    RestoreWithoutStagingMarkForTest = false;
  }
  FilesBuiltAside(const FilesBuiltAside&) = delete;
  FilesBuiltAside& operator=(const FilesBuiltAside&) = delete;
};

// A stream: chunks in the order given.
inline std::vector<test::Chunk> Stream(std::initializer_list<std::pair<int32_t, std::string>> chunks) {
  std::vector<test::Chunk> stream;
  for (const auto& [kind, content] : chunks) stream.push_back({kind, content, {}});
  return stream;
}

}  // namespace restoretest
