// Someone else who can write the target directory, acting while the restore runs: swapping what the
// restore made for objects of their own, planting entries under the name, moving the directory away; and a
// restore that may not give files away. The restore acts only on what it made, and what the other user
// owns stays exactly as it was, checked from outside with lstat.
#include <dirent.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "core/file/backup.h"
#include "core/file/unix/posix_backup.h"
#include "core/file/unix/restore_fixture.h"
#include "core/file/unix/restore_supervisor.h"

namespace {

using namespace restoretest;

constexpr uid_t kOther = kOtherUserId;

void SetTime(const std::string& path, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Runs `body` in a child process (test::RunInChildForStatus); its result is the child's exit status. A child
// still running after a minute is ended: a restore that hangs fails the test instead of stopping the run.
test::ChildOutcome InChild(const std::function<int()>& body) {
  return test::RunInChildForStatus(body, std::chrono::seconds(60));
}

// Runs `body` in a child process as uid/gid 65534; its result is the child's exit status.
test::ChildOutcome AsOtherUser(const std::function<int()>& body) {
  return InChild([&] { return setgid(kOther) != 0 || setuid(kOther) != 0 ? kUnsupported : body(); });
}

// In a child process: renameat2 with flags answers `refusal` from now on, as a file system (EINVAL) or a
// kernel (ENOSYS) without them would; every other call runs.
bool RefuseRenameFlags(int refusal) {
  return FilterCalls({{.nr = __NR_renameat2, .arg = 4, .mask = 0xFFFFFFFFu, .value = 0, .matching = false}},
                     SECCOMP_RET_ERRNO | static_cast<uint32_t>(refusal)) == 0;
}

// The owner a file system that gives new entries someone else's owner (a root-squashed share, a mount with
// uid=) gives them here.
constexpr uid_t kNewEntryOwner = 1234;

// In a child process, for the calling thread: what it makes is owned by kNewEntryOwner while its euid stays
// 0 (NewEntriesOwnedBy). False where the kernel does not allow this.
bool NewEntriesGetAnotherOwner() { return NewEntriesOwnedBy(kNewEntryOwner); }

// What a restore in a child process gave: 0 when it failed with 0x4001A for `reason`.
int FailedWith(const Common::Error& error, uint32_t reason) {
  return error.GetCode() == 0x4001A && error.GetReason().GetCode() == reason ? 0 : 102;
}

// A target another user can write, with a file and a directory of theirs beside it.
class RestoreRace : public RestoreTarget {
 protected:
  void SetUp() override {
    RestoreTarget::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for another user";
    realTarget_ = RealPath(target);
    ASSERT_FALSE(realTarget_.empty());
    PlantTheirs();
  }
  // Their file and directory as they were, and an empty target.
  void PlantTheirs() {
    test::RunCommand("rm -rf " + test::ShellQuote(theirs) + " " + test::ShellQuote(theirDir) + " " +
                     test::ShellQuote(theirFifo));
    EmptyTarget();
    filetest::WriteFile(theirs, "theirs");
    ASSERT_EQ(chown(theirs.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(theirs.c_str(), 0755), 0);
    SetTime(theirs, 1000000000);
    ASSERT_EQ(mkdir(theirDir.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirDir.c_str(), kOther, kOther), 0);
    SetTime(theirDir, 1000000000);
    ASSERT_EQ(mkfifo(theirFifo.c_str(), 0644), 0);
    ASSERT_EQ(chown(theirFifo.c_str(), kOther, kOther), 0);
    SetTime(theirFifo, 1000000000);
  }

  // In a child, as a host event that only root could cause: the item in the staging directory moves aside
  // and a hard link to their file takes its name there.
  void StagedItemBecomesTheirs() {
    const std::string staged = Staged("item");
    if (staged.empty() || rename(staged.c_str(), Path("moved").c_str()) != 0 || link(theirs.c_str(), staged.c_str()) != 0) {
      _exit(kEventFailed);
    }
  }
  // In a child, as a held call's event the other user can cause: the staging directory, found through
  // `listing` (see StagingThrough), moves aside and a hard link to their file takes its name.
  void StagingBecomesTheirs(int listing) {
    const std::string staging = StagingThrough(listing);
    if (staging.empty() || rename(staging.c_str(), Path("moved").c_str()) != 0 ||
        link(theirs.c_str(), staging.c_str()) != 0) {
      _exit(kEventFailed);
    }
  }
  // The staging directory, found through `listing`, a descriptor of the target opened before the held call:
  // a held call's event opens no descriptor, whose number the restore may just have closed (a thread checker
  // cannot see the kernel order the two and takes the reuse for a race). Empty when there is none.
  std::string StagingThrough(int listing) const {
    alignas(struct dirent64) char buffer[4096];
    if (lseek(listing, 0, SEEK_SET) != 0) return "";
    for (long got; (got = syscall(SYS_getdents64, listing, buffer, sizeof buffer)) > 0;) {
      for (long at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        if (std::strncmp(entry->d_name, ".rstr-", 6) == 0) return Path(entry->d_name);
        at += entry->d_reclen;
      }
    }
    return "";
  }

  // Where an object takes the place of what the restore has just made: the staging directory (which the
  // other user can reach), a node in it (only root can), or a link under its name.
  enum class Made { kStaging, kInStaging, kUnderName };
  // True when `path`, the path a creating call named, is where the restore makes what `made` says.
  bool IsWhereMade(const std::string& path, Made made) const {
    const std::string prefix = realTarget_ + "/";
    if (path.rfind(prefix, 0) != 0) return false;
    const std::string relative = path.substr(prefix.size());
    const size_t slash = relative.find('/');
    switch (made) {
      case Made::kStaging: return relative.rfind(".rstr-", 0) == 0 && slash == std::string::npos;
      case Made::kInStaging: return relative.rfind(".rstr-", 0) == 0 && relative.substr(slash + 1) == "item";
      case Made::kUnderName: return relative == "item";
    }
    return false;
  }
  // Something put in the place of what the restore has just made, before the restore opens it. Each object
  // differs from what was made in one respect.
  struct SwapAfterMade {
    const char* name;
    std::vector<test::Chunk> stream;
    int call;  // the *at call that makes it
    Made made;
    bool theirs;  // the object is the other user's (else root's)
    std::function<std::string(const std::string&)> put;  // under the path given; where the object now is
  };
  std::vector<SwapAfterMade> SwapsAfterMade() {
    const std::vector<test::Chunk> fifo = Stream({{6, UnixRecord(3, S_IFIFO | 04755, "", 0, 0)}, {5, Times(1)}});
    auto failed = [](int result) {
      if (result != 0) _exit(kEventFailed);
    };
    auto made = [failed](const std::function<int(const char*)>& make) {
      return [failed, make](const std::string& at) {
        failed(make(at.c_str()));
        return at;
      };
    };
    // A directory of root's as an earlier restore may have left it.
    auto rootDirectory = [failed](mode_t mode, bool withFile) {
      return [failed, mode, withFile](const std::string& at) {
        failed(mkdir(at.c_str(), mode));
        failed(chmod(at.c_str(), mode));
        if (withFile) filetest::WriteFile(at + "/inside", "root's");
        SetTime(at, 1000000000);
        return at;
      };
    };
    // Their object, renamed to the path given.
    auto renamed = [failed](const std::string& object) {
      return [failed, object](const std::string& at) {
        failed(rename(object.c_str(), at.c_str()));
        return at;
      };
    };
    return {
        {"fifo: hard link to their fifo", fifo, __NR_mknodat, Made::kInStaging, true,
         [&](const std::string& at) {
           if (link(theirFifo.c_str(), at.c_str()) != 0) _exit(kEventFailed);
           return theirFifo;
         }},
        {"fifo: their fifo", fifo, __NR_mknodat, Made::kInStaging, true, renamed(theirFifo)},
        {"fifo: a second name of a root fifo", fifo, __NR_mknodat, Made::kInStaging, false,
         [&](const std::string& at) {
           const std::string rootFifo = outside + "/rootfifo";
           failed(mkfifo(rootFifo.c_str(), 0600) || chmod(rootFifo.c_str(), 0600) || link(rootFifo.c_str(), at.c_str()));
           return rootFifo;
         }},
        {"fifo: their fifo of the mode made", fifo, __NR_mknodat, Made::kInStaging, true,
         made([](const char* at) { return mkfifo(at, 0600) || chmod(at, 0600) || lchown(at, kOther, kOther); })},
        {"fifo: a root fifo of another mode", fifo, __NR_mknodat, Made::kInStaging, false,
         made([](const char* at) { return mkfifo(at, 0644) || chmod(at, 0644); })},
        {"fifo: a root file", fifo, __NR_mknodat, Made::kInStaging, false,
         made([](const char* at) {
           filetest::WriteFile(at, "root's");
           return chmod(at, 0600);
         })},
        {"character device: a root one of other numbers",
         Stream({{6, UnixRecord(1, S_IFCHR | 0666, DeviceNumbers(1, 3), 0, 0)}}), __NR_mknodat, Made::kInStaging, false,
         made([](const char* at) { return mknod(at, S_IFCHR | 0600, makedev(1, 5)); })},
        {"block device: a root one of other numbers",
         Stream({{6, UnixRecord(2, S_IFBLK | 0666, DeviceNumbers(7, 200), 0, 0)}}), __NR_mknodat, Made::kInStaging,
         false, made([](const char* at) { return mknod(at, S_IFBLK | 0600, makedev(7, 201)); })},
        {"link: a root link to another target",
         Stream({{6, UnixRecord(5, S_IFLNK | 0777, LinkTarget(u"t"), 0, 0)}}), __NR_symlinkat, Made::kUnderName, false,
         made([](const char* at) { return symlink("/etc/shadow", at); })},
        {"staging directory: their directory", fifo, __NR_mkdirat, Made::kStaging, true, renamed(theirDir)},
        {"staging directory: their directory with the mark", fifo, __NR_mkdirat, Made::kStaging, true,
         [failed, renamed, this](const std::string& at) {
           failed(chmod(theirDir.c_str(), 01700));
           return renamed(theirDir)(at);
         }},
        {"staging directory: a root 01700 directory holding a file", fifo, __NR_mkdirat, Made::kStaging, false,
         rootDirectory(01700, true)},

    };
  }
  // Runs the swap in a child whose restoring thread `restorer` sets up (false: it cannot be here). The swap
  // comes right after the call that made the object, once it has succeeded (the supervisor makes it), and
  // before the restore's next step: the restore fails with 0x4000A, the object is left exactly as it was
  // and nothing else stands under the name.
  void ExpectSwapRefused(const SwapAfterMade& c, const std::function<bool()>& restorer) {
    SCOPED_TRACE(c.name);
    PlantTheirs();
    const test::ChildOutcome outcome = InChild([&] {
      bool swapped = false;
      std::string where;
      Entry before;
      const auto swap = [&](const HeldCall& call) {
        const std::string made = call.NamedPath();
        if (swapped || !IsWhereMade(made, c.made)) return;
        swapped = true;
        if (rename(made.c_str(), Path("moved").c_str()) != 0) _exit(kEventFailed);
        where = c.put(made);
        before = Inspect(where);
      };
      // The supervisor exists before `restorer` runs: the swap is made with its rights, not the restore's.
      const CallSupervisor supervisor({.calls = {{.nr = c.call}}, .nth = -1, .afterTheCall = true, .event = swap});
      if (!supervisor.holding()) return kUnsupported;
      if (!restorer()) return kCannotSetUp;
      const Common::Error error = Restore("item", c.stream);
      if (!supervisor.eventRan() || !swapped) return 103;
      if (Inspect(where) != before) return 104;
      if (At("item").exists && where != realTarget_ + "/item") return 105;
      return FailedWith(error, 0x4000A);
    });
    if (outcome.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
    if (outcome.status == kCannotSetUp) GTEST_SKIP() << "the restoring thread cannot be set up here";
    EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
  }

  std::string realTarget_;  // the target's path with no link in it, as /proc shows the restore's descriptors
  std::string theirs = outside + "/theirs";
  std::string theirDir = outside + "/theirdir";
  std::string theirFifo = outside + "/theirfifo";
};

// The items of the tests that swap what the restore builds in the staging directory between two chunks (it
// exists after the first), and the objects of the other user's put in its place: a node, and a regular file
// where the file system cannot make it without a name.
struct ItemBuiltAside {
  const char* name;
  std::vector<test::Chunk> stream;
  mode_t type;
};
const ItemBuiltAside kItemsBuiltAside[] = {
    {"fifo", Stream({{6, UnixRecord(3, S_IFIFO | 04755, "", 0, 0)}, {5, Times(kRestoredTime)}}), S_IFIFO},
    {"file", Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 04755, "", 0, 0)}, {5, Times(kRestoredTime)}}), S_IFREG},
};
struct TheirObject {
  const char* name;
  std::function<std::string(const std::string&)> put;  // puts the object under the path; where it now is
};
std::vector<TheirObject> TheirObjects(const std::string& theirs, const std::string& theirDir) {
  return {
      {"hard link to their file",
       [=](const std::string& at) {
         EXPECT_EQ(link(theirs.c_str(), at.c_str()), 0);
         return theirs;
       }},
      {"their directory",
       [=](const std::string& at) {
         EXPECT_EQ(rename(theirDir.c_str(), at.c_str()), 0);
         return at;
       }},
      {"link to their file",
       [=](const std::string& at) {
         EXPECT_EQ(symlink(theirs.c_str(), at.c_str()), 0);
         return theirs;
       }},
  };
}

