// A restore over what already stands under the name: what it replaces and when, what it leaves untouched,
// the modes it gives, and mutated streams that must leave either the old entry or the restored one.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/file/backup.h"
#include "core/file/unix/restore_fixture.h"

namespace {

using namespace restoretest;

class RestoreOver : public RestoreTarget {
 protected:
  // "item": "ORIGINAL", mode 0640, a fixed modification time and, where the file system has them, an xattr.
  void PlantOriginal(const std::string& name = "item") {
    filetest::WriteFile(Path(name), "ORIGINAL");
    chmod(Path(name).c_str(), 0640);
    const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimes(Path(name).c_str(), times);
    setxattr(Path(name).c_str(), "user.kept", "old", 3, 0);
  }
  std::string OutsideNow() const { return Tree(outside); }
};

// Sets the umask for one test and puts the old one back.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }

 private:
  mode_t old_;
};

TEST_F(RestoreOver, CompleteFileReplacesTheOldOne) {
  const std::string newFileXattrs = XattrsOfANewFile(0604);
  PlantOriginal();
  const Common::Error error = Restore("item", Stream({{1, Le32(0)},
                                                      {4, "new"},
                                                      {5, Times(1500000000000)},
                                                      {6, UnixRecord(0, S_IFREG | 0604, "", getuid(), getgid())}}));
  ASSERT_EQ(error.GetCode(), 0u) << filetest::TextOf(error.GetReason());
  const Entry after = At("item");
  EXPECT_EQ(after.content, "new");
  EXPECT_EQ(after.mode, static_cast<mode_t>(S_IFREG | 0604));
  EXPECT_EQ(after.mtimeSeconds, 1500000000);
  EXPECT_EQ(after.xattrs, newFileXattrs);  // the old file's attributes went with it
  EXPECT_EQ(Listing(target), std::vector<std::string>{"item"});
  EXPECT_EQ(Tree(outside), "keep: " + Inspect(outside + "/keep").Describe() + "\n");
}

