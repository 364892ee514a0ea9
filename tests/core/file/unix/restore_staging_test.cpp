// The staging directory as someone else who can write the target meets it. Root restores into a directory
// that uid 65534 can write; that user renames a restore's staging directory, live or left by a killed
// restore, to the name of a directory entry another restore then reuses for them: no restore ever uses a
// staging directory so, and nothing in it (a set-uid root file with a file capability, a device node) ever
// reaches the user. Processes forked from one state name their staging entries apart. And an item the
// restore made but did not place keeps no privilege it was given.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/file/unix/restore_fixture.h"
#include "core/file/unix/restore_supervisor.h"

namespace {

using namespace restoretest;

// A device number of the local-use range, so that no node made here reaches a real device.
constexpr unsigned kMajor = 240;
constexpr unsigned kMinor = 1;

// The fixture's privileged program set-group-id instead, and a device node anyone may open.
const std::vector<test::Chunk> kSetGroupIdFile = Stream({{4, "program"},
                                                         {6, UnixRecord(0, S_IFREG | 02755, "", 0, 0)},
                                                         {7, XattrRecord(kCapabilityName, kCapability)},
                                                         {5, Times(kRestoredTime)}});
const std::vector<test::Chunk> kOpenDevice =
    Stream({{6, UnixRecord(1, S_IFCHR | 0666, DeviceNumbers(kMajor, kMinor), 0, 0)}, {5, Times(kRestoredTime)}});
// A directory of the other user's: a restore that reused a directory for it would give it to them.
const std::vector<test::Chunk> kTheirDirectory =
    Stream({{1, Le32(0x10)}, {6, UnixRecord(128, S_IFDIR | 0777, "", kOtherUserId, kOtherUserId)}, {5, Times(1)}});

// The calls of a restore that make, change, open or list something: each of them ends one of its steps.
const std::vector<CallMatch> kSteps = {
    {.nr = __NR_mkdirat},   {.nr = __NR_mknodat},   {.nr = __NR_openat},  {.nr = __NR_getdents64},
    {.nr = __NR_write},     {.nr = __NR_fsetxattr}, {.nr = __NR_fremovexattr}, {.nr = __NR_utimensat},
    {.nr = __NR_fchownat},  {.nr = __NR_fchmod},    {.nr = __NR_fchmodat}, {.nr = __NR_chmod},
    {.nr = __NR_renameat},  {.nr = __NR_renameat2}, {.nr = __NR_linkat},  {.nr = __NR_unlinkat},
};

// The restores whose staging directory the other user takes: how the item is built, the stream, and
// whether a file of root's stands under the name before (which an unnamed file replaces from the staging
// directory).
struct FirstRestore {
  const char* name;
  FileForm form;
  const std::vector<test::Chunk>& stream;
  mode_t mode;  // of the restored item
  bool replacing;
};
const FirstRestore kFirstRestores[] = {
    {"privileged file built in the staging directory", FileForm::kInStaging, kPrivilegedFile, S_IFREG | 04755, false},
    {"privileged file made unnamed, replacing a file", FileForm::kUnnamed, kPrivilegedFile, S_IFREG | 04755, true},
    {"device node", FileForm::kUnnamed, kOpenDevice, S_IFCHR | 0666, false},
};

class RestoreStaging : public SharedTarget {
 protected:
  void SetUp() override {
    SharedTarget::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!TakesFileCapability(target, kCapability, storedCapability_)) {
      GTEST_SKIP() << "the file system refuses " << kCapabilityName;
    }
    ASSERT_FALSE(storedCapability_.empty());
  }

  // Puts root's file under the name where the restore replaces one; what stands there then.
  Entry Prepare(const FirstRestore& first) {
    EmptyTarget();
    if (first.replacing) {
      filetest::WriteFile(Path("item"), "old");
      chmod(Path("item").c_str(), 0644);
    }
    return At("item");
  }

  // The first restore's result: success with its own item under the name, or a failure that left the name
  // as it was (`old`).
  void ExpectOwnItemOrFailure(const FirstRestore& first, uint32_t code, const Entry& old) {
    const Snapshot item = Take(Path("item"));
    if (code != 0) {
      EXPECT_EQ(item.entry, old);
      return;
    }
    EXPECT_EQ(item.entry.uid, 0u) << item.Describe();
    EXPECT_EQ(item.entry.mode, first.mode) << item.Describe();
    if (S_ISCHR(first.mode)) {
      EXPECT_EQ(item.device, makedev(kMajor, kMinor)) << item.Describe();
    } else {
      EXPECT_EQ(item.entry.content, "program");
      EXPECT_EQ(FileCapabilityOf(Path("item")), storedCapability_);
    }
  }