// Between two chunks an object of the other user's takes the place of the staging directory the item is built
// in, or of the item in it. The staging directory they can rename (it is an entry of the target), but the
// restore holds it by its descriptor: its own item takes the name. Into the staging directory only root can
// reach: the finish and the placing touch neither their object nor the name, and the restore's own item,
// wherever it was moved, keeps no set-user-id bit. Either way their object stays as it was.
TEST_F(RestoreRace, StagingReplacedByAnotherUsersObject) {
  const struct {
    const char* name;
    std::function<std::string()> path;
    bool restored;  // the item still takes the name
  } points[] = {
      {"the staging directory", [&] { return Staging(); }, true},
      {"the item in it", [&] { return Staged("item"); }, false},
  };
  for (const auto& point : points) {
    for (const auto& item : kItemsBuiltAside) {
      for (const auto& swap : TheirObjects(theirs, theirDir)) {
        SCOPED_TRACE(std::string(point.name) + ", " + item.name + ", " + swap.name);
        const FileFormForTest form(FileForm::kInStaging);
        PlantTheirs();
        std::string other;
        Entry before;
        EventSource source(item.stream, 1, [&] {
          const std::string swapped = point.path();
          ASSERT_FALSE(swapped.empty());
          ASSERT_EQ(rename(swapped.c_str(), Path("moved").c_str()), 0);
          other = swap.put(swapped);
          before = Inspect(other);
        });
        const Common::Error error = Restore("item", source);
        ASSERT_FALSE(other.empty());
        EXPECT_EQ(Inspect(other), before);
        EXPECT_EQ(Inspect(theirs).uid, kOther);
        EXPECT_EQ(Inspect(theirs).mode, static_cast<mode_t>(S_IFREG | 0755));
        const Entry restored = At("item");
        const Entry moved = At("moved");
        if (point.restored) {
          EXPECT_TRUE(PrivilegedRestoreSucceeded(error, target)) << filetest::TextOf(error.GetReason());
          EXPECT_EQ(restored.mode & S_IFMT, item.type) << restored.Describe();
          EXPECT_EQ(restored.uid, 0u) << restored.Describe();
          // The staging directory, moved away by them, is left there empty.
          EXPECT_EQ(Listing(Path("moved")), std::vector<std::string>{});
        } else {
          EXPECT_EQ(error.GetCode(), 0x4001Au);
          EXPECT_EQ(error.GetReason().GetCode(), 0x40009u) << filetest::TextOf(error.GetReason());
          EXPECT_FALSE(restored.exists) << restored.Describe();
          EXPECT_EQ(moved.mode & S_IFMT, item.type) << moved.Describe();
          EXPECT_EQ(moved.mode & 06000, 0u) << moved.Describe();
        }
      }
    }
  }
}

