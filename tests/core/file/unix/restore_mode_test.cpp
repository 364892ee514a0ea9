// Where a restore builds what it places (unnamed, in a staging directory, beside the item), and what chooses
// it: never what stands under a name another user can change, only what the file system and the kernel do
// to the restore's own objects. In every mode the object under the item's name is the one the restore
// built, a killed restore leaves nothing privileged where that user reaches it, and a link the restore
// adopts is the one it made. Root restores into a directory uid 65534 can write; that user acts through
// held calls.
#include <dirent.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/file/unix/restore_fixture.h"
#include "core/file/unix/restore_supervisor.h"

namespace {

using namespace restoretest;

constexpr uid_t kOther = kOtherUserId;
constexpr mode_t kMarkMode = 01700;  // the mode a staging directory is made with

// A FIFO (beside the fixture's privileged file).
const std::vector<test::Chunk> kFifo =
    Stream({{6, UnixRecord(3, S_IFIFO | 0640, "", 0, 0)}, {5, Times(kRestoredTime)}});

// The calls of a restore that make, change, open or list something: each of them ends one of its steps.
const std::vector<CallMatch> kSteps = {
    {.nr = __NR_mkdirat},   {.nr = __NR_mknodat},   {.nr = __NR_openat},       {.nr = __NR_getdents64},
    {.nr = __NR_write},     {.nr = __NR_fsetxattr}, {.nr = __NR_fremovexattr}, {.nr = __NR_utimensat},
    {.nr = __NR_fchownat},  {.nr = __NR_fchmod},    {.nr = __NR_fchmodat},     {.nr = __NR_chmod},
    {.nr = __NR_renameat},  {.nr = __NR_renameat2}, {.nr = __NR_linkat},       {.nr = __NR_unlinkat},
    {.nr = __NR_newfstatat},
};
// mkdirat calls that ask for the staging directory's mode (a staging directory, or the probe inside one).
const CallMatch kMarkedMkdirs = {.nr = __NR_mkdirat, .arg = 2, .mask = 07777, .value = kMarkMode};
// linkat calls that link a descriptor itself.
const CallMatch kDescriptorLinks = {.nr = __NR_linkat, .arg = 4, .mask = AT_EMPTY_PATH, .value = AT_EMPTY_PATH};

bool Privileged(const std::string& path) {
  struct stat status;
  return LstatNow(path, status) == 0 && !S_ISDIR(status.st_mode) &&
         ((status.st_mode & 06000) != 0 || !FileCapabilityOf(path).empty());
}
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Why this machine cannot give what these tests use, decided once before any of them acts: a supervisor of
// held calls (seccomp with a listener that lets a call go on) and a mount namespace with an empty /proc.
// Empty where it can.
const std::string& WhatThisMachineLacks() {
  static const std::string lacks = [] {
    const test::ChildOutcome held = test::RunInChildForStatus(
        [] {
          const CallSupervisor supervisor({.calls = {{.nr = __NR_getppid}}, .event = [](const HeldCall&) {}});
          if (!supervisor.holding()) return 1;
          syscall(SYS_getppid);
          return supervisor.eventRan() ? 0 : 2;
        },
        std::chrono::seconds(30));
    if (!held.Clean()) return std::string("the kernel cannot hold calls for a supervisor");
    const test::ChildOutcome hidden = test::RunInChildForStatus(
        [] {
          const test::EmptyProc proc;
          return proc.mounted() ? 0 : 1;
        },
        std::chrono::seconds(30));
    if (!hidden.Clean()) return std::string("no mount namespace with an empty /proc here");
    return std::string();
  }();
  return lacks;
}

class RestoreMode : public SharedTarget {
 protected:
  void SetUp() override {
    SharedTarget::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!WhatThisMachineLacks().empty()) GTEST_SKIP() << WhatThisMachineLacks();
    if (!TakesFileCapability(target, kCapability, storedCapability_) || storedCapability_.empty()) {
      GTEST_SKIP() << "the file system refuses security.capability";
    }
  }

