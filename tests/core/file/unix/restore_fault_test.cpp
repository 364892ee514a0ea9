// What a restore decides from the file system's answers, when those answers are not what they seem: a
// mkdir that keeps the staging mark here but not there, a mode change that succeeds without keeping the
// mark, a probe directory that cannot be removed, a link count a caching client answers, a node's times
// without /proc; and the set-id bits and capability held back for a file someone else could reach, which
// are given all or nothing and only once the name is known to lead to the file. Root restores into a
// directory uid 65534 can write; that user acts through held calls. And the moment a staging directory is
// unmarked, where another restore can take it for a directory item of that user's.
#include <fcntl.h>
#include <linux/seccomp.h>
#include <linux/stat.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/file/unix/restore_fixture.h"
#include "core/file/unix/restore_held_call.h"
#include "core/file/unix/restore_supervisor.h"

namespace {

using namespace restoretest;

constexpr mode_t kMarkMode = 01700;  // the mode a staging directory is made with
// mkdirat calls that ask for the staging directory's mode (a staging directory, or the probe inside one).
const CallMatch kMarkedMkdirs = {.nr = __NR_mkdirat, .arg = 2, .mask = 07777, .value = kMarkMode};
// fchmod calls that set the mark.
const CallMatch kMarkingChmods = {.nr = __NR_fchmod, .arg = 1, .mask = 07777, .value = kMarkMode};

const std::vector<test::Chunk> kPlainFile = Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 0644, "", 0, 0)}});
const std::vector<test::Chunk> kFifo = Stream({{6, UnixRecord(3, S_IFIFO | 0640, "", 0, 0)}, {5, Times(kRestoredTime)}});
// A directory of the other user's: a restore that reuses a directory for it gives it to them.
const std::vector<test::Chunk> kTheirDirectory =
    Stream({{1, Le32(0x10)}, {6, UnixRecord(128, S_IFDIR | 0777, "", kOtherUserId, kOtherUserId)}, {5, Times(1)}});

// A hold whose event comes after each of `calls` has succeeded.
Hold AfterEach(std::vector<CallMatch> calls, std::function<void(const HeldCall&)> event) {
  return {.calls = std::move(calls), .nth = -1, .afterTheCall = true, .event = std::move(event)};
}

bool Privileged(const std::string& path) {
  struct stat status;
  return LstatNow(path, status) == 0 && S_ISREG(status.st_mode) &&
         ((status.st_mode & 06000) != 0 || !FileCapabilityOf(path).empty());
}
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// As a file system whose mkdir drops the sticky bit, which chmod keeps: each directory made with the
// staging mode loses it at once (afterTheCall). True when `call` was such a mkdirat.
bool DropTheMark(const HeldCall& call) {
  if (call.nr != __NR_mkdirat || (call.args[2] & 07777) != kMarkMode) return false;
  chmod(call.NamedPath().c_str(), 0700);
  return true;
}

// How a restore in a child process ended, shared with the test process.
struct Ended {
  int returned;
  uint32_t code;
  uint32_t reason;
  uint32_t further;  // the first failure behind the reason in its chain (errno records passed over), or 0
  char path1[512];  // the reason's fields
  char path2[512];
};
void Record(Ended& ended, const Common::Error& error) {
  ended.returned = 1;
  ended.code = error.GetCode();
  ended.reason = error.GetReason().GetCode();
  Common::Error behind = error.GetReason().GetReason();
  while (behind.GetCode() == Common::kPosixErrorCode) behind = behind.GetReason();
  ended.further = behind.GetCode();
  std::snprintf(ended.path1, sizeof ended.path1, "%s", filetest::FieldOf(error.GetReason(), "path1").c_str());
  std::snprintf(ended.path2, sizeof ended.path2, "%s", filetest::FieldOf(error.GetReason(), "path2").c_str());
}