// A file takes its name with one rename, which replaces what stood there and cannot be taken back, also
// where the file system cannot rename with flags: the staged item is checked before it, and one swapped
// (as only root could) leaves the old file in place and the restore's copy without its set-user-id bit.
TEST_F(RestoreRace, SwappedStagedFileNeverReplacesTheOldFile) {
  filetest::WriteFile(Path("item"), "ORIGINAL");
  const Entry original = At("item");
  const Entry theirsBefore = Inspect(theirs);
  const test::ChildOutcome outcome = InChild([&] {
    if (!RefuseRenameFlags(EINVAL)) return kUnsupported;
    const FileFormForTest form(FileForm::kInStaging);
    EventSource source(Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 04755, "", 0, 0)}}), 1,
                       [&] { StagedItemBecomesTheirs(); });
    return FailedWith(Restore("item", source), 0x40009);
  });
  if (outcome.status == kUnsupported) GTEST_SKIP() << "the kernel has no seccomp filters";
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
  EXPECT_EQ(At("item"), original);
  EXPECT_EQ(Inspect(theirs), theirsBefore);
  EXPECT_EQ(At("moved").content, "data");
  EXPECT_EQ(At("moved").mode, static_cast<mode_t>(S_IFREG | 0755));
}

// The staging directory is swapped for a hard link to their file right before the rename that places the
// item: the rename goes from the staging directory's descriptor, so the item takes the name all the same
// and their file is untouched. A file made without a name passes through the staging directory only to
// replace what stands under the name; one the file system cannot make so is built there.
TEST_F(RestoreRace, StagingDirectorySwappedRightBeforeTheRename) {
  const std::vector<test::Chunk> file = Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 04755, "", 0, 0)}});
  const struct {
    const char* name;
    bool original;  // a file stands under the name before the restore
    bool aside;     // the file is built in the staging directory
    int call;       // the rename that places the item
    std::vector<test::Chunk> stream;
    mode_t mode;
  } cases[] = {
      {"fifo", false, false, __NR_renameat2, Stream({{6, UnixRecord(3, S_IFIFO | 04755, "", 0, 0)}}),
       S_IFIFO | 04755},
      {"new file built aside", false, true, __NR_renameat, file, S_IFREG | 04755},
      {"file built aside over a file", true, true, __NR_renameat, file, S_IFREG | 04755},
      {"unnamed file over a file", true, false, __NR_renameat, file, S_IFREG | 04755},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlantTheirs();
    if (c.original) filetest::WriteFile(Path("item"), "ORIGINAL");
    const Entry theirsBefore = Inspect(theirs);
    const test::ChildOutcome outcome = InChild([&] {
      const FileFormForTest form(c.aside ? FileForm::kInStaging : FileForm::kUnnamed);
      const int listing = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const CallSupervisor supervisor(
          {.calls = {{.nr = c.call}}, .event = [&](const HeldCall&) { StagingBecomesTheirs(listing); }});
      if (!supervisor.holding()) return kUnsupported;
      if (!PrivilegedRestoreSucceeded(Restore("item", c.stream), target)) return 1;
      return supervisor.eventRan() ? 0 : 103;
    });
    if (outcome.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
    EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
    EXPECT_EQ(At("item").mode, ModeGivenIn(target, c.mode)) << At("item").Describe();
    if (S_ISREG(c.mode)) {
      EXPECT_EQ(At("item").content, "data");
    }
    const Entry theirsAfter = Inspect(theirs);
    EXPECT_EQ(theirsAfter.content, theirsBefore.content);
    EXPECT_EQ(theirsAfter.uid, theirsBefore.uid);
    EXPECT_EQ(theirsAfter.mode, theirsBefore.mode);
    EXPECT_EQ(theirsAfter.mtimeSeconds, theirsBefore.mtimeSeconds);
    EXPECT_EQ(Listing(Path("moved")), std::vector<std::string>{});
  }
}