  // Whether a directory made here with the staging mode shows the sticky bit.
  bool MkdirKeepsTheMark() const {
    const std::string probe = Path("mark-probe");
    if (mkdir(probe.c_str(), kMarkMode) != 0) return false;
    const bool kept = (Inspect(probe).mode & S_ISVTX) != 0;
    rmdir(probe.c_str());
    return kept;
  }

  // Every entry below the target that the other user can reach (in a directory they may search) and that
  // carries a set-id bit or a file capability, but `except`; one line each.
  std::string PrivilegedWithinTheirReach(const std::string& except, const std::string& directory = "") const {
    const std::string here = directory.empty() ? target : directory;
    if (!AsTheOtherUser([&] { return access(here.c_str(), X_OK) == 0; })) return "";
    std::string found;
    for (const std::string& name : Listing(here)) {
      const std::string path = here + "/" + name;
      if (path == except) continue;
      if (Privileged(path)) found += path + ": " + Inspect(path).Describe() + "\n";
      if (S_ISDIR(Inspect(path).mode)) found += PrivilegedWithinTheirReach(except, path);
    }
    return found;
  }

  // The restore's privileged file, as it must stand under its name.
  void ExpectPrivilegedItem() const {
    const Entry item = At("item");
    EXPECT_EQ(item.content, "program");
    EXPECT_EQ(item.uid, 0u);
    EXPECT_EQ(item.mode, ModeGivenIn(target, S_IFREG | 04755)) << item.Describe();
    EXPECT_EQ(FileCapabilityOf(Path("item")), OnFuse(target) ? "" : storedCapability_);
  }

  // An empty directory of root's without the mark, as a restore of a directory item leaves it.
  void MakeSpare(const std::string& name) const {
    ASSERT_EQ(mkdir(Path(name).c_str(), 0755), 0);
    ASSERT_EQ(chmod(Path(name).c_str(), 0755), 0);
  }

  // Whether a held call names an entry of the target itself (not one inside a directory of it).
  bool InTarget(const HeldCall& call) const { return Parent(call.NamedPath()) == realTarget_; }

  std::string storedCapability_;  // kCapability as the file system keeps it
  // A directory outside the target, world-writable and sticky.
  std::string Sticky() const { return base_ + "/sticky"; }
};

// The other user renames an empty root directory without the mark (a directory item's, say) over each of the
// first two staging directories right after its mkdirat, and swaps any temporary of the restore's that
// stands in the target for a file of theirs right after the restore looks at it. On a file system whose
// mkdir keeps the mark, neither is taken for a file system without it: each goes and another is made, the
// item is built in the staging directory, and the restore places its own item. Nothing privileged is left
// where the user reaches it.
TEST_F(RestoreMode, UnmarkedDirectoriesOverTheStagingDirectoryNeverChangeWhereItemsAreBuilt) {
  if (!MkdirKeepsTheMark()) GTEST_SKIP() << "mkdir drops the sticky bit on this file system";
  const struct {
    const char* name;
    FileForm form;
    const std::vector<test::Chunk>& stream;
    bool replacing;  // a file of root's stands under the name before
  } cases[] = {
      {"privileged file built aside", FileForm::kInStaging, kPrivilegedFile, false},
      {"privileged file made unnamed, replacing a file", FileForm::kUnnamed, kPrivilegedFile, true},
      {"fifo", FileForm::kUnnamed, kFifo, false},
  };
  struct Seen {
    int renamedOver;  // spares renamed over a staging directory
    int swapped;      // temporaries of the restore's swapped in the target
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyTarget();
    MakeSpare("spare0");
    MakeSpare("spare1");
    if (c.replacing) filetest::WriteFile(Path("item"), "old");
    const SharedWithChildren<Seen> seen;
    ASSERT_TRUE(seen.mapped());
    const FileFormForTest building(c.form);
    const auto act = [&](const HeldCall& call) {
      if (call.nr == __NR_mkdirat) {
        if (!InTarget(call) || seen->renamedOver >= 2) return;
        const std::string spare = Path("spare" + std::to_string(seen->renamedOver));
        if (RenameAsTheOtherUser(spare, call.NamedPath())) ++seen->renamedOver;
        return;
      }
      // A look at a temporary beside the item: the user keeps the restore's file and puts theirs there.
      const std::string temporary = call.NamedPath();
      if (!InTarget(call) || temporary.compare(realTarget_.size() + 1, 6, ".rstr-") != 0) return;
      if (!S_ISREG(Inspect(temporary).mode)) return;
      if (AsTheOtherUser([&] {
            return rename(temporary.c_str(), Path("kept").c_str()) == 0 &&
                   symlinkat("/etc/shadow", AT_FDCWD, temporary.c_str()) == 0;
          })) {
        ++seen->swapped;
      }
    };
    const HeldRestore restore = RestoreWhileHeld(
        {.calls = {kMarkedMkdirs, {.nr = __NR_newfstatat}}, .nth = -1, .afterTheCall = true, .event = act}, "item",
        c.stream);
    ASSERT_NE(restore.child.status, kUnsupported) << "the supervisor could not hold calls after all";
    EXPECT_TRUE(restore.child.Clean()) << restore.child.Describe();
    EXPECT_EQ(seen->renamedOver, 2);
    EXPECT_EQ(seen->swapped, 0) << "a temporary stood where the user could swap it";
    EXPECT_EQ(restore.code, 0u) << std::hex << restore.reason;
    if (&c.stream == &kPrivilegedFile) {
      ExpectPrivilegedItem();
    } else {
      EXPECT_EQ(At("item").mode, static_cast<mode_t>(S_IFIFO | 0640));
      EXPECT_EQ(At("item").uid, 0u);
    }
    EXPECT_EQ(PrivilegedWithinTheirReach(Path("item")), "");
    // The spares went (empty and root's, as the user could have done), the staging directory too.
    EXPECT_EQ(Listing(target), std::vector<std::string>{"item"}) << Tree(target);
  }
}