class FaultTarget : public SharedTarget {
 protected:
  // Restores `name` from `stream` in a child process that builds files in `form`, with `hold`'s calls held
  // where given and, after it, `refused` answered with `refusal` (SECCOMP_RET_ERRNO) where given.
  test::ChildOutcome RestoreInChild(Ended& ended, const std::string& name, const std::vector<test::Chunk>& stream,
                                    FileForm form, std::optional<Hold> hold,
                                    const std::vector<CallMatch>& refused = {}, int refusal = 0) {
    return test::RunInChildForStatus(
        [&] {
          const FileFormForTest building(form);
          std::optional<CallSupervisor> supervisor;
          if (hold && !supervisor.emplace(std::move(*hold)).holding()) return kUnsupported;
          if (!refused.empty() && FilterCalls(refused, SECCOMP_RET_ERRNO | static_cast<uint32_t>(refusal)) != 0) {
            return kUnsupported;
          }
          Record(ended, Restore(name, stream));
          return 0;
        },
        std::chrono::seconds(60));
  }
  // Whether a held *at call names `name` in the target itself by its arguments `directory` and `nameArgument`.
  bool NamesInTarget(const HeldCall& call, int directory, int nameArgument, const std::string& name) const {
    return CallerPath(call, directory, nameArgument) == realTarget_ + "/" + name;
  }
};

// ---- held-back privileges

class RestoreHeldBack : public FaultTarget {
 protected:
  void SetUp() override {
    FaultTarget::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string stored;
    if (!TakesFileCapability(target, kCapability, stored) || stored.empty()) {
      GTEST_SKIP() << "the file system refuses security.capability";
    }
  }
};

