// Restore streams and targets prepared by someone else: names that leave the directory, links planted
// where the entry is to go, data private while it is written (in each way a file is built), lengths beyond
// what the format holds, and a restore without the right to set owners.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/file/file_test_support.h"
#include "core/file/unix/posix_backup.h"
#include "core/file/unix/posixsp.h"
#include "core/file/unix/restore_fixture.h"
#include "support/process.h"
#include "tests/host/backup_host.h"

namespace {

using filetest::ReadFile;
using filetest::U16;
using filetest::WriteFile;

std::string Le32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
std::string Le64(uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }
std::string Le16(uint16_t value) { return std::string(reinterpret_cast<const char*>(&value), 2); }

std::string UnixRecord(uint32_t size, uint32_t kind, uint32_t mode, uint32_t owner = 0xFFFFFFFF) {
  return Le32(size) + Le32(kind) + Le32(owner) + Le32(owner) + Le32(mode);
}

mode_t ModeOf(const std::string& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

class HostileRestore : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scratch.refusal().empty()) GTEST_SKIP() << scratch.refusal();
    mkdir(target.c_str(), 0755);
    mkdir(outside.c_str(), 0755);
  }
  Common::Error Run(const std::u16string& name, test::MemoryChunkSource& source, BackupCallback* callback = nullptr) {
    posix_dir dir(target);
    RestoreContext context{&source, callback, 0};
    return PosixRestoreFile(&dir, dir.GetFullPath(), name.c_str(), context);
  }
  static test::MemoryChunkSource FileStream(const std::string& data, uint32_t mode = S_IFREG | 0644) {
    test::MemoryChunkSource source;
    source.Add(4, data);
    source.Add(6, UnixRecord(20, 0, mode));
    return source;
  }

  test::ScratchDir scratch;
  std::string target = scratch.file("target");
  std::string outside = scratch.file("outside");
};

TEST_F(HostileRestore, NamesThatLeaveTheDirectoryAreRefused) {
  const std::string escape = "../outside/x";
  const std::string absolute = outside + "/y";
  const std::u16string names[] = {U16(escape), U16(absolute), u"a/b", u".", u"..", u""};
  for (const std::u16string& name : names) {
    test::MemoryChunkSource source = FileStream("secret");
    Common::Error error = Run(name, source);
    EXPECT_EQ(error.GetCode(), 0x4001Au) << filetest::U8(name.c_str());
    EXPECT_EQ(error.GetReason().GetCode(), 0x4000Au) << filetest::U8(name.c_str());
  }
  EXPECT_EQ(test::RunCommand("find " + test::ShellQuote(scratch.path()) + " -mindepth 2 | wc -l").output, "0\n");
}

TEST_F(HostileRestore, PlantedLinksAreNeverFollowed) {
  WriteFile(outside + "/victim", "original");
  chmod((outside + "/victim").c_str(), 0600);
  ASSERT_EQ(symlink((outside + "/victim").c_str(), (target + "/f").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (target + "/d").c_str()), 0);
  ASSERT_EQ(symlink((outside + "/victim").c_str(), (target + "/p").c_str()), 0);

  // A file replaces the link; the link's target keeps its data and mode.
  test::MemoryChunkSource file = FileStream("restored", S_IFREG | 0666);
  ASSERT_EQ(Run(u"f", file).GetCode(), 0u);
  EXPECT_TRUE(S_ISREG(ModeOf(target + "/f")));
  EXPECT_EQ(ReadFile(target + "/f"), "restored");
  EXPECT_EQ(ReadFile(outside + "/victim"), "original");
  EXPECT_EQ(ModeOf(outside + "/victim") & 07777, 0600u);

  // A directory is not "reused" through a link to one; its target's mode stays.
  test::MemoryChunkSource directory;
  directory.Add(1, Le32(0x10));
  directory.Add(6, UnixRecord(20, 128, S_IFDIR | 0777));
  EXPECT_EQ(Run(u"d", directory).GetCode(), 0x4001Au);
  EXPECT_EQ(ModeOf(outside) & 07777, 0755u);
  EXPECT_TRUE(S_ISLNK(ModeOf(target + "/d")));

  // A node of that name fails on the existing link, which stays; nothing is chmod'ed through it.
  test::MemoryChunkSource fifo;
  fifo.Add(6, UnixRecord(20, 3, S_IFIFO | 0666));
  EXPECT_EQ(Run(u"p", fifo).GetCode(), 0x4001Au);
  EXPECT_TRUE(S_ISLNK(ModeOf(target + "/p")));
  EXPECT_EQ(ModeOf(outside + "/victim") & 07777, 0600u);
}