// Unmarked directories renamed over every staging directory: the restore gives up after a bound, with a
// clear error, and never builds beside the item for it; nothing of its own is left.
TEST_F(RestoreMode, StagingDirectoryNeverMarkedFailsAfterABound) {
  if (!MkdirKeepsTheMark()) GTEST_SKIP() << "mkdir drops the sticky bit on this file system";
  for (const std::vector<test::Chunk>* stream : {&kPrivilegedFile, &kFifo}) {
    EmptyTarget();
    const FileFormForTest building(FileForm::kInStaging);
    const SharedWithChildren<int> made;
    ASSERT_TRUE(made.mapped());
    // Root gives each staging directory the mode of a directory item as soon as it is made.
    const HeldRestore restore = RestoreWhileHeld({.calls = {kMarkedMkdirs},
                                                  .nth = -1,
                                                  .afterTheCall = true,
                                                  .event =
                                                      [&](const HeldCall& call) {
                                                        if (!InTarget(call)) return;
                                                        ++*made;
                                                        chmod(call.NamedPath().c_str(), 0755);
                                                      }},
                                                 "item", *stream);
    ASSERT_NE(restore.child.status, kUnsupported) << "the supervisor could not hold calls after all";
    EXPECT_TRUE(restore.child.Clean()) << restore.child.Describe();
    EXPECT_EQ(restore.code, 0x4001Au);
    EXPECT_EQ(restore.reason, 0x4000Au) << std::hex << restore.reason;
    EXPECT_EQ(*made, 8);
    EXPECT_EQ(Listing(target), std::vector<std::string>{}) << Tree(target);
  }
}