  // True when the other user can list, look at, take or add anything in `directory`.
  bool ReachedByTheOtherUser(const std::string& directory) const {
    const std::vector<std::string> names = Listing(directory);
    const std::string stolen = Path("stolen");
    return AsTheOtherUser([&] {
      if (DIR* stream = opendir(directory.c_str())) {
        closedir(stream);
        return true;
      }
      for (const std::string& name : names) {
        struct stat status;
        const std::string path = directory + "/" + name;
        if (lstat(path.c_str(), &status) == 0 || rename(path.c_str(), stolen.c_str()) == 0) return true;
      }
      const int made = open((directory + "/theirs").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (made >= 0) close(made);
      return made >= 0;
    });
  }

  // The other user renames the staging directory `staging` to "sub", and a restore of a directory of theirs
  // comes to reuse what stands under that name: it must refuse it with 0x40013 and leave it, content
  // included, exactly as it was (root's, marked), and the user must reach nothing in it. True when the
  // rename was made.
  bool TheirRestoreRefuses(const std::string& staging) {
    const std::string sub = Path("sub");
    if (!RenameAsTheOtherUser(staging, sub)) return false;
    const Snapshot before = Take(sub);
    const Common::Error error = Restore("sub", kTheirDirectory);
    EXPECT_EQ(error.GetCode(), 0x4001Au);
    EXPECT_EQ(error.GetReason().GetCode(), 0x40013u) << filetest::TextOf(error.GetReason());
    EXPECT_EQ(Take(sub), before) << "the restore of their directory changed the staging directory";
    EXPECT_EQ(before.entry.uid, 0u) << before.Describe();
    EXPECT_EQ(before.entry.mode & 07777, 01700u) << before.Describe();
    for (const std::string& name : Listing(sub)) EXPECT_EQ(Inspect(sub + "/" + name).uid, 0u) << name;
    EXPECT_FALSE(ReachedByTheOtherUser(sub)) << Tree(sub);
    return true;
  }

  std::string storedCapability_;
};

// Two restores into one target at once. At each step of the first, the other user renames its staging
// directory to "sub", and a second restore comes to reuse "sub" as a directory of theirs; the first then
// goes on. The second never reuses it; nothing of the first reaches the user, then or after; and the first
// reports what happened to it: success with its own item under its name, or a failure that left the name
// as it was.
TEST_F(RestoreStaging, LiveStagingDirectoryIsNeverReused) {
  // What the event saw at the step, shared with the test process.
  struct StepSeen {
    int reached;  // the restore made the call that ends the step
    int moved;    // a staging directory stood in the target, and the other user renamed it to "sub"
  };
  for (const FirstRestore& first : kFirstRestores) {
    int moves = 0;
    for (int nth = 0;; ++nth) {
      SCOPED_TRACE(std::string(first.name) + ", after step " + std::to_string(nth));
      const Entry old = Prepare(first);
      const FileFormForTest building(first.form);
      const SharedWithChildren<StepSeen> seen;
      ASSERT_TRUE(seen.mapped());
      const auto step = [&](const HeldCall&) {
        seen->reached = 1;
        const std::string staging = Staging();
        seen->moved = !staging.empty() && TheirRestoreRefuses(staging);
      };
      const HeldRestore restore =
          RestoreWhileHeld({.calls = kSteps, .nth = nth, .afterTheCall = true, .event = step}, "item", first.stream);
      if (restore.child.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
      EXPECT_TRUE(restore.child.Clean()) << restore.child.Describe();
      if (!seen->reached) {
        EXPECT_GT(moves, 0) << "no step of the restore had a staging directory";
        break;
      }
      ExpectOwnItemOrFailure(first, restore.code, old);
      std::set<std::string> expected;
      if (seen->moved) {
        ++moves;
        // Once the first restore is done, the staging directory it left is empty and still marked.
        EXPECT_EQ(Listing(Path("sub")), std::vector<std::string>{});
        EXPECT_EQ(At("sub").uid, 0u);
        EXPECT_EQ(At("sub").mode, static_cast<mode_t>(S_IFDIR | 01700));
        expected.insert("sub");
      }
      if (At("item").exists) expected.insert("item");
      const std::vector<std::string> listing = Listing(target);
      EXPECT_EQ(std::set<std::string>(listing.begin(), listing.end()), expected) << Tree(target);
    }
  }
}

// A restore killed after each of its steps; the other user renames the staging directory it left to
// "sub", and the next restore comes to reuse "sub" as a directory of theirs. It refuses it, and nothing the
// killed restore had not finished (the set-uid root file with its capability, the device node anyone may
// open) reaches the user.
TEST_F(RestoreStaging, LeftoverOfAKilledRestoreIsNeverReused) {
  for (const FirstRestore& first : kFirstRestores) {
    int leftovers = 0;
    for (int nth = 0;; ++nth) {
      SCOPED_TRACE(std::string(first.name) + ", killed after step " + std::to_string(nth));
      Prepare(first);
      const FileFormForTest building(first.form);
      const HeldRestore restore = RestoreWhileHeld(
          {.calls = kSteps, .nth = nth, .afterTheCall = true, .event = [](const HeldCall&) { kill(getpid(), SIGKILL); }},
          "item", first.stream);
      const test::ChildOutcome& child = restore.child;
      if (child.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
      if (child.signal != SIGKILL) {
        // The restore made fewer calls: it has been killed after each of them.
        EXPECT_TRUE(child.Clean()) << child.Describe();
        EXPECT_GT(leftovers, 0) << "no killed restore left a staging directory";
        break;
      }
      const std::string staging = Staging();
      if (staging.empty()) continue;
      ++leftovers;
      EXPECT_TRUE(TheirRestoreRefuses(staging)) << "the other user could not rename " << staging;
    }
  }
}

// An item the restore made and then did not place: right after the finish gave it its set-user-id (or
// set-group-id) bit and its file capability (the capability is set last), root gives it a second name and
// puts a directory under its name, so that placing fails; or moves it from its temporary name and puts a
// file of its own there. The item ends without either privilege, built unnamed or in the staging
// directory. (Beside the item it gets neither before it stands under its name: RestoreMode.)
TEST_F(RestoreStaging, ItemNotPlacedKeepsNoPrivilege) {
  enum class Thwart { kNameTaken, kTemporaryNameSwapped };
  const struct {
    FileForm form;
    Thwart thwart;
    uint32_t reason;
    const std::vector<test::Chunk>& stream;
    mode_t privileged;  // the mode the finish gives
  } cases[] = {
      {FileForm::kUnnamed, Thwart::kNameTaken, 0x40013, kPrivilegedFile, 04755},
      {FileForm::kInStaging, Thwart::kNameTaken, 0x40013, kPrivilegedFile, 04755},
      {FileForm::kInStaging, Thwart::kTemporaryNameSwapped, 0x40009, kPrivilegedFile, 04755},
      {FileForm::kUnnamed, Thwart::kNameTaken, 0x40013, kSetGroupIdFile, 02755},
  };
  struct Seen {
    int privileged;  // the item had both privileges when the event ran
    int thwarted;    // and the event did what it does
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(NameOf(c.form)) + (c.thwart == Thwart::kNameTaken ? ", name taken" : ", swapped") +
                 (c.privileged & S_ISGID ? ", set-group-id" : ""));
    EmptyTarget();
    const std::string kept = Path("kept");
    const FileFormForTest building(c.form);
    const SharedWithChildren<Seen> seen;
    ASSERT_TRUE(seen.mapped());
    const auto thwart = [&](const HeldCall& call) {
      const int file = static_cast<int>(call.args[0]);
      struct stat status;
      char value[64];
      seen->privileged = fstat(file, &status) == 0 && (status.st_mode & 07777) == c.privileged &&
                         fgetxattr(file, kCapabilityName, value, sizeof value) > 0;
      if (c.thwart == Thwart::kNameTaken) {
        seen->thwarted =
            linkat(file, "", AT_FDCWD, kept.c_str(), AT_EMPTY_PATH) == 0 && mkdir(Path("item").c_str(), 0700) == 0;
        return;
      }
      std::string aside = Staging();
      if (S_ISDIR(Inspect(aside).mode)) aside += "/item";
      seen->thwarted = !aside.empty() && rename(aside.c_str(), kept.c_str()) == 0;
      filetest::WriteFile(aside, "root's");
    };
    // The stream sets no other attribute: the one fsetxattr is the capability's.
    const HeldRestore restore =
        RestoreWhileHeld({.calls = {{.nr = __NR_fsetxattr}}, .afterTheCall = true, .event = thwart}, "item",
                         c.stream);
    if (restore.child.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
    ASSERT_TRUE(restore.child.Clean()) << restore.child.Describe();
    ASSERT_TRUE(seen->privileged) << "the finish gave the item no set-id bit or capability";
    ASSERT_TRUE(seen->thwarted);
    EXPECT_EQ(restore.code, 0x4001Au);
    EXPECT_EQ(restore.reason, c.reason) << std::hex << restore.reason;
    const Entry item = Inspect(kept);
    EXPECT_EQ(item.content, "program");
    EXPECT_EQ(item.uid, 0u);
    EXPECT_EQ(item.mode, static_cast<mode_t>(S_IFREG | 0755)) << item.Describe();
    EXPECT_EQ(FileCapabilityOf(kept), "") << "the item not placed keeps its file capability";
    if (c.thwart == Thwart::kNameTaken) {
      EXPECT_TRUE(S_ISDIR(At("item").mode));
      // Nothing else of the restore's is left.
      EXPECT_EQ(Listing(target), (std::vector<std::string>{"item", "kept"}));
    } else {
      EXPECT_FALSE(At("item").exists);
    }
  }
}

// Processes forked from one state (the first restore of the test process is behind them) name their staging
// directories and temporary names apart: the names come from random bytes drawn at each restore, not from
// anything a fork copies.
class RestoreStagingNames : public RestoreTarget {};

TEST_F(RestoreStagingNames, ForkedProcessesNameTheirEntriesApart) {
  constexpr int kProcesses = 2;
  constexpr int kRestores = 2;  // by each process
  struct Names {
    char name[kProcesses][kRestores][32];
  };
  // Each restore's staging entry, seen while the file is built (after its data chunk).
  const auto stagingNames = [&](char (*names)[32]) {
    for (int restore = 0; restore < kRestores; ++restore) {
      EventSource source(Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 0644)}}), 1, [&] {
        const std::string staging = Staging();
        std::snprintf(names[restore], sizeof names[restore], "%s", staging.substr(staging.rfind('/') + 1).c_str());
      });
      EXPECT_EQ(Restore("item", source).GetCode(), 0u);
    }
  };
  for (const FileForm form : {FileForm::kInStaging, FileForm::kBeside}) {
    SCOPED_TRACE(NameOf(form));
    const FileFormForTest building(form);
    char first[kRestores][32] = {};
    stagingNames(first);
    const SharedWithChildren<Names> names;
    ASSERT_TRUE(names.mapped());
    for (int process = 0; process < kProcesses; ++process) {
      const test::ChildOutcome child = test::RunInChild([&] { stagingNames(names->name[process]); },
                                                        std::chrono::seconds(60));
      EXPECT_TRUE(child.Clean()) << child.Describe();
    }
    std::set<std::string> seen;
    size_t drawn = 0;
    for (const auto& restore : first) {
      seen.insert(restore);
      ++drawn;
    }
    for (const auto& process : names->name) {
      for (const auto& restore : process) {
        EXPECT_EQ(std::string(restore).rfind(".rstr-", 0), 0u) << restore;
        seen.insert(restore);
        ++drawn;
      }
    }
    EXPECT_EQ(seen.size(), drawn) << "two restores took one name";
  }
}