// Where a file's set-uid bit and capability wait for its name (built beside the item, or in a staging
// directory this file system's mkdir left unmarked), a step of giving them that fails (the capability's
// setxattr on a full disk, the mode refused) leaves the file under its name with neither, and is reported.
TEST_F(RestoreHeldBack, AFailingStepLeavesNeitherPrivilege) {
  const CallMatch setIdChmods = {.nr = __NR_fchmod, .arg = 1, .mask = 07777, .value = 04755};
  const struct {
    const char* name;
    FileForm form;
    bool replacing;    // a file of root's stands under the name
    bool dropMark;     // mkdir drops the staging mark
    CallMatch refused;
    int refusal;
  } cases[] = {
      {"beside, name free, capability", FileForm::kBeside, false, false, {.nr = __NR_fsetxattr}, ENOSPC},
      {"beside, replacing, capability", FileForm::kBeside, true, false, {.nr = __NR_fsetxattr}, ENOSPC},
      {"staging marked late, capability", FileForm::kInStaging, false, true, {.nr = __NR_fsetxattr}, ENOSPC},
      {"beside, name free, set-uid mode", FileForm::kBeside, false, false, setIdChmods, EPERM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyTarget();
    if (c.replacing) filetest::WriteFile(Path("item"), "old");
    const SharedWithChildren<Ended> ended;
    ASSERT_TRUE(ended.mapped());
    std::optional<Hold> hold;
    if (c.dropMark) hold = AfterEach({kMarkedMkdirs}, DropTheMark);
    const test::ChildOutcome child =
        RestoreInChild(*ended, "item", kPrivilegedFile, c.form, std::move(hold), {c.refused}, c.refusal);
    ASSERT_NE(child.status, kUnsupported) << "the kernel cannot hold or refuse calls";
    EXPECT_TRUE(child.Clean()) << child.Describe();
    EXPECT_EQ(ended->code, 0x4001Au) << "the failure was not reported";
    // One that took its name keeps it.
    const Entry item = At("item");
    EXPECT_EQ(item.content, "program");
    EXPECT_EQ(item.mode, static_cast<mode_t>(S_IFREG | 0755)) << item.Describe();
    EXPECT_EQ(FileCapabilityOf(Path("item")), "");
    for (const std::string& name : Listing(target)) EXPECT_FALSE(Privileged(Path(name))) << Tree(target);
  }
}

// Where giving a privilege fails and taking off what was given fails too (the capability's setxattr on a
// full disk, then the mode change that takes the set-uid bit off again; or the removal of a capability the
// file is to lose before it gets a name someone else may reach), in every way a file is built: a file that
// has no name yet never gets the item's, and what stood there stays; one that already stood under its name
// keeps it (with what it could not lose). Either way the failure is reported with the take-back's behind it
// in its chain, and no other name under the target leads to a privileged file.
TEST_F(RestoreHeldBack, AFailingTakeBackNeverNamesAPrivilegedFile) {
  enum class fault {
    kCapabilityThenMode,    // fsetxattr ENOSPC, then the fchmod that takes the set-uid bit off EIO
    kCapabilityRemoval,     // every fremovexattr of the capability EIO
    kSetIdRemoval,          // once the set-uid mode was given, the fchmod that takes it off EIO
    kSecondNameThenDrop,    // a second name right after the capability, then the fchmod that drops EIO
  };
  const struct {
    const char* name;
    FileForm form;
    bool replacing;  // the other user's file stands under the name
    bool dropMark;   // mkdir drops the staging mark
    fault injected;
    bool named;      // the item then stands under its name (with what it could not lose)
    uint32_t reason, further;
  } cases[] = {
      {"unnamed, name free", FileForm::kUnnamed, false, false, fault::kCapabilityThenMode, false, 0x40004, 0x40014},
      {"unnamed, replacing", FileForm::kUnnamed, true, false, fault::kCapabilityThenMode, false, 0x40004, 0x40014},
      {"unnamed, replacing, staging marked late, capability not removed", FileForm::kUnnamed, true, true,
       fault::kCapabilityRemoval, false, 0x40003, 0},
      {"unnamed, replacing, staging marked late, set-uid bit not taken off", FileForm::kUnnamed, true, true,
       fault::kSetIdRemoval, false, 0x40014, 0},
      {"staging, name free", FileForm::kInStaging, false, false, fault::kCapabilityThenMode, false, 0x40004, 0x40014},
      {"staging, replacing", FileForm::kInStaging, true, false, fault::kCapabilityThenMode, false, 0x40004, 0x40014},
      {"staging marked late", FileForm::kInStaging, false, true, fault::kCapabilityThenMode, true, 0x40004, 0x40014},
      {"beside, name free", FileForm::kBeside, false, false, fault::kCapabilityThenMode, true, 0x40004, 0x40014},
      {"beside, replacing", FileForm::kBeside, true, false, fault::kCapabilityThenMode, true, 0x40004, 0x40014},
      {"beside, a second name, drop refused", FileForm::kBeside, false, false, fault::kSecondNameThenDrop, true,
       0x40009, 0x40014},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyTarget();
    if (c.replacing) {
      filetest::WriteFile(Path("item"), "theirs");
      ASSERT_EQ(chown(Path("item").c_str(), kOtherUserId, kOtherUserId), 0);
    }
    const SharedWithChildren<Ended> ended;
    ASSERT_TRUE(ended.mapped());
    // The supervisor's thread alone touches these.
    bool capabilityRefused = false;
    bool setIdGiven = false;
    bool secondName = false;
    Hold hold;
    hold.calls = {kMarkedMkdirs, {.nr = __NR_fsetxattr}, {.nr = __NR_fchmod}, {.nr = __NR_fremovexattr}};
    hold.nth = -1;
    hold.afterTheCall = true;
    hold.refuse = [&](const HeldCall& call) {
      const bool capability = (call.nr == __NR_fsetxattr || call.nr == __NR_fremovexattr) &&
                              call.TextAt(call.args[1]) == kCapabilityName;
      switch (c.injected) {
        case fault::kCapabilityThenMode:
          if (capability && call.nr == __NR_fsetxattr) {
            capabilityRefused = true;
            return ENOSPC;
          }
          return capabilityRefused && call.nr == __NR_fchmod && !(call.args[1] & 06000) ? EIO : 0;
        case fault::kCapabilityRemoval: return capability && call.nr == __NR_fremovexattr ? EIO : 0;
        case fault::kSetIdRemoval:
          if (call.nr != __NR_fchmod) return 0;
          if ((call.args[1] & 07777) == 04755) setIdGiven = true;
          return setIdGiven && (call.args[1] & 07777) == 0755 ? EIO : 0;
        case fault::kSecondNameThenDrop:
          return secondName && call.nr == __NR_fchmod && !(call.args[1] & 06000) ? EIO : 0;
      }
      return 0;
    };
    hold.event = [&](const HeldCall& call) {
      if (c.dropMark && DropTheMark(call)) return;
      if (c.injected == fault::kSecondNameThenDrop && call.nr == __NR_fsetxattr && !secondName) {
        secondName = link(Path("item").c_str(), Path("second").c_str()) == 0;
      }
    };
    const test::ChildOutcome child = RestoreInChild(*ended, "item", kPrivilegedFile, c.form, std::move(hold));
    ASSERT_NE(child.status, kUnsupported) << "the kernel cannot hold calls for a supervisor";
    EXPECT_TRUE(child.Clean()) << child.Describe();
    EXPECT_EQ(ended->code, 0x4001Au) << "the failure was not reported";
    EXPECT_EQ(ended->reason, c.reason) << std::hex << ended->reason;
    EXPECT_EQ(ended->further, c.further) << "the take-back's failure is not reported behind the step's: "
                                         << std::hex << ended->further;
    const Entry item = At("item");
    if (c.named) {
      EXPECT_EQ(item.content, "program") << "the file that stood under its name lost it";
    } else if (c.replacing) {
      EXPECT_EQ(item.content, "theirs") << "a file that kept a privilege took the name: " << item.Describe();
      EXPECT_EQ(item.uid, kOtherUserId);
    } else {
      EXPECT_FALSE(item.exists) << "a file that kept a privilege took the name: " << item.Describe();
    }
    for (const std::string& name : Listing(target)) {
      if (c.named && (name == "item" || name == "second")) continue;
      EXPECT_FALSE(Privileged(Path(name))) << name << " is privileged\n" << Tree(target);
    }
  }
}

// Beside the item, the other user moves the file away from its name right after the link or rename that
// gave it the name. Neither its set-uid bit nor its capability is ever given, not even for a moment, while
// it stands where they put it: the name is looked at before either. The restore fails with 0x40009.
TEST_F(RestoreHeldBack, PrivilegesWaitUntilTheNameLeadsToTheFile) {
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing a file" : "name free");
    EmptyTarget();
    if (replacing) filetest::WriteFile(Path("item"), "old");
    struct Seen {
      int moved;    // the file was moved away from its name
      int exposed;  // after a later call it stood where they moved it with a privilege
    };
    const SharedWithChildren<Seen> seen;
    const SharedWithChildren<Ended> ended;
    ASSERT_TRUE(seen.mapped() && ended.mapped());
    const auto act = [&](const HeldCall& call) {
      if (seen->moved) {
        if (Privileged(Path("kept"))) seen->exposed = 1;
        return;
      }
      const bool placing = (call.nr == __NR_linkat || call.nr == __NR_renameat || call.nr == __NR_renameat2) &&
                           NamesInTarget(call, 2, 3, "item");
      if (placing) seen->moved = RenameAsTheOtherUser(Path("item"), Path("kept"));
    };
    const test::ChildOutcome child = RestoreInChild(
        *ended, "item", kPrivilegedFile, FileForm::kBeside,
        AfterEach({{.nr = __NR_linkat}, {.nr = __NR_renameat}, {.nr = __NR_renameat2}, {.nr = __NR_unlinkat}, {.nr = __NR_newfstatat}, {.nr = __NR_statx}, {.nr = __NR_fchmod}, {.nr = __NR_fsetxattr}}, act));
    ASSERT_NE(child.status, kUnsupported) << "the kernel cannot hold calls for a supervisor";
    EXPECT_TRUE(child.Clean()) << child.Describe();
    ASSERT_TRUE(seen->moved);
    EXPECT_EQ(seen->exposed, 0) << "the file had a privilege where the other user moved it";
    EXPECT_EQ(ended->code, 0x4001Au);
    EXPECT_EQ(ended->reason, 0x40009u) << std::hex << ended->reason;
    EXPECT_FALSE(Privileged(Path("kept"))) << Inspect(Path("kept")).Describe();
  }
}