// Until its data is complete a restore leaves the name as it found it: the old file, or nothing, and no
// temporary beside it. A link or node never replaces what stands under its name, not even the FIFO an
// earlier restore of the same stream made there: that one is kept as it is.
TEST_F(RestoreOver, FailureBeforeTheEndLeavesTheNameAsItWas) {
  const std::string record = UnixRecord(0, S_IFREG | 0604, "", getuid(), getgid());
  const std::vector<test::Chunk> fifo = Stream({{6, UnixRecord(3, S_IFIFO | 0640)}, {5, Times(kRestoredTime)}});
  // What stands under the name before the restore.
  enum class standing { kNothing, kOriginal, kFirstRestore };  // "ORIGINAL"; what the stream restored before
  const struct {
    const char* name;
    standing before;
    std::vector<test::Chunk> stream;
    int cancelAfterChecks;
    uint32_t reason;
  } cases[] = {
      {"short times chunk", standing::kOriginal, Stream({{1, Le32(0)}, {4, "new"}, {5, "abc"}}), -1, 0x40002},
      {"canceled between chunks", standing::kOriginal,
       Stream({{1, Le32(0)}, {4, "new"}, {5, Times(1)}, {6, record}}), 2, 0x4000F},
      {"canceled in the data", standing::kOriginal, Stream({{4, std::string(40000, 'n')}, {6, record}}), 3, 0x4000F},
      {"cut xattr record", standing::kOriginal,
       Stream({{4, "new"}, {6, record}, {7, XattrRecord("user.a", "1").substr(0, 5)}}), -1, 0x40002},
      {"overlapping sparse blocks", standing::kOriginal,
       Stream({{2, StreamHeader(9, 12) + Le64(100) + "abcd" + StreamHeader(9, 12) + Le64(50) + "abcd"}}), -1,
       0x4000D},
      {"device without numbers after data", standing::kOriginal,
       Stream({{4, "new"}, {6, UnixRecord(1, S_IFCHR | 0600)}}), -1, 0x4000D},
      {"a link where a file stands", standing::kOriginal,
       Stream({{6, UnixRecord(5, S_IFLNK | 0777, LinkTarget(u"t"))}}), -1, 0x40013},
      {"a fifo where a file stands", standing::kOriginal, Stream({{6, UnixRecord(3, S_IFIFO | 0644)}}), -1, 0x40013},
      {"new file, short times chunk", standing::kNothing, Stream({{4, "new"}, {5, "abc"}}), -1, 0x40002},
      {"new link, short times chunk", standing::kNothing,
       Stream({{6, UnixRecord(5, S_IFLNK | 0777, LinkTarget(u"t"))}, {5, "abc"}}), -1, 0x40002},
      {"a fifo where the same stream restored one", standing::kFirstRestore, fifo, -1, 0x40013},
      {"new fifo, canceled", standing::kNothing, Stream({{6, UnixRecord(3, S_IFIFO | 0644)}, {5, Times(1)}}), 1,
       0x4000F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(Path("item").c_str());
    if (c.before == standing::kOriginal) PlantOriginal();
    if (c.before == standing::kFirstRestore) {
      const Common::Error first = Restore("item", c.stream);
      ASSERT_EQ(first.GetCode(), 0u) << filetest::TextOf(first.GetReason());
      ASSERT_TRUE(S_ISFIFO(At("item").mode)) << At("item").Describe();
    }
    const Entry before = At("item");
    const std::string outsideBefore = OutsideNow();
    test::RecordingCallback callback;
    callback.cancelAfterChecks = c.cancelAfterChecks;
    const Common::Error error = Restore("item", c.stream, c.cancelAfterChecks >= 0 ? &callback : nullptr);
    EXPECT_EQ(error.GetCode(), 0x4001Au);
    EXPECT_EQ(error.GetReason().GetCode(), c.reason) << filetest::TextOf(error.GetReason());
    const Entry after = At("item");
    EXPECT_EQ(after, before);
    EXPECT_EQ(Listing(target), c.before != standing::kNothing ? std::vector<std::string>{"item"}
                                                              : std::vector<std::string>{});
    EXPECT_EQ(OutsideNow(), outsideBefore);
  }
}

// A mode, owner or group of all ones is none: never applied, never handed on as an id.
TEST_F(RestoreOver, NoModeInTheRecordIsNotApplied) {
  const mode_t mask = CurrentUmask();
  const struct {
    const char* name;
    std::vector<test::Chunk> stream;
    mode_t expected;
    bool needsRoot;
  } cases[] = {
      {"file", Stream({{4, "x"}, {6, UnixRecord(0, kNone)}}), S_IFREG | (0644 & ~mask), false},
      {"directory", Stream({{1, Le32(0x10)}, {6, UnixRecord(128, kNone)}}), S_IFDIR | (0755 & ~mask), false},
      {"fifo", Stream({{6, UnixRecord(3, kNone)}}), S_IFIFO | (0644 & ~mask), false},
      {"device", Stream({{6, UnixRecord(1, kNone, DeviceNumbers(1, 3))}}), S_IFCHR | (0644 & ~mask), true},
      {"owner only", Stream({{4, "x"}, {6, UnixRecord(0, S_IFREG | 0640, "", getuid(), kNone)}}), S_IFREG | 0640,
       false},
  };
  for (const auto& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;
    const Common::Error error = Restore(c.name, c.stream);
    EXPECT_EQ(error.GetCode(), 0u) << c.name << " " << filetest::TextOf(error.GetReason());
    const Entry entry = At(c.name);
    EXPECT_EQ(entry.mode, c.expected) << c.name << std::oct << " mode " << entry.mode;
    EXPECT_EQ(entry.uid, getuid()) << c.name;
    EXPECT_EQ(entry.gid, getgid()) << c.name;
  }
  if (geteuid() == 0) {
    const dev_t device = [&] {
      struct stat status;
      return lstat(Path("device").c_str(), &status) == 0 ? status.st_rdev : 0;
    }();
    EXPECT_EQ(device, makedev(1, 3));
  }
}

// The directory's own operations see only ids: the one not recorded is the entry's current one.
class OwnerRecordingDir : public posix_dir {
 public:
  using posix_dir::posix_dir;
  void SetUnixOwner(const char16_t* name, uint32_t uid, uint32_t gid) override {
    calls.push_back({uid, gid});
    posix_dir::SetUnixOwner(name, uid, gid);
  }
  std::vector<std::pair<uint32_t, uint32_t>> calls;
};

TEST_F(RestoreOver, NoOwnerIsNeverPassedAsAnId) {
  const uint32_t uid = getuid();
  const uint32_t gid = getgid();
  const struct {
    uint32_t owner, group;
    std::vector<std::pair<uint32_t, uint32_t>> calls;
  } cases[] = {
      {kNone, kNone, {}},
      {kNone, gid, {{uid, gid}}},
      {uid, kNone, {{uid, gid}}},
      {uid, gid, {{uid, gid}}},
  };
  int index = 0;
  for (const auto& c : cases) {
    const std::u16string name = filetest::U16("f" + std::to_string(index++));
    OwnerRecordingDir directory(target);
    test::MemoryChunkSource source(Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 0640, "", c.owner, c.group)}}));
    RestoreContext context{&source, nullptr, 0};
    {
      RestoreHelpers::CommonRestoreChunkProcessor processor(&directory, name.c_str());
      EXPECT_EQ(processor.DoRestore(context).GetCode(), 0u) << index;
    }
    EXPECT_EQ(directory.calls, c.calls) << index;
    EXPECT_EQ(At(filetest::U8(name.c_str())).content, "data") << index;
  }
}

