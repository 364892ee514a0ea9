#pragma once
// A restore into a real target directory through the directory's "RSTR" request, from a chunk stream built
// by hand, and what then stands under a name, read straight from the file system (lstat, readlink,
// getxattr), not through the library. A directory "outside" lies beside the target: nothing may ever change
// there. For the tests in which someone else acts: a target another user can write, that user's acts, and
// the seams that choose how a restore builds a regular file.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/file/file_test_support.h"
#include "core/file/unix/posix_backup.h"
#include "core/file/unix/restore_supervisor.h"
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

// lstat with what the file system holds now: a FUSE or network file system may otherwise answer from what its
// client cached a moment before (on bindfs, a link count from before a second name was made).
inline int LstatNow(const std::string& path, struct stat& status) {
  struct statx now;
  statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &now);
  return lstat(path.c_str(), &status);
}

inline Entry Inspect(const std::string& path) {
  Entry entry;
  struct stat status;
  if (LstatNow(path, status) != 0) return entry;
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

// A T that forked children share with the test process: zeroed, unmapped by the destructor. T is plain data.
template <typename T>
class SharedWithChildren {
 public:
  SharedWithChildren() {
    void* memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    value_ = memory == MAP_FAILED ? nullptr : static_cast<T*>(memory);
    if (value_) std::memset(static_cast<void*>(value_), 0, sizeof(T));
  }
  ~SharedWithChildren() {
    if (value_) munmap(value_, sizeof(T));
  }
  SharedWithChildren(const SharedWithChildren&) = delete;
  SharedWithChildren& operator=(const SharedWithChildren&) = delete;
  bool mapped() const { return value_ != nullptr; }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }

 private:
  T* value_ = nullptr;
};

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
    if (!scratch.refusal().empty()) GTEST_SKIP() << scratch.refusal();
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

  // How a restore in a child process ended (RestoreWhileHeld).
  struct HeldRestore {
    test::ChildOutcome child;  // its status: 0, or kUnsupported where the kernel cannot hold calls
    bool returned = false;     // the restore returned (the child was not ended before)
    uint32_t code = 0;
    uint32_t reason = 0;
  };
  // Restores `name` from `chunks` in a child process while `hold` holds the calls it picks (its event runs
  // in the child, on the supervisor's thread; its test failures are the child's).
  HeldRestore RestoreWhileHeld(Hold hold, const std::string& name, const std::vector<test::Chunk>& chunks) {
    struct Result {
      int returned;
      uint32_t code;
      uint32_t reason;
    };
    const SharedWithChildren<Result> result;
    HeldRestore restore;
    if (!result.mapped()) {
      ADD_FAILURE() << "no memory to share with the child";
      return restore;
    }
    restore.child = test::RunInChildForStatus(
        [&] {
          const CallSupervisor supervisor(std::move(hold));
          if (!supervisor.holding()) return kUnsupported;
          const Common::Error error = Restore(name, chunks);
          *result = {1, error.GetCode(), error.GetReason().GetCode()};
          return 0;
        },
        std::chrono::seconds(60));
    restore.returned = result->returned != 0;
    restore.code = result->code;
    restore.reason = result->reason;
    return restore;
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
  // Removes everything in the target.
  void EmptyTarget() { test::RunCommand("find " + test::ShellQuote(target) + " -mindepth 1 -delete"); }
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

// What a restore acting on an object could change about it, links not followed; a directory's content too.
struct Snapshot {
  Entry entry;
  dev_t device = 0;
  nlink_t links = 0;
  std::string inside;  // a directory's tree

  bool operator==(const Snapshot&) const = default;
  std::string Describe() const {
    return entry.Describe() + " device " + std::to_string(major(device)) + ":" + std::to_string(minor(device)) +
           " links " + std::to_string(links) + (inside.empty() ? "" : " inside {\n" + inside + "}");
  }
};
inline void PrintTo(const Snapshot& snapshot, std::ostream* out) { *out << snapshot.Describe(); }

inline Snapshot Take(const std::string& path) {
  Snapshot snapshot;
  snapshot.entry = Inspect(path);
  struct stat status;
  if (LstatNow(path, status) == 0) {
    snapshot.device = status.st_rdev;
    snapshot.links = status.st_nlink;
    if (S_ISDIR(status.st_mode)) snapshot.inside = Tree(path);
  }
  return snapshot;
}

// `path` with no link in it, as /proc shows descriptors opened beneath it; empty where it cannot be resolved.
inline std::string RealPath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  const std::string resolved = real ? real : "";
  std::free(real);
  return resolved;
}