// Something takes the place of the staging directory, of the node the restore has just made in it, or of
// the link it has just made under its name, before the restore opens it: differing in any one respect from
// what was made (kind, owner, one name, mode, device numbers, link target; for the staging directory,
// its emptiness), it is not taken for the restore's own and is left alone. (A directory renamed
// over the one just made is used as it stands: RestoreAdopt.)
TEST_F(RestoreRace, ItemSwappedRightAfterItIsMade) {
  for (const SwapAfterMade& c : SwapsAfterMade()) ExpectSwapRefused(c, [] { return true; });
}

// An empty root directory without the mark (a directory item another restore has just made, which that
// restore may yet give its stream's owner) renamed into the staging directory's place is not worked in: the
// restore removes it (it is empty and ours, which its mover could have done) and makes another staging
// directory, and its item takes its name.
TEST_F(RestoreRace, UnmarkedDirectoryInThePlaceOfTheStagingDirectoryIsNotWorkedIn) {
  const test::ChildOutcome outcome = InChild([&] {
    const int listing = open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const uint32_t directoryOpen = O_DIRECTORY | O_NOFOLLOW;
    std::string substitute;
    const CallSupervisor supervisor({.calls = {{.nr = __NR_openat, .arg = 2, .mask = directoryOpen, .value = directoryOpen}},
                                     .event = [&](const HeldCall&) {
                                       substitute = StagingThrough(listing);
                                       if (substitute.empty() || rename(substitute.c_str(), Path("moved").c_str()) != 0 ||
                                           mkdir(substitute.c_str(), 0700) != 0) {
                                         _exit(kEventFailed);
                                       }
                                     }});
    if (!supervisor.holding()) return kUnsupported;
    // Once the node is made, the substitute is gone: nothing was made in it.
    bool workedIn = true;
    EventSource source(Stream({{6, UnixRecord(3, S_IFIFO | 0640, "", 0, 0)}, {5, Times(kRestoredTime)}}), 1,
                       [&] { workedIn = !supervisor.eventRan() || Inspect(substitute).exists; });
    const Common::Error error = Restore("item", source);
    if (!supervisor.eventRan()) return 103;
    if (workedIn) return 104;
    return error.GetCode() == 0 ? 0 : 102;
  });
  if (outcome.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
  EXPECT_EQ(At("item").mode & S_IFMT, static_cast<mode_t>(S_IFIFO));
  // Only the restore's first staging directory, empty, where the other user moved it.
  EXPECT_EQ(Listing(target), (std::vector<std::string>{"item", "moved"})) << Tree(target);
  EXPECT_EQ(Listing(Path("moved")), std::vector<std::string>{});
}

// Where the file system gives new entries another owner, an item of that owner is the restore's own: it is
// made, held and placed as anywhere, the owner step fails as the callback answers, and no temporary or
// probe file stays behind.
TEST_F(RestoreRace, NewEntriesOfAnotherOwnerAreRestored) {
  const struct {
    const char* name;
    std::vector<test::Chunk> stream;
    mode_t mode;
  } kinds[] = {
      {"directory", Stream({{1, Le32(0x10)}, {6, UnixRecord(128, S_IFDIR | 0750, "", 0, 0)}}), S_IFDIR | 0750},
      {"fifo", Stream({{6, UnixRecord(3, S_IFIFO | 0640, "", 0, 0)}}), S_IFIFO | 0640},
      {"link", Stream({{6, UnixRecord(5, S_IFLNK | 0777, LinkTarget(u"t"), 0, 0)}}), S_IFLNK | 0777},
  };
  const uint32_t answers[] = {2, 0};
  std::vector<std::string> names;
  for (const auto& kind : kinds) {
    for (uint32_t answer : answers) names.push_back(kind.name + std::string("-") + std::to_string(answer));
  }
  // One bit per restore that did not end as its answer says.
  const test::ChildOutcome outcome = InChild([&] {
    if (!NewEntriesGetAnotherOwner()) return kUnsupported;
    int failures = 0;
    size_t at = 0;
    for (const auto& kind : kinds) {
      for (uint32_t answer : answers) {
        test::RecordingCallback callback;
        callback.answer = answer;
        const Common::Error error = Restore(names[at], kind.stream, &callback);
        const bool asAnswered = answer == 2 ? error.GetCode() == 0
                                            : error.GetCode() == 0x4001A && error.GetReason().GetCode() == 0x40014;
        if (!asAnswered || callback.questions.size() != 1) failures |= 1 << at;
        ++at;
      }
    }
    return failures;
  });
  if (outcome.status == kUnsupported) GTEST_SKIP() << "the fsuid cannot be changed here";
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
  size_t at = 0;
  for (const auto& kind : kinds) {
    for (size_t i = 0; i < sizeof answers / sizeof answers[0]; ++i) {
      SCOPED_TRACE(names[at]);
      const Entry entry = At(names[at++]);
      EXPECT_EQ(entry.uid, kNewEntryOwner) << entry.Describe();
      EXPECT_EQ(entry.mode, kind.mode) << entry.Describe();
      if (S_ISLNK(kind.mode)) {
        EXPECT_EQ(entry.link, "t");
      }
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Listing(target), names) << "a temporary or probe file stays behind";
}

// There, their object (owned by neither the restoring user nor the owner new entries get) is still refused.
TEST_F(RestoreRace, ItemSwappedWhereNewEntriesGetAnotherOwner) {
  for (const SwapAfterMade& c : SwapsAfterMade()) {
    if (c.theirs) ExpectSwapRefused(c, NewEntriesGetAnotherOwner);
  }
}

// A directory is made (or reused) in place; the other user moves it away and puts their own directory, or a
// link to it, under the name.
TEST_F(RestoreRace, DirectoryReplacedByAnotherUsers) {
  const struct {
    const char* name;
    bool existing;  // a directory of ours stands under the name before the restore
    bool asLink;
  } cases[] = {
      {"new, their directory", false, false},
      {"new, link to their directory", false, true},
      {"reused, their directory", true, false},
      {"reused, link to their directory", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlantTheirs();
    if (c.existing) {
      ASSERT_EQ(mkdir(Path("item").c_str(), 0700), 0);
    }
    Entry before;
    EventSource source(Stream({{1, Le32(0x10)}, {6, UnixRecord(128, S_IFDIR | 02777, "", 0, 0)}, {5, Times(1)}}), 1,
                       [&] {
                         ASSERT_EQ(rename(Path("item").c_str(), Path("moved").c_str()), 0);
                         const int put = c.asLink ? symlink(theirDir.c_str(), Path("item").c_str())
                                                  : rename(theirDir.c_str(), Path("item").c_str());
                         ASSERT_EQ(put, 0);
                         before = Inspect(c.asLink ? theirDir : Path("item"));
                       });
    const Common::Error error = Restore("item", source);
    EXPECT_EQ(error.GetCode(), 0x4001Au);
    EXPECT_EQ(error.GetReason().GetCode(), 0x40009u) << filetest::TextOf(error.GetReason());
    const Entry after = Inspect(c.asLink ? theirDir : Path("item"));
    EXPECT_EQ(after, before);
    EXPECT_EQ(after.uid, kOther);
    EXPECT_EQ(after.mode, static_cast<mode_t>(S_IFDIR | 0755));
  }
}

// Without the right to give files away the owner fails; the recorded mode is still applied, without the
// set-user-id and set-group-id bits, and the callback's answer decides the result as before.
TEST(RestoreWithoutPrivilege, ModeIsAppliedWhenTheOwnerCannotBeSet) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  const test::ScratchDir reachable(test::Reach::kOtherUsers);
  if (!reachable.refusal().empty()) GTEST_SKIP() << reachable.refusal();
  const std::string& target = reachable.path();
  ASSERT_FALSE(target.empty());
  ASSERT_EQ(chmod(target.c_str(), 0777), 0);
  const struct {
    const char* name;
    uint32_t kind;
    mode_t type;
  } kinds[] = {{"file", 0, S_IFREG}, {"fifo", 3, S_IFIFO}, {"directory", 128, S_IFDIR}};
  const mode_t modes[] = {0640, 0755, 04755, 02750};
  const uint32_t answers[] = {2, 0};
  struct Case {
    std::string name;
    uint32_t kind;
    mode_t type, mode;
    uint32_t answer;
  };
  std::vector<Case> cases;
  for (const auto& kind : kinds) {
    for (mode_t mode : modes) {
      for (uint32_t answer : answers) {
        char name[64];
        std::snprintf(name, sizeof name, "%s-%o-%u", kind.name, mode, answer);
        cases.push_back({name, kind.kind, kind.type, mode, answer});
      }
    }
  }
  const test::ChildOutcome outcome = AsOtherUser([&] {
    FILE* results = std::fopen((target + "/results").c_str(), "w");
    if (!results) return 1;
    for (const Case& c : cases) {
      std::vector<test::Chunk> stream;
      if (c.kind == 0) stream = Stream({{4, "data"}});
      if (c.kind == 128) stream = Stream({{1, Le32(0x10)}});
      stream.push_back({6, UnixRecord(c.kind, c.type | c.mode, "", 1234, 1234), {}});
      test::MemoryChunkSource source(stream);
      test::RecordingCallback callback;
      callback.answer = c.answer;
      posix_dir directory(target);
      RestoreContext context{&source, &callback, 0};
      const std::u16string name = filetest::U16(c.name);
      const Common::Error error = PosixRestoreFile(&directory, directory.GetFullPath(), name.c_str(), context);
      std::fprintf(results, "%s %x %x %zu\n", c.name.c_str(), error.GetCode(), error.GetReason().GetCode(),
                   callback.questions.size());
    }
    std::fclose(results);
    return 0;
  });
  ASSERT_TRUE(outcome.Clean()) << outcome.Describe();
  std::map<std::string, std::string> reported;
  {
    std::istringstream lines(filetest::ReadFile(target + "/results"));
    std::string line;
    while (std::getline(lines, line)) reported[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reported[c.name], c.answer == 2 ? "0 0 1" : "4001a 40014 1");
    const Entry entry = Inspect(target + "/" + c.name);
    ASSERT_TRUE(entry.exists);
    EXPECT_EQ(entry.mode, c.type | (c.mode & 01777)) << std::oct << entry.mode;
    EXPECT_EQ(entry.uid, kOther);
  }
}

// A file capability is cleared by the kernel when the owner changes: it is set once owner and mode are.
TEST_F(RestoreTarget, CapabilitySurvivesTheOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set owners and capabilities";
  std::string storedCapability;
  if (!TakesFileCapability(target, kCapability, storedCapability)) {
    GTEST_SKIP() << "the file system refuses security.capability";
  }
  ASSERT_FALSE(storedCapability.empty());
  // What the file system gives any new file here (an inherited ACL) comes between the two by name.
  const std::string newFileXattrs = XattrsOfANewFile(0755);
  const Common::Error error =
      Restore("item", Stream({{4, "program"},
                              {6, UnixRecord(0, S_IFREG | 0755, "", 1234, 1234)},
                              {7, XattrRecord(kCapabilityName, kCapability) + XattrRecord("user.a", "1")}}));
  ASSERT_TRUE(PrivilegedRestoreSucceeded(error, target)) << filetest::TextOf(error.GetReason());
  const Entry entry = At("item");
  EXPECT_EQ(entry.uid, 1234u);
  EXPECT_EQ(entry.mode, static_cast<mode_t>(S_IFREG | 0755));
  const std::string capability = OnFuse(target) ? "" : "security.capability=" + storedCapability + ";";
  EXPECT_EQ(entry.xattrs, capability + newFileXattrs + "user.a=1;");
}

// The common processor over the directory's own operations, as a platform without descriptors uses it.
class BaseRestore : public RestoreTarget {
 protected:
  Common::Error RunBase(const std::string& name, const std::vector<test::Chunk>& chunks) {
    posix_dir directory(target);
    test::MemoryChunkSource source(chunks);
    RestoreContext context{&source, nullptr, 0};
    const std::u16string wide = filetest::U16(name);
    RestoreHelpers::CommonRestoreChunkProcessor processor(&directory, wide.c_str());
    return processor.DoRestore(context);
  }
};

TEST_F(BaseRestore, DirectoryRecordOnlyOnADirectory) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> plant;
  } cases[] = {
      {"link to a directory", [&](const std::string& at) { symlink(outside.c_str(), at.c_str()); }},
      {"file", [&](const std::string& at) { filetest::WriteFile(at, "a file"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant(Path(c.name));
    const Entry before = At(c.name);
    const std::string outsideBefore = Tree(outside);
    const Common::Error error = RunBase(c.name, Stream({{1, Le32(0x10)}, {6, UnixRecord(128, S_IFDIR | 0777)}}));
    EXPECT_EQ(error.GetCode(), 0x40013u) << filetest::TextOf(error);
    EXPECT_EQ(At(c.name), before);
    EXPECT_EQ(Tree(outside), outsideBefore);
  }
}

TEST_F(BaseRestore, NodeWithoutARecordedModeGetsTheDefault) {
  const mode_t mask = CurrentUmask();
  ASSERT_EQ(RunBase("fifo", Stream({{6, UnixRecord(3, kNone)}})).GetCode(), 0u);
  EXPECT_EQ(At("fifo").mode, static_cast<mode_t>(S_IFIFO | (0644 & ~mask))) << std::oct << At("fifo").mode;
}

// A link or node takes only a free name: a file someone puts there before the link is made (it takes its
// name at once), or while the node is built aside, is kept.
TEST_F(RestoreTarget, EntryThatAppearsBeforeALinkOrNodeTakesTheNameIsKept) {
  const struct {
    const char* name;
    std::string record;
    size_t at;  // the chunk before which the file appears
  } cases[] = {
      {"link", UnixRecord(5, S_IFLNK | 0777, LinkTarget(u"t")), 0},
      {"fifo", UnixRecord(3, S_IFIFO | 0644), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EventSource source(Stream({{6, c.record}, {5, Times(kRestoredTime)}}), c.at,
                       [&] { filetest::WriteFile(Path(c.name), "appeared"); });
    const Common::Error error = Restore(c.name, source);
    EXPECT_EQ(error.GetCode(), 0x4001Au);
    EXPECT_EQ(error.GetReason().GetCode(), 0x40013u) << filetest::TextOf(error.GetReason());
    EXPECT_EQ(At(c.name).content, "appeared");
    EXPECT_TRUE(S_ISREG(At(c.name).mode));
    EXPECT_EQ(Staging(), "");
  }
}

// The target directory is moved away and a link to another directory put in its place; the failed link or
// FIFO is still removed where it was made, and nothing happens where the link leads.
TEST_F(RestoreTarget, FailedNodeIsRemovedWhereItWasMade) {
  const std::string moved = target + ".moved";
  const std::string records[] = {UnixRecord(5, S_IFLNK | 0777, LinkTarget(u"t")), UnixRecord(3, S_IFIFO | 0644)};
  for (const std::string& record : records) {
    const std::string outsideBefore = Tree(outside);
    EventSource source(Stream({{6, record}, {5, "abc"}}), 1, [&] {
      ASSERT_EQ(rename(target.c_str(), moved.c_str()), 0);
      ASSERT_EQ(symlink(outside.c_str(), target.c_str()), 0);
    });
    const Common::Error error = Restore("item", source);
    EXPECT_EQ(error.GetReason().GetCode(), 0x40002u) << filetest::TextOf(error.GetReason());
    EXPECT_EQ(Listing(moved), std::vector<std::string>{}) << "the temporary stays behind";
    EXPECT_EQ(Tree(outside), outsideBefore);
    ASSERT_EQ(unlink(target.c_str()), 0);
    ASSERT_EQ(rename(moved.c_str(), target.c_str()), 0);
  }
}

// A link or node made aside that the restore cannot then open (the process has no descriptor left) is not
// left behind, nor is its staging directory, also where new entries get another owner (the last: needs
// root).
TEST_F(RestoreTarget, ItemThatCannotBeHeldLeavesNoTemporary) {
  const std::string records[] = {UnixRecord(5, S_IFLNK | 0777, LinkTarget(u"t")), UnixRecord(3, S_IFIFO | 0644)};
  const std::function<bool()> restorers[] = {[] { return true; },
                                             [] { return geteuid() == 0 && NewEntriesGetAnotherOwner(); }};
  for (const auto& restorer : restorers) {
    for (const std::string& record : records) {
      const test::ChildOutcome outcome = InChild([&] {
        if (!restorer()) return kCannotSetUp;
        // The open that takes hold of a link or node is the only one with O_PATH that is not of a directory.
        const CallMatch pathOpens = {.nr = __NR_openat, .arg = 2, .mask = O_PATH | O_DIRECTORY, .value = O_PATH};
        if (FilterCalls({pathOpens}, SECCOMP_RET_ERRNO | EMFILE) != 0) return kUnsupported;
        return FailedWith(Restore("item", Stream({{6, record}, {5, Times(kRestoredTime)}})), 0x4000A);
      });
      if (outcome.status == kUnsupported) GTEST_SKIP() << "the kernel has no seccomp filters";
      if (outcome.status == kCannotSetUp) GTEST_SKIP() << "needs root to give new entries another owner";
      EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
      EXPECT_EQ(Staging(), "") << "the temporary stays behind";
      EXPECT_FALSE(At("item").exists);
    }
  }
}

// With nobody acting, every restore succeeds and leaves nothing but its item: no staging directory, no
// temporary, whatever the file system adds to a new entry (the default ACL of the acl: run). Each kind, and a
// file over a file, built every way a file can be.
TEST_F(RestoreTarget, RestoresWithNobodyActingAllSucceedAndLeaveOnlyTheirItems) {
  const std::vector<test::Chunk> kinds[] = {
      Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 0640)}, {5, Times(kRestoredTime)}}),
      Stream({{1, Le32(0x10)}, {6, UnixRecord(128, S_IFDIR | 0750)}, {5, Times(kRestoredTime)}}),
      Stream({{6, UnixRecord(5, S_IFLNK | 0777, LinkTarget(u"t"))}}),
      Stream({{6, UnixRecord(3, S_IFIFO | 0640)}, {5, Times(kRestoredTime)}}),
  };
  constexpr int kRestores = 2000;
  int failed = 0;
  std::string first;
  for (int at = 0; at < kRestores; ++at) {
    const size_t kind = static_cast<size_t>(at / 3) % (sizeof kinds / sizeof kinds[0]);
    // Files unnamed, in the staging directory, beside the item (nodes need the staging directory).
    const FileForm forms[] = {FileForm::kUnnamed, FileForm::kInStaging,
                              kind == 0 ? FileForm::kBeside : FileForm::kInStaging};
    const FileFormForTest form(forms[at % 3]);
    // Every fourth file goes over the one restored before it.
    const std::string name = "item" + std::to_string(kind == 0 && at % 4 == 0 && at > 0 ? at - 1 : at);
    const Common::Error error = Restore(name, kinds[kind]);
    if (error.GetCode() != 0 && failed++ == 0) first = name + ": " + filetest::TextOf(error.GetReason());
  }
  EXPECT_EQ(failed, 0) << "of " << kRestores << "; the first: " << first;
  for (const std::string& name : Listing(target)) EXPECT_EQ(name.rfind("item", 0), 0u) << name;
}