// Beside the item, the other user renames the file's temporary name away right after the link that gave it
// its name, so that it has two names; the file system's client answers every look that is not forced to
// ask the file system itself from its cache, with the one name it had before. The restore asks the file
// system: it gives no privilege to a file with a second name, and fails with 0x40009.
TEST_F(RestoreHeldBack, LinkCountIsAskedOfTheFileSystem) {
  EmptyTarget();
  struct Seen {
    int moved;
    ino_t inode;  // the file's
  };
  const SharedWithChildren<Seen> seen;
  const SharedWithChildren<Ended> ended;
  ASSERT_TRUE(seen.mapped() && ended.mapped());
  const auto act = [&](const HeldCall& call) {
    if (call.nr == __NR_linkat) {
      if (seen->moved || !NamesInTarget(call, 2, 3, "item")) return;
      for (const std::string& name : Listing(target)) {
        if (name.rfind(".rstr-", 0) != 0) continue;
        seen->inode = At(name).inode;
        seen->moved = RenameAsTheOtherUser(Path(name), Path("kept"));
      }
      return;
    }
    if (!seen->moved) return;
    // A plain look at the file answers one name.
    if (call.nr == __NR_newfstatat || call.nr == __NR_fstat) {
      const uint64_t buffer = call.nr == __NR_fstat ? call.args[1] : call.args[2];
      struct stat status;
      if (!ReadFromCaller(call, buffer, &status, sizeof status) || status.st_ino != seen->inode) return;
      status.st_nlink = 1;
      WriteToCaller(call, buffer, &status, sizeof status);
    } else if (call.nr == __NR_statx && !(call.args[2] & AT_STATX_FORCE_SYNC)) {
      struct statx status;
      if (!ReadFromCaller(call, call.args[4], &status, sizeof status) || status.stx_ino != seen->inode) return;
      status.stx_nlink = 1;
      WriteToCaller(call, call.args[4], &status, sizeof status);
    }
  };
  const test::ChildOutcome child = RestoreInChild(
      *ended, "item", kPrivilegedFile, FileForm::kBeside,
      AfterEach({{.nr = __NR_linkat}, {.nr = __NR_newfstatat}, {.nr = __NR_fstat}, {.nr = __NR_statx}}, act));
  ASSERT_NE(child.status, kUnsupported) << "the kernel cannot hold calls for a supervisor";
  EXPECT_TRUE(child.Clean()) << child.Describe();
  ASSERT_TRUE(seen->moved);
  EXPECT_EQ(ended->code, 0x4001Au);
  EXPECT_EQ(ended->reason, 0x40009u) << std::hex << ended->reason;
  EXPECT_FALSE(Privileged(Path("kept"))) << Inspect(Path("kept")).Describe();
  EXPECT_FALSE(Privileged(Path("item"))) << At("item").Describe();
}