// Whether the file system of `directory` makes files without a name there (O_TMPFILE).
inline bool MakesUnnamedFiles(const std::string& directory) {
  const int unnamed = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed < 0) return false;
  close(unnamed);
  return true;
}

// The process's umask, left as it was.
inline mode_t CurrentUmask() {
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

// The other user of the tests in which root restores into a directory that someone else can write.
constexpr uid_t kOtherUserId = 65534;

// In a child of its own, as uid and gid kOtherUserId without root's groups: true when `act` returned true.
// Any thread may call it (a supervisor's event too): the child has that one thread, and its ids are changed
// with raw calls, without libc's broadcast to the threads it does not have.
inline bool AsTheOtherUser(const std::function<bool()>& act) {
  const pid_t child = fork();
  if (child == 0) {
    const uid_t id = kOtherUserId;
    if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, id, id, id) != 0 ||
        syscall(SYS_setresuid, id, id, id) != 0) {
      _exit(2);
    }
    _exit(act() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
inline bool RenameAsTheOtherUser(const std::string& from, const std::string& to) {
  return AsTheOtherUser([&] { return rename(from.c_str(), to.c_str()) == 0; });
}

// For the calling thread of a root process (a child's): what it makes is owned by `owner` while its euid
// stays 0, as on a share that gives new entries another owner (root-squashed, a mount with uid=). The right
// to pass and write directories, which the kernel drops with the fsuid, is given back; the right to give
// files away is not, as on such a share. Threads started later inherit it. False where the kernel does not
// allow this.
inline bool NewEntriesOwnedBy(uid_t owner) {
  setfsuid(owner);
  if (setfsuid(static_cast<uid_t>(-1)) != static_cast<int>(owner)) return false;
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct capabilities[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, capabilities) != 0) return false;
  capabilities[0].effective |= 1u << CAP_DAC_OVERRIDE;
  return syscall(SYS_capset, &header, capabilities) == 0;
}

// Where a restore builds a regular file, through the seams of posix_backup.h: without a name (the library's
// way where the file system can), in a staging directory, or beside the item under a temporary name.
enum class FileForm { kUnnamed, kInStaging, kBeside };
inline const char* NameOf(FileForm form) {
  return form == FileForm::kUnnamed ? "unnamed" : form == FileForm::kInStaging ? "in the staging directory" : "beside";
}
// While it lives, restores in this process build regular files in `form`; then as the library does.
class FileFormForTest {
 public:
  explicit FileFormForTest(FileForm form) {
    RestoreWithoutUnnamedFilesForTest = form != FileForm::kUnnamed;
    RestoreWithoutStagingMarkForTest = form == FileForm::kBeside;
  }
  ~FileFormForTest() {
    RestoreWithoutUnnamedFilesForTest = false;
    RestoreWithoutStagingMarkForTest = false;
  }
  FileFormForTest(const FileFormForTest&) = delete;
  FileFormForTest& operator=(const FileFormForTest&) = delete;
};

// A target that root restores into and that uid kOtherUserId can write: mode 0777 without the sticky bit,
// so they may rename and remove root's entries there. It lies in a directory of its own that user can reach
// (the scratch area is private). Needs root: skips otherwise.
class SharedTarget : public RestoreTarget {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root and for another user";
    if (!shared_.refusal().empty()) GTEST_SKIP() << shared_.refusal();
    base_ = shared_.path();
    ASSERT_FALSE(base_.empty());
    target = base_ + "/target";
    outside = base_ + "/outside";
    RestoreTarget::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(chmod(target.c_str(), 0777), 0);
    realTarget_ = RealPath(target);
    ASSERT_FALSE(realTarget_.empty());
  }

  test::ScratchDir shared_{test::Reach::kOtherUsers};
  std::string base_;  // the directory that holds the target and "outside"; others may reach it
  std::string realTarget_;  // the target's path with no link in it, as /proc shows the restore's descriptors
};