// A staging name someone takes right before the restore makes it (their directory, under the name the
// restore drew) is passed over: the restore draws another, its item takes its name, and what took the
// name stays as it was. Both for the staging directory and for a temporary name beside the item.
TEST_F(RestoreStagingNames, NameTakenRightBeforeItIsMadeIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for another user";
  const struct {
    const char* name;
    FileForm form;
    std::vector<test::Chunk> stream;
    int call;  // the call that makes the staging entry
    mode_t type;
  } cases[] = {
      {"staging directory", FileForm::kUnnamed, Stream({{6, UnixRecord(3, S_IFIFO | 0640, "", 0, 0)}}), __NR_mkdirat,
       S_IFIFO},
      {"temporary name beside the item", FileForm::kBeside, Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 0640)}}),
       __NR_openat, S_IFREG},
  };
  struct Taken {
    char path[PATH_MAX];  // what the event took, as the restoring process names it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyTarget();
    const FileFormForTest building(c.form);
    const SharedWithChildren<Taken> taken;
    ASSERT_TRUE(taken.mapped());
    const auto take = [&](const HeldCall& call) {
      const std::string path = call.NamedPath();
      if (taken->path[0] || path.find("/.rstr-") == std::string::npos) return;
      if (mkdir(path.c_str(), 0755) != 0 || chown(path.c_str(), kOtherUserId, kOtherUserId) != 0) return;
      std::snprintf(taken->path, sizeof taken->path, "%s", path.c_str());
    };
    const HeldRestore restore = RestoreWhileHeld({.calls = {{.nr = c.call}}, .nth = -1, .event = take}, "item", c.stream);
    if (restore.child.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
    ASSERT_TRUE(restore.child.Clean()) << restore.child.Describe();
    ASSERT_NE(taken->path[0], '\0') << "no staging name was taken";
    EXPECT_EQ(restore.code, 0u) << std::hex << restore.code << " " << restore.reason;
    EXPECT_EQ(At("item").mode & S_IFMT, c.type) << At("item").Describe();
    const std::string name = std::string(taken->path).substr(std::string(taken->path).rfind('/') + 1);
    const Entry theirs = At(name);
    EXPECT_TRUE(S_ISDIR(theirs.mode)) << theirs.Describe();
    EXPECT_EQ(theirs.uid, kOtherUserId) << theirs.Describe();
    EXPECT_EQ(Listing(Path(name)), std::vector<std::string>{});
    EXPECT_EQ(Listing(target), (std::vector<std::string>{name, "item"})) << Tree(target);
  }
}

}  // namespace