// ---- the staging mark

class RestoreFault : public FaultTarget {};

// What mkdir does to the mark is learnt by each restore from its own objects: two restores in one process,
// where the first learns one answer and the second meets the other. Keeping, then dropping: the second
// marks its staging directory through the descriptor and succeeds. Dropping, then keeping with an unmarked
// empty root directory renamed over the second's staging directory: that directory is never marked or
// worked in, and another is made.
TEST_F(RestoreFault, WhatMkdirDoesIsLearntPerRestore) {
  for (const bool firstDrops : {false, true}) {
    SCOPED_TRACE(firstDrops ? "drops, then keeps" : "keeps, then drops");
    EmptyTarget();
    ASSERT_EQ(mkdir(Path("spare").c_str(), 0755), 0);
    ASSERT_EQ(chmod(Path("spare").c_str(), 0755), 0);
    const ino_t spare = At("spare").inode;
    struct Seen {
      std::atomic<int> restore;  // 1 or 2: the restore running
      int renamedOver;           // the spare renamed over a staging directory
      int spareMarked;           // the restore gave the spare the mark
    };
    const SharedWithChildren<Seen> seen;
    const SharedWithChildren<Ended> first, second;
    ASSERT_TRUE(seen.mapped() && first.mapped() && second.mapped());
    const bool dropping[] = {firstDrops, !firstDrops};
    const auto act = [&](const HeldCall& call) {
      const bool drops = dropping[seen->restore.load() - 1];
      if (call.nr == __NR_fchmod) {
        // Only while the spare can be one (its inode may be reused once it is gone).
        if (drops) return;
        struct stat status;
        const std::string marked = CallerDescriptorPath(call, static_cast<int64_t>(call.args[0]));
        if (stat(marked.c_str(), &status) == 0 && status.st_ino == spare) seen->spareMarked = 1;
        return;
      }
      if (drops) {
        DropTheMark(call);
      } else if (!seen->renamedOver && Parent(call.NamedPath()) == realTarget_) {
        seen->renamedOver = RenameAsTheOtherUser(Path("spare"), call.NamedPath());
      }
    };
    const test::ChildOutcome child = test::RunInChildForStatus(
        [&] {
          const FileFormForTest building(FileForm::kInStaging);
          const CallSupervisor supervisor(AfterEach({kMarkedMkdirs, kMarkingChmods}, act));
          if (!supervisor.holding()) return kUnsupported;
          seen->restore = 1;
          Record(*first, Restore("one", kPlainFile));
          seen->restore = 2;
          Record(*second, Restore("two", kPlainFile));
          return 0;
        },
        std::chrono::seconds(60));
    ASSERT_NE(child.status, kUnsupported) << "the kernel cannot hold calls for a supervisor";
    EXPECT_TRUE(child.Clean()) << child.Describe();
    EXPECT_EQ(seen->renamedOver, 1);
    EXPECT_EQ(seen->spareMarked, 0) << "a directory renamed over the staging directory was marked";
    EXPECT_EQ(first->code, 0u) << std::hex << first->reason;
    EXPECT_EQ(second->code, 0u) << std::hex << second->reason;
    EXPECT_EQ(Listing(target), (std::vector<std::string>{"one", "two"})) << Tree(target);
    EXPECT_EQ(At("two").content, "data");
  }
}