// Looks, while the file's data is being written, at what the target directory holds and at the file the
// restore has open beneath it.
class ModeWatcher : public test::RecordingCallback {
 public:
  explicit ModeWatcher(std::string directory)
      : directory_(std::move(directory)), realDirectory_(restoretest::RealPath(directory_)) {
  }
  void ReportProgress(uint64_t bytes) override {
    views.push_back(Look(directory_, "") + "open " + OpenFileMode() + ";");
    RecordingCallback::ReportProgress(bytes);
  }
  std::vector<std::string> views;

 private:
  // Each entry with its mode; a temporary name or the staging directory shows as "(aside)", with what it
  // holds.
  static std::string Look(const std::string& directory, const std::string& shown) {
    std::string seen;
    if (DIR* stream = opendir(directory.c_str())) {
      while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = directory + "/" + name;
        const std::string label = shown + (name.rfind(".rstr-", 0) == 0 ? std::string("(aside)") : name);
        seen += label + " " + Octal(ModeOf(path) & 07777) + ";";
        if (S_ISDIR(ModeOf(path))) seen += Look(path, label + "/");
      }
      closedir(stream);
    }
    return seen;
  }
  // The mode of the regular file this process has open for writing beneath the directory (named or not),
  // through its descriptor; "none" without one, "several" with more.
  std::string OpenFileMode() const {
    std::string mode = "none";
    DIR* descriptors = opendir("/proc/self/fd");
    if (!descriptors) return mode;
    while (const dirent* entry = readdir(descriptors)) {
      const std::string link = "/proc/self/fd/" + std::string(entry->d_name);
      char text[PATH_MAX];
      const ssize_t length = readlink(link.c_str(), text, sizeof text - 1);
      struct stat status;
      if (length <= 0 || stat(link.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
      const int flags = fcntl(std::atoi(entry->d_name), F_GETFL);
      if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) continue;
      if (std::string(text, static_cast<size_t>(length)).rfind(realDirectory_ + "/", 0) != 0) continue;
      mode = mode == "none" ? Octal(status.st_mode & 07777) : "several";
    }
    closedir(descriptors);
    return mode;
  }
  static std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%o", mode);
    return text;
  }
  std::string directory_;
  std::string realDirectory_;
};