// Without the directory's path nothing can be restored beneath a descriptor; a stream without chunks still
// gives an empty file.
TEST_F(RestoreTarget, NoDirectoryPath) {
  posix_dir directory(target);
  test::MemoryChunkSource empty;
  RestoreContext context{&empty, nullptr, 0};
  EXPECT_EQ(PosixRestoreFile(&directory, nullptr, u"empty", context).GetCode(), 0u);
  EXPECT_EQ(At("empty").mode & S_IFMT, static_cast<mode_t>(S_IFREG));
  EXPECT_EQ(At("empty").content, "");
  test::MemoryChunkSource data(Stream({{4, "x"}}));
  RestoreContext dataContext{&data, nullptr, 0};
  const Common::Error error = PosixRestoreFile(&directory, nullptr, u"data", dataContext);
  EXPECT_EQ(error.GetCode(), 0x4001Au);
  EXPECT_EQ(error.GetReason().GetCode(), 0x40001u);
  EXPECT_FALSE(At("data").exists);
}

// Where the no-replace rename is refused (EINVAL: the file system; ENOSYS: the kernel), links and nodes
// still take a free name, never a taken one, and files still replace.
TEST_F(RestoreTarget, NoReplaceRenameUnavailable) {
  for (const int refusal : {EINVAL, ENOSYS}) {
    SCOPED_TRACE(refusal);
    const std::string suffix = std::to_string(refusal);
    filetest::WriteFile(Path("taken-" + suffix), "kept");
    filetest::WriteFile(Path("file-" + suffix), "old");
    const test::ChildOutcome outcome = InChild([&] {
      if (!RefuseRenameFlags(refusal)) return kUnsupported;
      int failures = 0;
      if (Restore("fifo-" + suffix, Stream({{6, UnixRecord(3, S_IFIFO | 0640)}})).GetCode() != 0) failures |= 1;
      if (Restore("link-" + suffix, Stream({{6, UnixRecord(5, S_IFLNK | 0777, LinkTarget(u"t"))}})).GetCode() != 0) {
        failures |= 2;
      }
      if (Restore("file-" + suffix, Stream({{4, "new"}})).GetCode() != 0) failures |= 4;
      if (Restore("taken-" + suffix, Stream({{6, UnixRecord(3, S_IFIFO | 0640)}})).GetReason().GetCode() != 0x40013) {
        failures |= 8;
      }
      return failures;
    });
    if (outcome.status == kUnsupported) GTEST_SKIP() << "the kernel has no seccomp filters";
    EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
    EXPECT_EQ(At("fifo-" + suffix).mode, static_cast<mode_t>(S_IFIFO | 0640));
    EXPECT_EQ(At("link-" + suffix).link, "t");
    EXPECT_EQ(At("file-" + suffix).content, "new");
    EXPECT_EQ(At("taken-" + suffix).content, "kept");
    EXPECT_EQ(Staging(), "");
  }
}