// Only a real directory is reused; whatever else stands under the name fails with 0x40013 and stays. Of
// the directories, only the staging mark (the sticky bit with nothing for group and others) is refused: a
// sticky directory that grants its group or others anything is reused like any other.
TEST_F(RestoreOver, DirectoryOnlyOnADirectory) {
  const std::string record = UnixRecord(128, S_IFDIR | 0777, "", 0, 0);
  struct Case {
    std::string name;
    std::function<void(const std::string&)> plant;
    std::vector<test::Chunk> stream;
    uint32_t reason;  // 0: success
    mode_t mode;      // afterwards, on success
  };
  std::vector<Case> cases = {
      {"link to a directory", [&](const std::string& p) { symlink(outside.c_str(), p.c_str()); },
       Stream({{1, Le32(0x10)}}), 0x40013, 0},
      {"link to a directory, record only", [&](const std::string& p) { symlink(outside.c_str(), p.c_str()); },
       Stream({{6, record}}), 0x40013, 0},
      {"regular file", [&](const std::string& p) { filetest::WriteFile(p, "a file"); },
       Stream({{1, Le32(0x10)}, {6, record}}), 0x40013, 0},
      {"fifo", [&](const std::string& p) { mkfifo(p.c_str(), 0600); }, Stream({{6, record}}), 0x40013, 0},
      {"dangling link", [&](const std::string& p) { symlink("nowhere", p.c_str()); }, Stream({{1, Le32(0x10)}}),
       0x40013, 0},
      {"directory", [&](const std::string& p) { mkdir(p.c_str(), 0711); }, Stream({{1, Le32(0x10)}}), 0,
       S_IFDIR | 0711},
      {"directory with a record", [&](const std::string& p) { mkdir(p.c_str(), 0711); },
       Stream({{1, Le32(0x10)}, {6, UnixRecord(128, S_IFDIR | 0750, "", getuid(), getgid())}}), 0, S_IFDIR | 0750},
  };
  // Sticky directories: the staging mark refused, every other reused and keeping its mode.
  for (const mode_t mode : {01700, 01777, 01770, 01707, 01710, 01701}) {
    char name[32];
    std::snprintf(name, sizeof name, "sticky directory %o", mode);
    const bool mark = mode == 01700;
    cases.push_back({name,
                     [mode](const std::string& p) {
                       mkdir(p.c_str(), 0700);
                       chmod(p.c_str(), mode);
                     },
                     Stream({{1, Le32(0x10)}}), mark ? 0x40013u : 0u, mark ? 0 : S_IFDIR | mode});
  }
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "d" + std::to_string(index++);
    c.plant(Path(name));
    if (S_ISDIR(At(name).mode)) filetest::WriteFile(Path(name) + "/child", "kept");
    const Entry before = At(name);
    const std::string outsideBefore = OutsideNow();
    test::RecordingCallback callback;  // answers 2 to an owner or mode that cannot be set
    const Common::Error error = Restore(name, c.stream, &callback);
    const Entry after = At(name);
    if (c.reason) {
      EXPECT_EQ(error.GetCode(), 0x4001Au);
      EXPECT_EQ(error.GetReason().GetCode(), c.reason) << filetest::TextOf(error.GetReason());
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(error.GetCode(), 0u) << filetest::TextOf(error.GetReason());
      EXPECT_EQ(after.mode, c.mode) << std::oct << after.mode;
      EXPECT_EQ(after.inode, before.inode);
      EXPECT_EQ(filetest::ReadFile(Path(name) + "/child"), "kept");
    }
    EXPECT_EQ(OutsideNow(), outsideBefore);
  }
}

// Without a Unix record (a peer that sends none) the item the restore made ends with the modes a plain
// create gives under the umask, though it was owner-only while the restore ran.
TEST_F(RestoreOver, NoRecordGivesTheDefaultModes) {
  ScopedUmask mask(027);
  const struct {
    const char* name;
    std::vector<test::Chunk> stream;
    mode_t mode;
  } cases[] = {
      {"file", Stream({{1, Le32(0)}, {4, "data"}, {5, Times(1500000000000)}}), S_IFREG | 0640},
      {"empty stream", {}, S_IFREG | 0640},
      {"windows stream", Stream({{2, StreamHeader(1, 4) + "data"}}), S_IFREG | 0640},
      {"directory", Stream({{1, Le32(0x10)}}), S_IFDIR | 0750},
  };
  for (const auto& c : cases) {
    const Common::Error error = Restore(c.name, c.stream);
    EXPECT_EQ(error.GetCode(), 0u) << c.name << " " << filetest::TextOf(error.GetReason());
    EXPECT_EQ(At(c.name).mode, c.mode) << c.name << std::oct << " mode " << At(c.name).mode;
  }
}