// A file system whose mkdir drops the sticky bit but whose chmod keeps it (emulated: each directory made
// with the staging mode loses its sticky bit at once): the mark is set through the staging directory's
// descriptor and the restore works as on any other, nodes included; as the staging directory was unmarked
// for a moment, a file there gets its set-id bits and capability only once it stands under its name. Where
// the mark set so does not hold either (chmod refused too), a file is built beside the item and a node cannot
// be restored (0x4000E). Either way nothing is left but the item.
TEST_F(RestoreMode, WhereMkdirDropsTheMarkItIsSetThroughTheDescriptor) {
  const struct {
    const char* name;
    bool chmodKeepsTheMark;
    const std::vector<test::Chunk>& stream;
    uint32_t reason;  // 0: restored
  } cases[] = {
      {"file", true, kPrivilegedFile, 0},
      {"fifo", true, kFifo, 0},
      {"file, no mark at all", false, kPrivilegedFile, 0},
      {"fifo, no mark at all", false, kFifo, 0x4000E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyTarget();
    const FileFormForTest building(FileForm::kInStaging);
    const SharedWithChildren<int> stagingUsed, privilegedInStaging;
    ASSERT_TRUE(stagingUsed.mapped() && privilegedInStaging.mapped());
    const test::ChildOutcome outcome = test::RunInChildForStatus(
        [&] {
          const CallSupervisor supervisor({.calls = {kMarkedMkdirs, {.nr = __NR_newfstatat}},
                                           .nth = -1,
                                           .afterTheCall = true,
                                           .event = [&](const HeldCall& call) {
                                             if (call.nr == __NR_mkdirat) {
                                               chmod(call.NamedPath().c_str(), 0700);
                                               return;
                                             }
                                             // The item looked at in a staging directory.
                                             const std::string staged = Staged("item");
                                             if (staged.empty() || !Inspect(staged).exists) return;
                                             *stagingUsed = 1;
                                             if ((Inspect(staged).mode & 06000) || !FileCapabilityOf(staged).empty()) {
                                               *privilegedInStaging = 1;
                                             }
                                           }});
          if (!supervisor.holding()) return kUnsupported;
          const CallMatch markingChmods = {.nr = __NR_fchmod, .arg = 1, .mask = 07777, .value = kMarkMode};
          if (!c.chmodKeepsTheMark && FilterCalls({markingChmods}, SECCOMP_RET_ERRNO | EPERM) != 0) return kUnsupported;
          const Common::Error error = Restore("item", c.stream);
          if (c.reason == 0) {
            const bool restored = &c.stream == &kPrivilegedFile ? PrivilegedRestoreSucceeded(error, target)
                                                                : error.GetCode() == 0;
            return restored ? 0 : 102;
          }
          return error.GetCode() == 0x4001A && error.GetReason().GetCode() == c.reason ? 0 : 103;
        },
        std::chrono::seconds(60));
    ASSERT_NE(outcome.status, kUnsupported) << "the supervisor or filter could not be set up after all";
    EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
    EXPECT_EQ(*stagingUsed, c.chmodKeepsTheMark ? 1 : 0);
    EXPECT_EQ(*privilegedInStaging, 0) << "a set-id bit or the capability in a staging directory marked late";
    if (c.reason != 0) {
      EXPECT_EQ(Listing(target), std::vector<std::string>{}) << Tree(target);
      continue;
    }
    EXPECT_EQ(Listing(target), std::vector<std::string>{"item"}) << Tree(target);
    if (&c.stream == &kPrivilegedFile) {
      ExpectPrivilegedItem();
    } else {
      EXPECT_EQ(At("item").mode, static_cast<mode_t>(S_IFIFO | 0640));
    }
  }
}

// A restore of a set-uid file with a capability built beside the item, killed after each of its steps
// (with the name free, and with a file under it): nothing with a set-id bit or a capability is ever left
// under a name the other user can reach, but the item itself once it stands under its name, whole and
// under that one name.
TEST_F(RestoreMode, KilledBesideTheItemLeavesNothingPrivilegedWithinReach) {
  for (const bool replacing : {false, true}) {
    int privilegedItems = 0;
    for (int nth = 0;; ++nth) {
      SCOPED_TRACE(std::string(replacing ? "replacing a file" : "name free") + ", killed after step " +
                   std::to_string(nth));
      EmptyTarget();
      if (replacing) filetest::WriteFile(Path("item"), "old");
      const FileFormForTest building(FileForm::kBeside);
      const HeldRestore restore = RestoreWhileHeld(
          {.calls = kSteps,
           .nth = nth,
           .afterTheCall = true,
           .event = [](const HeldCall&) { kill(getpid(), SIGKILL); }},
          "item", kPrivilegedFile);
      ASSERT_NE(restore.child.status, kUnsupported) << "the supervisor could not hold calls after all";
      EXPECT_EQ(PrivilegedWithinTheirReach(Path("item")), "") << Tree(target);
      if (Privileged(Path("item"))) {
        // Placed: killed while its privileges were applied, or after.
        ++privilegedItems;
        struct stat status;
        ASSERT_EQ(LstatNow(Path("item"), status), 0);
        EXPECT_EQ(At("item").content, "program");
        EXPECT_EQ(status.st_uid, 0u);
        EXPECT_EQ(status.st_nlink, 1u);
      }
      if (restore.child.signal != SIGKILL) {
        // The restore made fewer calls: it has been killed after each of them, and now ran to its end.
        EXPECT_TRUE(restore.child.Clean()) << restore.child.Describe();
        EXPECT_EQ(restore.code, OnFuse(target) ? 0x4001Au : 0u) << std::hex << restore.reason;
        if (OnFuse(target)) {
          EXPECT_EQ(restore.reason, 0x40014u) << std::hex << restore.reason;
        }
        ExpectPrivilegedItem();
        EXPECT_EQ(Listing(target), std::vector<std::string>{"item"}) << Tree(target);
        EXPECT_EQ(privilegedItems > 0, !OnFuse(target)) << privilegedItems;
        break;
      }
    }
  }
}

// Beside the item the other user swaps the temporary for a file of theirs right before the rename that
// places it (a file stands under the name, so only a rename can): the restore fails with 0x40009, never
// reports their file as its own, and its own file, under the name the user gave it, has no privilege.
TEST_F(RestoreMode, TemporarySwappedBesideTheItemIsNeverReportedPlaced) {
  EmptyTarget();
  filetest::WriteFile(Path("item"), "old");
  const FileFormForTest building(FileForm::kBeside);
  const SharedWithChildren<int> swapped;
  ASSERT_TRUE(swapped.mapped());
  const HeldRestore restore = RestoreWhileHeld(
      {.calls = {{.nr = __NR_renameat}, {.nr = __NR_renameat2}},
       .event =
           [&](const HeldCall& call) {
             const std::string temporary = call.NamedPath();  // the old name: the temporary
             *swapped = AsTheOtherUser([&] {
               return rename(temporary.c_str(), Path("kept").c_str()) == 0 &&
                      symlinkat("/etc/shadow", AT_FDCWD, temporary.c_str()) == 0;
             });
           }},
      "item", kPrivilegedFile);
  ASSERT_NE(restore.child.status, kUnsupported) << "the supervisor could not hold calls after all";
  EXPECT_TRUE(restore.child.Clean()) << restore.child.Describe();
  ASSERT_TRUE(*swapped);
  EXPECT_EQ(restore.code, 0x4001Au);
  EXPECT_EQ(restore.reason, 0x40009u) << std::hex << restore.reason;
  EXPECT_EQ(PrivilegedWithinTheirReach(""), "") << Tree(target);
  const Entry kept = Inspect(Path("kept"));
  EXPECT_EQ(kept.content, "program");
  EXPECT_EQ(kept.mode, static_cast<mode_t>(S_IFREG | 0755)) << kept.Describe();
}

// The other user races restores of a set-uid file with a capability, round after round: renaming empty root
// directories without the mark over every staging directory they see, and swapping every temporary of the
// restore's they see for a file of theirs. Each restore places its own file or fails (which of the two, and
// how often, is the race's); nothing privileged of root's is ever left where they reach it. The rounds are
// counted, not timed; should the user not have acted in any of them (a machine so loaded that they never
// came in time), more follow, up to a bound, for the test is of what they do.
TEST_F(RestoreMode, RacingOtherUserGetsNoPrivilegedFileAndNoFalseSuccess) {
  constexpr int kSpares = 4;  // empty root directories without the mark, made again each round
  // A round on a FUSE file system costs many times what it costs on the kernel's own.
  const int rounds = test::OnFuse(target) ? 80 : 200;
  const int atMost = 10 * rounds;
  struct Shared {
    std::atomic<int> stop;
    std::atomic<int> acts;
  };
  const SharedWithChildren<Shared> shared;
  ASSERT_TRUE(shared.mapped());
  int watching[2];  // the user says when they watch the target: the rounds begin then
  ASSERT_EQ(pipe(watching), 0);
  const pid_t racer = fork();
  ASSERT_GE(racer, 0);
  if (racer == 0) {
    close(watching[0]);
    if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, kOther, kOther, kOther) != 0 ||
        syscall(SYS_setresuid, kOther, kOther, kOther) != 0) {
      _exit(2);
    }
    // Told of each new entry of the target at once, as a user racing the restore would watch for them.
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, target.c_str(), IN_CREATE) < 0) _exit(3);
    if (write(watching[1], "w", 1) != 1) _exit(4);
    close(watching[1]);
    alignas(struct inotify_event) char events[4096];
    std::set<std::string> planted;  // their own files, whose making they are told of too
    for (int kept = 0; shared->stop.load() == 0;) {
      struct pollfd ready = {watch, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      const ssize_t got = read(watch, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof *event + event->len);
        if (event->len == 0 || std::strncmp(event->name, ".rstr-", 6) != 0 || planted.count(event->name) != 0) {
          continue;
        }
        const std::string path = Path(event->name);
        if (event->mask & IN_ISDIR) {
          for (int spare = 0; spare < kSpares; ++spare) {
            if (rename(Path("spare" + std::to_string(spare)).c_str(), path.c_str()) == 0) {
              ++shared->acts;
              break;
            }
          }
        } else if (rename(path.c_str(), Path("kept" + std::to_string(kept++)).c_str()) == 0) {
          planted.insert(event->name);
          filetest::WriteFile(path, "theirs");
          ++shared->acts;
        }
      }
    }
    _exit(0);
  }
  close(watching[1]);
  char watches = 0;
  const bool racing = read(watching[0], &watches, 1) == 1;  // end of file: the user could not watch
  close(watching[0]);
  int round = 0;
  int successes = 0;
  for (; racing && (round < rounds || (shared->acts.load() == 0 && round < atMost)); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int spare = 0; spare < kSpares; ++spare) mkdir(Path("spare" + std::to_string(spare)).c_str(), 0755);
    const bool replacing = round % 2 == 1;
    if (replacing) filetest::WriteFile(Path("item"), "old");
    const FileFormForTest building(replacing ? FileForm::kUnnamed : FileForm::kInStaging);
    const Common::Error error = Restore("item", kPrivilegedFile);
    if (PrivilegedRestoreSucceeded(error, target)) {
      ++successes;
      ExpectPrivilegedItem();
    }
    EXPECT_EQ(PrivilegedWithinTheirReach(error.GetCode() == 0 ? Path("item") : ""), "") << Tree(target);
    // What the round left: the item, the user's keeps, spares they renamed over a staging directory.
    unlink(Path("item").c_str());
    for (const std::string& name : Listing(target)) {
      if (name.rfind("kept", 0) == 0) unlink(Path(name).c_str());
      if (name.rfind(".rstr-", 0) == 0) rmdir(Path(name).c_str());
    }
    if (HasFailure()) break;
  }
  shared->stop.store(1);
  int status = 0;
  ASSERT_EQ(waitpid(racer, &status, 0), racer);
  EXPECT_TRUE(racing) << "the other user could not watch the target";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(shared->acts.load(), 0) << "the other user never acted, in " << round << " rounds";
  RecordProperty("rounds", round);
  RecordProperty("successes", successes);
  RecordProperty("acts", shared->acts.load());
}