// Placing needs no removal: a file takes its name with one link or replaces the old one in one rename, and a
// directory is made under its name, so a kernel that refuses every unlink or rmdir changes nothing there.
// What placing does remove (the staging directory, the staging name of a node made a second name where
// renames take no flags) and cannot is a failure, never a success that leaves it; the item then keeps its
// name.
TEST_F(RestoreTarget, WhatPlacingCannotRemoveIsAFailure) {
  const struct {
    const char* name;
    uint32_t unlinkFlags;  // the unlinkat calls refused: plain or AT_REMOVEDIR
    bool renameFlags;      // renameat2 with flags is refused too
    std::vector<test::Chunk> stream;
    bool aside;       // a file is built in the staging directory
    uint32_t reason;  // 0: success
    mode_t type;
  } cases[] = {
      {"file, no unlink", 0, false, Stream({{4, "new"}}), false, 0, S_IFREG},
      {"file built aside, no unlink", 0, false, Stream({{4, "new"}}), true, 0, S_IFREG},
      {"fifo, no unlink", 0, false, Stream({{6, UnixRecord(3, S_IFIFO | 0640)}}), false, 0, S_IFIFO},
      {"file over a file, no rmdir", AT_REMOVEDIR, false, Stream({{4, "new"}}), false, 0x40008, S_IFREG},
      {"file built aside, no rmdir", AT_REMOVEDIR, false, Stream({{4, "new"}}), true, 0x40008, S_IFREG},
      {"directory, no rmdir", AT_REMOVEDIR, false, Stream({{1, Le32(0x10)}}), false, 0, S_IFDIR},
      {"fifo, no rmdir", AT_REMOVEDIR, false, Stream({{6, UnixRecord(3, S_IFIFO | 0640)}}), false, 0x40008, S_IFIFO},
      {"fifo, no unlink, no rename flags", 0, true, Stream({{6, UnixRecord(3, S_IFIFO | 0640)}}), false, 0x40008,
       S_IFIFO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyTarget();
    filetest::WriteFile(Path("item"), "old");
    if (S_ISDIR(c.type) || S_ISFIFO(c.type)) unlink(Path("item").c_str());
    const test::ChildOutcome outcome = InChild([&] {
      const FileFormForTest form(c.aside ? FileForm::kInStaging : FileForm::kUnnamed);
      if (c.renameFlags && !RefuseRenameFlags(EINVAL)) return kUnsupported;
      if (FilterCalls({{.nr = __NR_unlinkat, .arg = 2, .mask = 0xFFFFFFFFu, .value = c.unlinkFlags}},
                      SECCOMP_RET_ERRNO | EIO) != 0) {
        return kUnsupported;
      }
      const Common::Error error = Restore("item", c.stream);
      return c.reason == 0 ? static_cast<int>(error.GetCode() != 0) : FailedWith(error, c.reason);
    });
    if (outcome.status == kUnsupported) GTEST_SKIP() << "the kernel has no seccomp filters";
    EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
    EXPECT_EQ(At("item").mode & S_IFMT, c.type) << At("item").Describe();
    if (S_ISREG(c.type)) {
      EXPECT_EQ(At("item").content, "new");
    }
    if (c.reason == 0) {
      EXPECT_EQ(Listing(target), std::vector<std::string>{"item"}) << "a temporary stays behind";
    } else {
      // Left, but reported; nothing of the old entry in it.
      EXPECT_FALSE(Staging().empty());
      for (const std::string& name : Listing(Staging())) EXPECT_NE(Inspect(Staging() + "/" + name).content, "old");
    }
  }
}

// Where the owner new entries get must be probed (the staging directory's and a node's owner are checked;
// a link's, a directory's and an unnamed file's need not be) and the probe cannot be made (no descriptor
// left), the restore says so and leaves nothing behind: no probe file, no staging directory, no item. The
// probe is made without a name where it can be, else named; either fails here.
TEST_F(RestoreTarget, FailedOwnerProbeLeavesNothingBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give new entries another owner";
  const struct {
    std::vector<test::Chunk> stream;
    bool aside;    // a file is built in the staging directory
    bool unnamed;  // the probe could be made without a name
  } cases[] = {
      {Stream({{6, UnixRecord(3, S_IFIFO | 0640)}}), false, true},
      {Stream({{6, UnixRecord(3, S_IFIFO | 0640)}}), false, false},
      {Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 0640, "", 0, 0)}}), true, true},
  };
  for (const auto& c : cases) {
    const test::ChildOutcome outcome = InChild([&] {
      if (!NewEntriesGetAnotherOwner()) return kCannotSetUp;
      const FileFormForTest form(c.aside ? FileForm::kInStaging : FileForm::kUnnamed);
      // The probe is the only file opened write-only. Unnamed files refused as a file system without them
      // refuses them, the named probe runs out of descriptors.
      const CallMatch writeOnlyOpens = {.nr = __NR_openat, .arg = 2, .mask = O_ACCMODE, .value = O_WRONLY};
      const CallMatch unnamedOpens = {.nr = __NR_openat, .arg = 2, .mask = O_TMPFILE, .value = O_TMPFILE};
      if (!c.unnamed && FilterCalls({unnamedOpens}, SECCOMP_RET_ERRNO | EOPNOTSUPP) != 0) return kUnsupported;
      if (FilterCalls({writeOnlyOpens}, SECCOMP_RET_ERRNO | EMFILE) != 0) return kUnsupported;
      return FailedWith(Restore("item", c.stream), 0x4000A);
    });
    if (outcome.status == kUnsupported) GTEST_SKIP() << "the kernel has no seccomp filters";
    if (outcome.status == kCannotSetUp) GTEST_SKIP() << "the fsuid cannot be changed here";
    EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
    EXPECT_EQ(Listing(target), std::vector<std::string>{}) << "a temporary or probe file stays behind";
  }
}

// A node's mode and times are set through its /proc/self/fd link. Without /proc the restore reports an
// error that names it, instead of one that says the node does not exist; the node keeps its name, as with
// any mode that cannot be set.
TEST_F(RestoreTarget, NodeWithoutProc) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hide /proc";
  const test::ChildOutcome outcome = InChild([&] {
    const test::EmptyProc proc;
    if (!proc.mounted()) return kUnsupported;
    const Common::Error error = Restore("fifo", Stream({{6, UnixRecord(3, S_IFIFO | 0640)}}));
    if (error.GetCode() != 0x4001A) return 102;
    return filetest::FieldOf(error.GetReason(), "path2") == "/proc/self/fd" ? 0 : 103;
  });
  if (outcome.status == kUnsupported) GTEST_SKIP() << "no mount namespace here";
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
  EXPECT_EQ(Listing(target), std::vector<std::string>{"fifo"});
}

}  // namespace