// Where mkdir drops the mark and the mode change that sets it through the descriptor answers success but
// keeps nothing, the restore reads the mark back and finds the file system cannot hold it: a node is not
// restored (0x4000E), a file is built beside the item, and nothing else is left.
TEST_F(RestoreFault, MarkIsReadBackAfterItIsSet) {
  for (const bool node : {true, false}) {
    SCOPED_TRACE(node ? "fifo" : "file");
    EmptyTarget();
    const SharedWithChildren<int> madeInStaging;
    const SharedWithChildren<Ended> ended;
    ASSERT_TRUE(madeInStaging.mapped() && ended.mapped());
    const auto act = [&](const HeldCall& call) {
      if (DropTheMark(call)) return;
      // A node or file made in a directory of the target's.
      const bool made = call.nr == __NR_mknodat || (call.nr == __NR_openat && (call.args[2] & O_CREAT));
      if (made && Parent(Parent(CallerPath(call, 0, 1))) == realTarget_) *madeInStaging = 1;
    };
    const test::ChildOutcome child = RestoreInChild(
        *ended, "item", node ? kFifo : kPlainFile, FileForm::kInStaging,
        AfterEach({kMarkedMkdirs, {.nr = __NR_mknodat}, {.nr = __NR_openat}}, act),
        {kMarkingChmods}, 0);
    ASSERT_NE(child.status, kUnsupported) << "the kernel cannot hold or refuse calls";
    EXPECT_TRUE(child.Clean()) << child.Describe();
    EXPECT_EQ(*madeInStaging, 0) << "the item was made in a staging directory without the mark";
    if (node) {
      EXPECT_EQ(ended->code, 0x4001Au);
      EXPECT_EQ(ended->reason, 0x4000Eu) << std::hex << ended->reason;
      EXPECT_EQ(Listing(target), std::vector<std::string>{}) << Tree(target);
    } else {
      EXPECT_EQ(ended->code, 0u) << std::hex << ended->reason;
      EXPECT_EQ(Listing(target), std::vector<std::string>{"item"}) << Tree(target);
    }
  }
}