// Nobody but the restoring user can read the data before the recorded mode is applied: the file is made
// owner-only and, until it is complete, has no name (unnamed), or one only in the staging directory, which
// is owner-only itself (01700), or a temporary name beside the item; the name holds nothing until then.
// Where the file system makes no unnamed file, one asked for so is built in the staging directory.
TEST_F(HostileRestore, DataIsPrivateUntilTheModeIsApplied) {
  const bool unnamed = restoretest::MakesUnnamedFiles(target);
  const char* const inStaging = "(aside) 1700;(aside)/f 600;open 600;";
  const struct {
    restoretest::FileForm form;
    const char* seen;  // in the target, then the open file
  } forms[] = {
      {restoretest::FileForm::kUnnamed, unnamed ? "open 600;" : inStaging},
      {restoretest::FileForm::kInStaging, inStaging},
      {restoretest::FileForm::kBeside, "(aside) 600;open 600;"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(restoretest::NameOf(form.form));
    const restoretest::FileFormForTest building(form.form);
    unlink((target + "/f").c_str());
    ModeWatcher watcher(target);
    test::MemoryChunkSource source = FileStream("public later", S_IFREG | 0644);
    ASSERT_EQ(Run(u"f", source, &watcher).GetCode(), 0u);
    ASSERT_FALSE(watcher.views.empty());
    for (const std::string& view : watcher.views) EXPECT_EQ(view, form.seen);
    EXPECT_EQ(ModeOf(target + "/f") & 07777, 0644u);
  }
}

TEST_F(HostileRestore, LengthsBeyondTheFormatAreRefusedBeforeAllocating) {
  const struct {
    const char* name;
    int kind;
    std::string chunk;
    uint32_t code;
  } cases[] = {
      {"huge-record", 6, UnixRecord(0xFFFFFFFF, 0, 0644), 0x4000D},
      {"short-device", 6, UnixRecord(24, 1, 0600) + Le32(1), 0x4000D},
      {"unterminated-link", 6, UnixRecord(26, 5, 0777) + Le16(2) + std::string("a\0b\0", 4), 0x4000D},
      {"record-longer-than-chunk", 6, UnixRecord(1000, 0, 0644), 0x40002},
      {"huge-xattr-value", 7, Le16(7) + Le64(1ull << 40) + std::string("user.a\0", 7), 0x4000D},
      {"empty-xattr-name", 7, Le16(0) + Le64(1) + "x", 0x4000D},
      {"long-xattr-name", 7, Le16(300) + Le64(0) + std::string(300, 'u'), 0x4000D},
  };
  for (const auto& c : cases) {
    test::MemoryChunkSource source;
    source.Add(4, "abc");
    source.Add(c.kind, c.chunk);
    Common::Error error = Run(U16(c.name), source);
    EXPECT_EQ(error.GetCode(), 0x4001Au) << c.name;
    EXPECT_EQ(error.GetReason().GetCode(), c.code) << c.name;
  }
}

// Swaps the target directory for a link to another one after the first chunk, as someone who can write to
// the target's parent might while the restore runs.
class SwappingSource : public test::MemoryChunkSource {
 public:
  SwappingSource(std::string target, std::string elsewhere) : target_(std::move(target)), elsewhere_(std::move(elsewhere)) {}
  i_file* NextChunk(uint8_t* kind) override {
    if (served_++ == 1) {
      EXPECT_EQ(rename(target_.c_str(), (target_ + ".moved").c_str()), 0);
      EXPECT_EQ(symlink(elsewhere_.c_str(), target_.c_str()), 0);
    }
    return MemoryChunkSource::NextChunk(kind);
  }

 private:
  std::string target_;
  std::string elsewhere_;
  int served_ = 0;
};

TEST_F(HostileRestore, FailedItemIsRemovedWhereItWasMade) {
  WriteFile(outside + "/f", "precious");
  SwappingSource source(target, outside);
  source.Add(4, "partial");
  source.Add(6, UnixRecord(20, 1, S_IFCHR | 0600));  // a device without its numbers: the restore fails
  Common::Error error = Run(u"f", source);
  EXPECT_EQ(error.GetReason().GetCode(), 0x4000Du);
  EXPECT_EQ(ReadFile(outside + "/f"), "precious");
  EXPECT_EQ(test::RunCommand("ls -A " + test::ShellQuote(target + ".moved")).output, "")
      << "the partly restored file stays behind";
}

TEST_F(HostileRestore, SetUserIdModeIsRestoredAsRecorded) {
  test::MemoryChunkSource source = FileStream("program", S_IFREG | 04755);
  ASSERT_TRUE(restoretest::PrivilegedRestoreSucceeded(Run(u"f", source), target));
  EXPECT_EQ(ModeOf(target + "/f") & 07777, restoretest::ModeGivenIn(target, 04755));
}

// Without the right to give files away, the owner cannot be set: the restored data stays, and the failure
// is the result (no callback) or the callback's question.
TEST_F(HostileRestore, OwnerThatCannotBeSetKeepsTheData) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  // The scratch area is private to us; the other user needs a directory it can reach.
  const test::ScratchDir reachable(test::Reach::kOtherUsers);
  if (!reachable.refusal().empty()) GTEST_SKIP() << reachable.refusal();
  const std::string& target = reachable.path();
  ASSERT_FALSE(target.empty());
  chmod(target.c_str(), 0777);
  const test::ChildOutcome outcome = test::RunInChildForStatus(
      [&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 10;
        test::MemoryChunkSource plain;
        plain.Add(4, "data");
        plain.Add(6, UnixRecord(20, 0, S_IFREG | 0644, 0));
        test::MemoryChunkSource asked(plain.chunks);
        posix_dir dir(target);
        RestoreContext context{&plain, nullptr, 0};
        Common::Error error = PosixRestoreFile(&dir, dir.GetFullPath(), u"plain", context);
        if (error.GetCode() != 0x4001A || error.GetReason().GetCode() != 0x40014) return 11;
        test::RecordingCallback callback;
        RestoreContext askedContext{&asked, &callback, 0};
        if (PosixRestoreFile(&dir, dir.GetFullPath(), u"asked", askedContext).GetCode() != 0) return 12;
        if (callback.questions.size() != 1 || callback.questions[0].first.GetCode() != 0x40023) return 13;
        return 0;
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
  EXPECT_EQ(ReadFile(target + "/plain"), "data");
  EXPECT_EQ(ReadFile(target + "/asked"), "data");
}

}  // namespace