// Just after the restore made its link, the other user puts a link with the same target in its place: one
// of theirs that also has a name in a sticky world-writable directory outside the target, one of theirs
// with no other name, or one of root's with another name there. None is the one made: the restore fails
// with 0x40013 and leaves it exactly as it was, never giving it the stream's owner.
TEST_F(RestoreMode, LinkRenamedOverTheOneMadeIsRefusedAndLeftAlone) {
  const std::string sticky = Sticky();
  ASSERT_EQ(mkdir(sticky.c_str(), 01777), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  const struct {
    const char* name;
    bool theirs;
    bool secondName;  // also named in the sticky directory
  } cases[] = {
      {"their link, named outside too", true, true},
      {"their link", true, false},
      {"root's link, named outside too", false, true},
  };
  const std::string record = UnixRecord(5, S_IFLNK | 0777, LinkTarget(u"t"), 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyTarget();
    const std::string outsideName = sticky + "/link";
    unlink(outsideName.c_str());
    const SharedWithChildren<int> put;
    ASSERT_TRUE(put.mapped());
    const auto swap = [&](const HeldCall&) {
      const auto make = [&] {
        const std::string link = Path("their-link");
        return symlink("t", link.c_str()) == 0 && (!c.secondName || ::link(link.c_str(), outsideName.c_str()) == 0) &&
               rename(link.c_str(), Path("item").c_str()) == 0;
      };
      *put = c.theirs ? AsTheOtherUser(make) : make();
    };
    // The open that takes hold of the link made is the only one with O_PATH that is not of a directory.
    const CallMatch linkOpens = {.nr = __NR_openat, .arg = 2, .mask = O_PATH | O_DIRECTORY, .value = O_PATH};
    const HeldRestore restore =
        RestoreWhileHeld({.calls = {linkOpens}, .event = swap}, "item", Stream({{6, record}}));
    ASSERT_NE(restore.child.status, kUnsupported) << "the supervisor could not hold calls after all";
    EXPECT_TRUE(restore.child.Clean()) << restore.child.Describe();
    ASSERT_TRUE(*put);
    EXPECT_EQ(restore.code, 0x4001Au);
    EXPECT_EQ(restore.reason, 0x40013u) << std::hex << restore.reason;
    const uid_t owner = c.theirs ? kOther : 0;
    struct stat status;
    ASSERT_EQ(LstatNow(Path("item"), status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_nlink, c.secondName ? 2u : 1u);
    if (c.secondName) {
      EXPECT_EQ(Inspect(outsideName).uid, owner);
      EXPECT_EQ(Inspect(outsideName).inode, status.st_ino);
    }
  }
}

// A kernel that lets no unprivileged process link a file it made without a name (before Linux 6.10),
// emulated by refusing every linkat of a descriptor with ENOENT as such a kernel does, and no /proc: a
// restore as another user learns that before it writes the data, builds the file in the staging directory
// and succeeds. With /proc there, as root, the file is linked through /proc/self/fd (no staging directory
// may be made: it is not needed).
TEST_F(RestoreMode, UnnamedFileThatCannotBeLinkedIsKnownBeforeItsData) {
  if (!MakesUnnamedFiles(target)) GTEST_SKIP() << "this file system makes no unnamed files";
  const struct {
    const char* name;
    bool asAnotherUser;  // without /proc, as uid 65534
  } cases[] = {{"another user, no /proc", true}, {"root, /proc there", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyTarget();
    const test::ChildOutcome outcome = test::RunInChildForStatus(
        [&] {
          std::optional<test::EmptyProc> proc;
          if (c.asAnotherUser && !proc.emplace().mounted()) return kUnsupported;
          if (FilterCalls({kDescriptorLinks}, SECCOMP_RET_ERRNO | ENOENT) != 0) return kUnsupported;
          if (!c.asAnotherUser && FilterCalls({kMarkedMkdirs}, SECCOMP_RET_ERRNO | EIO) != 0) return kUnsupported;
          // Back to root at the end (the saved id), so that /proc can be put back.
          if (c.asAnotherUser && (syscall(SYS_setresgid, kOther, kOther, 0) != 0 ||
                                  syscall(SYS_setresuid, kOther, kOther, 0) != 0)) {
            return kUnsupported;
          }
          const Common::Error error = Restore("item", Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 0640)}}));
          if (c.asAnotherUser && (syscall(SYS_setresuid, 0, 0, 0) != 0 || syscall(SYS_setresgid, 0, 0, 0) != 0)) {
            return 103;  // root's ids not had back: the test fails
          }
          return error.GetCode() == 0 ? 0 : 102;
        },
        std::chrono::seconds(60));
    ASSERT_NE(outcome.status, kUnsupported) << "the filter, /proc or ids could not be set up after all";
    EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
    EXPECT_EQ(Listing(target), std::vector<std::string>{"item"}) << Tree(target);
    const Entry item = At("item");
    EXPECT_EQ(item.content, "data");
    EXPECT_EQ(item.mode, static_cast<mode_t>(S_IFREG | 0640));
    EXPECT_EQ(item.uid, c.asAnotherUser ? kOther : 0u);
  }
}

}  // namespace