// The probe directory that tells what mkdir does to the mark cannot be removed (something stands in it):
// the restore fails there, with the item not made under its name.
TEST_F(RestoreFault, ProbeDirectoryThatCannotBeRemovedFailsTheRestore) {
  const SharedWithChildren<int> blocked;
  const SharedWithChildren<Ended> ended;
  ASSERT_TRUE(blocked.mapped() && ended.mapped());
  const auto act = [&](const HeldCall& call) {
    const std::string made = call.NamedPath();
    DropTheMark(call);
    // The probe: made inside a staging directory.
    if (Parent(Parent(made)) == realTarget_) {
      filetest::WriteFile(made + "/in-the-way", "");
      *blocked = 1;
    }
  };
  const test::ChildOutcome child =
      RestoreInChild(*ended, "item", kPlainFile, FileForm::kInStaging,
                     AfterEach({kMarkedMkdirs}, act));
  ASSERT_NE(child.status, kUnsupported) << "the kernel cannot hold calls for a supervisor";
  EXPECT_TRUE(child.Clean()) << child.Describe();
  ASSERT_TRUE(*blocked);
  EXPECT_EQ(ended->code, 0x4001Au);
  EXPECT_NE(ended->reason, 0u);
  EXPECT_FALSE(At("item").exists) << Tree(target);
}

// A node's times are set through its /proc/self/fd name; without /proc the failure (the first of the
// finish) names the node and /proc/self/fd.
TEST_F(RestoreFault, NodeTimesWithoutProcNameTheMissingProc) {
  const SharedWithChildren<Ended> ended;
  ASSERT_TRUE(ended.mapped());
  const test::ChildOutcome child = test::RunInChildForStatus(
      [&] {
        const test::EmptyProc proc;
        if (!proc.mounted()) return kUnsupported;
        Record(*ended, Restore("fifo", kFifo));
        return 0;
      },
      std::chrono::seconds(60));
  ASSERT_NE(child.status, kUnsupported) << "no mount namespace with an empty /proc here";
  EXPECT_TRUE(child.Clean()) << child.Describe();
  EXPECT_EQ(ended->code, 0x4001Au);
  EXPECT_STREQ(ended->path1, Path("fifo").c_str());
  EXPECT_STREQ(ended->path2, "/proc/self/fd");
}

// ---- the unmarked moment

class RestoreUnmarkedWindow : public FaultTarget {};