// The file capability of `path` (security.capability), links not followed, as the file system keeps it;
// empty where it has none.
inline std::string FileCapabilityOf(const std::string& path) {
  char value[64];
  const ssize_t length = lgetxattr(path.c_str(), "security.capability", value, sizeof value);
  return length > 0 ? std::string(value, static_cast<size_t>(length)) : std::string();
}
// Whether the file system lets a new file in `directory` take the file capability `capability`; `stored`
// receives it as the file system then keeps it (empty where it keeps none).
inline bool TakesFileCapability(const std::string& directory, const std::string& capability, std::string& stored) {
  const std::string probe = directory + "/capability-probe";
  filetest::WriteFile(probe, "");
  const bool set = setxattr(probe.c_str(), "security.capability", capability.data(), capability.size(), 0) == 0;
  stored = FileCapabilityOf(probe);
  unlink(probe.c_str());
  return set;
}

// Whether `path` lies on a FUSE file system. There the server, not the kernel, decides which object an owner,
// mode or attribute change through a descriptor reaches, and a restore gives no set-id bit and no file
// capability: it applies the mode without the set-id bits and reports each as an owner it cannot set
// (0x40014; the callback decides, without one it is the result). Nor does it make a device node in a target
// that anyone but the restoring user may write (0x4000E).
inline bool OnFuse(const std::string& path) {
  struct statfs system;
  return statfs(path.c_str(), &system) == 0 && system.f_type == 0x65735546;
}
// The mode a restore into `directory` gives an item recorded with `mode`.
inline mode_t ModeGivenIn(const std::string& directory, mode_t mode) {
  return OnFuse(directory) ? mode & ~static_cast<mode_t>(06000) : mode;
}
// Whether `error` is what a restore into `directory` that records a set-id bit or a file capability returns
// where all else succeeds: no error, or on FUSE 0x4001A for the privilege not given (0x40014).
inline bool PrivilegedRestoreSucceeded(const Common::Error& error, const std::string& directory) {
  if (!OnFuse(directory)) return error.GetCode() == 0;
  return error.GetCode() == 0x4001A && error.GetReason().GetCode() == 0x40014;
}

// A stream: chunks in the order given.
inline std::vector<test::Chunk> Stream(std::initializer_list<std::pair<int32_t, std::string>> chunks) {
  std::vector<test::Chunk> stream;
  for (const auto& [kind, content] : chunks) stream.push_back({kind, content, {}});
  return stream;
}

constexpr int64_t kRestoredTime = 1500000000000;  // the modification time the streams record, in ms
// A file capability: revision 2, effective, permitted CAP_NET_BIND_SERVICE.
const std::string kCapability = Le32(0x02000001) + Le32(1u << 10) + Le32(0) + Le32(0) + Le32(0);
constexpr char kCapabilityName[] = "security.capability";
// A set-uid root program with a file capability.
const std::vector<test::Chunk> kPrivilegedFile = Stream({{4, "program"},
                                                         {6, UnixRecord(0, S_IFREG | 04755, "", 0, 0)},
                                                         {7, XattrRecord(kCapabilityName, kCapability)},
                                                         {5, Times(kRestoredTime)}});

}  // namespace restoretest