// Mutated streams over an existing file: afterwards the name holds the old file untouched, or a file that
// is what the same stream restores into an empty directory; never nothing, never a temporary beside it,
// never anything outside the target.
TEST_F(RestoreOver, MutatedStreamsLeaveTheOldFileOrTheRestoredOne) {
  const std::string fresh = scratch.file("fresh");
  ASSERT_EQ(mkdir(fresh.c_str(), 0755), 0);
  const std::vector<test::Chunk> base =
      Stream({{1, Le32(0)},
              {4, std::string(20000, 'r') + "restored"},
              {5, Times(1500000000123)},
              {6, UnixRecord(0, S_IFREG | 0604, "", getuid(), getgid())},
              {7, XattrRecord("user.new", "1")},
              {8, Le32(0x40)}});
  const std::vector<std::string> scratchListing = Listing(scratch.path());
  const std::string outsideBefore = OutsideNow();
  std::mt19937 random(20261229);
  auto below = [&](size_t n) { return n ? static_cast<size_t>(random() % n) : 0; };
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<test::Chunk> stream = base;
    for (size_t mutations = 1 + below(3); mutations; --mutations) {
      const size_t at = below(stream.size());
      switch (below(6)) {
        case 0:
          if (!stream.empty() && !stream[at].content.empty()) {
            stream[at].content[below(stream[at].content.size())] ^= static_cast<char>(1 + below(255));
          }
          break;
        case 1:
          if (!stream.empty()) stream[at].content.resize(below(stream[at].content.size() + 1));
          break;
        case 2:
          if (!stream.empty()) stream[at].kind = static_cast<int32_t>(below(12));
          break;
        case 3:
          if (!stream.empty()) stream.erase(stream.begin() + static_cast<long>(at));
          break;
        case 4:
          if (!stream.empty()) stream.insert(stream.begin() + static_cast<long>(at), stream[at]);
          break;
        default: {
          std::string bytes(below(40), '\0');
          for (char& byte : bytes) byte = static_cast<char>(random());
          stream.insert(stream.begin() + static_cast<long>(at), test::Chunk{static_cast<int32_t>(below(12)), bytes, {}});
        }
      }
    }
    const bool withCallback = below(4) == 0;
    const int cancelAfter = withCallback && below(2) ? static_cast<int>(below(10)) : -1;
    const uint32_t answer = static_cast<uint32_t>(below(2) ? 2 : below(2) * 3);

    unlink(Path("item").c_str());
    PlantOriginal();
    const Entry before = At("item");
    test::RecordingCallback callback;
    callback.cancelAfterChecks = cancelAfter;
    callback.answer = answer;
    const Common::Error error = Restore("item", stream, withCallback ? &callback : nullptr);

    test::RunCommand("rm -rf " + test::ShellQuote(fresh + "/item"));
    test::RecordingCallback freshCallback;
    freshCallback.cancelAfterChecks = cancelAfter;
    freshCallback.answer = answer;
    Common::Error freshError;
    {
      posix_dir directory(fresh);
      test::MemoryChunkSource source(stream);
      test::RestoreRequest request;
      request.context = {&source, withCallback ? &freshCallback : nullptr, 0};
      request.name = u"item";
      directory.IOCTL(&request);
      freshError = directory.TakeError();
    }

    const Entry after = At("item");
    ASSERT_TRUE(after.exists) << "the name lost its file";
    if (after != before) {
      Entry restored = Inspect(fresh + "/item");
      EXPECT_NE(after.inode, before.inode);
      restored.inode = after.inode;
      // Without a times chunk each restore leaves its own moment.
      restored.mtimeSeconds = after.mtimeSeconds;
      restored.mtimeNanoseconds = after.mtimeNanoseconds;
      EXPECT_EQ(after, restored) << "(expected: as in a fresh directory)";
      EXPECT_EQ(error.GetCode(), freshError.GetCode());
    } else {
      EXPECT_NE(error.GetCode(), 0u) << "a restore that succeeded left the old file";
    }
    ASSERT_EQ(Listing(target), std::vector<std::string>{"item"});
    ASSERT_LE(Listing(fresh).size(), 1u);
    ASSERT_EQ(Listing(scratch.path()), scratchListing);
    ASSERT_EQ(OutsideNow(), outsideBefore);
  }
}

}  // namespace