// Where mkdir drops the mark (as on bindfs; emulated elsewhere), the staging directory is an empty,
// unmarked directory of root's until its descriptor marks it. Just before that, the other user renames it
// to "sub" and another root restore reuses "sub" as a directory of theirs: at once, or it gives "sub" their
// owner and mode only later, once the restore has marked it and made its file in it (as a restore that
// reused it in that moment finishes after its data). Then they swap the restore's file in "sub" for one of
// theirs between the restore's last look and its rename. The restore never makes its file in a directory of
// theirs; it fails with 0x40009 or places its own file, never reports success with their file under the name.
TEST_F(RestoreUnmarkedWindow, ASecondRestoreTakingTheStagingDirectoryGivesNoFalseSuccess) {
  const std::string sub = Path("sub");
  for (const bool finishesLate : {false, true}) {
    SCOPED_TRACE(finishesLate ? "the second restore finishes after the mark" : "the second restore at once");
    EmptyTarget();
    struct Seen {
      int adopted;        // the second restore took the staging directory as "sub"
      int given;          // "sub" is the other user's
      int swapped;        // the other user swapped the file in it
      int builtInTheirs;  // the restore made its file in a directory of theirs
    };
    const SharedWithChildren<Seen> seen;
    const SharedWithChildren<Ended> ended;
    ASSERT_TRUE(seen.mapped() && ended.mapped());
    const auto act = [&](const HeldCall& call) {
      if (DropTheMark(call)) return;
      if (call.nr == __NR_openat) {
        struct stat directory;
        const std::string base = CallerDescriptorPath(call, static_cast<int64_t>(call.args[0]));
        if (!(call.args[2] & O_CREAT) || stat(base.c_str(), &directory) != 0) return;
        if (directory.st_uid == kOtherUserId) seen->builtInTheirs = 1;
        // The late finish of the restore that reused it: their owner and mode.
        if (seen->adopted && !seen->given && base == RealPath(sub)) {
          seen->given = chown(sub.c_str(), kOtherUserId, kOtherUserId) == 0 && chmod(sub.c_str(), 0777) == 0;
        }
        return;
      }
      if (call.nr == __NR_unlinkat) {
        // The probe directory removed: what holds it is the staging directory, not yet marked.
        const std::string staging = CallerDescriptorPath(call, static_cast<int64_t>(call.args[0]));
        if (seen->adopted || !(call.args[2] & AT_REMOVEDIR) || Parent(staging) != realTarget_) return;
        seen->adopted = RenameAsTheOtherUser(staging, sub);
        if (!finishesLate) seen->given = seen->adopted && Restore("sub", kTheirDirectory).GetCode() == 0;
        return;
      }
      // The restore's look by name at its file in the staging directory, now "sub".
      if (seen->swapped || call.TextAt(call.args[1]) != "item" ||
          CallerPath(call, 0, 1) != RealPath(sub) + "/item") {
        return;
      }
      seen->swapped = AsTheOtherUser([&] {
        if (rename((sub + "/item").c_str(), Path("kept").c_str()) != 0) return false;
        filetest::WriteFile(sub + "/item", "theirs");
        return true;
      });
    };
    const test::ChildOutcome child = RestoreInChild(
        *ended, "item", kPlainFile, FileForm::kInStaging,
        AfterEach({kMarkedMkdirs, {.nr = __NR_openat}, {.nr = __NR_unlinkat}, {.nr = __NR_newfstatat}}, act));
    ASSERT_NE(child.status, kUnsupported) << "the kernel cannot hold calls for a supervisor";
    EXPECT_TRUE(child.Clean()) << child.Describe();
    ASSERT_TRUE(seen->adopted) << Tree(target);
    if (!finishesLate) {
      EXPECT_TRUE(seen->given) << "the second restore did not reuse \"sub\"";
    }
    EXPECT_EQ(seen->builtInTheirs, 0) << "the file was made in a directory of the other user's";
    if (ended->code == 0) {
      EXPECT_EQ(At("item").content, "data") << "their file was reported restored";
      EXPECT_EQ(At("item").uid, 0u);
    } else {
      EXPECT_EQ(ended->code, 0x4001Au);
      EXPECT_EQ(ended->reason, 0x40009u) << std::hex << ended->reason;
    }
  }
}

}  // namespace
