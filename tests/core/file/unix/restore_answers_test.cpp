// What a restore does with the answers the system gives it, where an answer is missing or not what it
// seems: a file system that cannot be told (fstatfs refused) counts as FUSE, and the privilege not given
// there is refused with EPERM; an item that lost every name counts as placed only under an object of the
// new-entry owner; a name made while the held-back privileges are given takes them back; a staging
// directory gone before its probe is passed over; no restore leaves a descriptor open; and an owner probe
// that cannot be removed answers nothing. Root restores into a directory uid 65534 can write; calls are
// refused or held in a child process (restore_supervisor.h).
#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <linux/seccomp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/file/unix/posix_backup.h"
#include "core/file/unix/restore_fixture.h"
#include "core/file/unix/restore_held_call.h"
#include "core/file/unix/restore_supervisor.h"
#include "core/file/unix/restore_target.h"

namespace posix_restore {
// gtest prints a verdict by its name.
inline void PrintTo(verdict answer, std::ostream* out) {
  *out << (answer == verdict::kYes ? "yes" : answer == verdict::kNo ? "no" : "cannot be told");
}
}  // namespace posix_restore

namespace {

using namespace restoretest;

// The owner a share that gives new entries someone else gives them here.
constexpr uid_t kSquashedOwner = 1234;

const std::vector<test::Chunk> kFile = Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 0644)}});
const std::vector<test::Chunk> kFifo = Stream({{6, UnixRecord(3, S_IFIFO | 0640)}});

// The errno an error carries: the POSIX record of its chain (MakePosixFileError attaches one); -1 where
// there is none.
int64_t ErrnoOf(const Common::Error& error) {
  for (Common::Error at = error; !at.IsEmpty(); at = at.GetReason()) {
    if (at.GetCode() == Common::kPosixErrorCode) return static_cast<int64_t>(at.GetNumberField("code"));
  }
  return -1;
}

// How a restore in a child process ended, shared with the test process.
struct Outcome {
  uint32_t code;
  uint32_t reason;
  int64_t reasonErrno;  // ErrnoOf the reason
};

// What the child process of a restore sets up before it restores.
struct ChildPlan {
  FileForm form = FileForm::kUnnamed;
  bool asOnFuse = false;     // the seam: the target is taken for one on FUSE
  std::optional<Hold> hold;  // calls held by a supervisor, whose events act as root
  std::vector<std::pair<CallMatch, int>> refused;  // each call refused with its errno (SECCOMP_RET_ERRNO)
  bool squashed = false;     // the restoring thread's new entries are kSquashedOwner's (NewEntriesOwnedBy)
};

// A file whose mode has a set-id bit, or that has a file capability; links not followed.
bool CarriesAPrivilege(const std::string& path) {
  struct stat status;
  return LstatNow(path, status) == 0 && S_ISREG(status.st_mode) &&
         ((status.st_mode & 06000) != 0 || !FileCapabilityOf(path).empty());
}
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
bool IsStagingName(const std::string& name) { return name.rfind(".rstr-", 0) == 0; }

// A new file of `content` under `path`, never over what stands there.
bool MakeFile(const std::string& path, const std::string& content) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  const bool written = write(descriptor, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  return close(descriptor) == 0 && written;
}

// The descriptors open in this process and what each leads to, the listing's own left out.
std::map<int, std::string> OpenDescriptors() {
  std::map<int, std::string> open;
  DIR* listing = opendir("/proc/self/fd");
  if (!listing) return open;
  const int own = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
    char text[PATH_MAX];
    const ssize_t length = readlink((std::string("/proc/self/fd/") + entry->d_name).c_str(), text, sizeof text);
    open[std::atoi(entry->d_name)] = length > 0 ? std::string(text, static_cast<size_t>(length)) : "?";
  }
  closedir(listing);
  return open;
}
// Those of `after` that `before` does not hold, one a line.
std::string OpenedSince(const std::map<int, std::string>& before, const std::map<int, std::string>& after) {
  std::string text;
  for (const auto& [descriptor, path] : after) {
    const auto was = before.find(descriptor);
    if (was == before.end() || was->second != path) text += std::to_string(descriptor) + " -> " + path + "\n";
  }
  return text;
}

class RestoreAnswers : public SharedTarget {
 protected:
  // Restores `name` from `stream` in a child process set up as `plan` says. Where the child cannot be set up
  // so (no seccomp, no fsuid), the status is kUnsupported or kCannotSetUp, decided before the restore.
  //
  // The restore runs in a thread of its own, which alone gets the filters and the fsuid: the child's leak
  // check, which stops every thread (the supervisor's too) and then lists them again, must not have its
  // calls held.
  test::ChildOutcome RestoreInChild(Outcome& outcome, const std::string& name, const std::vector<test::Chunk>& stream,
                                    ChildPlan plan) {
    const auto restore = [&] {
      const FileFormForTest building(plan.form);
      RestoreAsOnFuseForTest = plan.asOnFuse;  // the child's own copy
      std::optional<CallSupervisor> supervisor;
      if (plan.hold && !supervisor.emplace(std::move(*plan.hold)).holding()) return kUnsupported;
      if (plan.squashed && !NewEntriesOwnedBy(kSquashedOwner)) return kCannotSetUp;
      for (const auto& [call, error] : plan.refused) {
        if (FilterCalls({call}, SECCOMP_RET_ERRNO | static_cast<uint32_t>(error)) != 0) return kUnsupported;
      }
      const Common::Error error = Restore(name, stream);
      outcome = {error.GetCode(), error.GetReason().GetCode(), ErrnoOf(error.GetReason())};
      return 0;
    };
    return test::RunInChildForStatus(
        [&] {
          int status = 0;
          std::thread([&] { status = restore(); }).join();
          return status;
        },
        std::chrono::seconds(60));
  }
  // Whether a held *at call names `name` in the target itself by its arguments `directory` and `nameArgument`.
  bool NamesInTarget(const HeldCall& call, int directory, int nameArgument, const std::string& name) const {
    return CallerPath(call, directory, nameArgument) == realTarget_ + "/" + name;
  }
};

// Why a child set up by RestoreInChild could not run the restore here (decided before it); empty where it
// ran.
std::string CannotRunHere(const test::ChildOutcome& child) {
  if (child.status == kUnsupported) return "the kernel cannot refuse or hold calls";
  if (child.status == kCannotSetUp) return "the fsuid cannot be changed here";
  return "";
}

// ---- FUSE, and what cannot be told

// Where the target is on FUSE (the seam), or its file system cannot be told because fstatfs fails, a set-uid
// file, a set-group-id directory and a file capability are not given: the item takes its name with the
// mode without the set-id bits and without the capability, and the restore reports access denied with
// errno EPERM, as for an owner it could not set.
TEST_F(RestoreAnswers, NoPrivilegeWhereTheTargetIsOrMayBeFuse) {
  struct Item {
    const char* name;
    std::vector<test::Chunk> stream;
    mode_t given;
  };
  std::vector<Item> items = {
      {"set-uid file", Stream({{4, "program"}, {6, UnixRecord(0, S_IFREG | 04755)}}), S_IFREG | 0755},
      {"set-group-id directory", Stream({{1, Le32(0x10)}, {6, UnixRecord(128, S_IFDIR | 02755)}}), S_IFDIR | 0755},
  };
  std::string stored;
  if (TakesFileCapability(target, kCapability, stored) && !stored.empty()) {
    items.push_back({"file capability",
                     Stream({{4, "program"}, {6, UnixRecord(0, S_IFREG | 0755)}, {7, XattrRecord(kCapabilityName, kCapability)}}),
                     S_IFREG | 0755});
  }
  const struct {
    const char* name;
    bool asOnFuse;
    int refusal;  // fstatfs's errno; 0: it runs
  } ways[] = {{"on FUSE", true, 0}, {"fstatfs fails with EIO", false, EIO}, {"no fstatfs (ENOSYS)", false, ENOSYS}};
  for (const auto& way : ways) {
    for (const Item& item : items) {
      SCOPED_TRACE(std::string(item.name) + ", " + way.name);
      EmptyTarget();
      const SharedWithChildren<Outcome> outcome;
      ASSERT_TRUE(outcome.mapped());
      ChildPlan plan;
      plan.asOnFuse = way.asOnFuse;
      if (way.refusal != 0) plan.refused = {{{.nr = __NR_fstatfs}, way.refusal}};
      const test::ChildOutcome child = RestoreInChild(*outcome, "item", item.stream, std::move(plan));
      if (!CannotRunHere(child).empty()) GTEST_SKIP() << CannotRunHere(child);
      EXPECT_TRUE(child.Clean()) << child.Describe();
      const Entry restored = At("item");
      EXPECT_EQ(restored.mode, item.given) << "a privilege was given where the file system may be FUSE: "
                                           << restored.Describe();
      EXPECT_EQ(FileCapabilityOf(Path("item")), "") << "a capability was given where the file system may be FUSE";
      EXPECT_EQ(outcome->code, 0x4001Au) << "the privilege not given was not reported";
      EXPECT_EQ(outcome->reason, 0x40014u) << std::hex << outcome->reason;
      EXPECT_EQ(outcome->reasonErrno, EPERM) << "the refusal carries errno " << outcome->reasonErrno << ", not EPERM";
      EXPECT_EQ(Listing(target), std::vector<std::string>{"item"}) << Tree(target);
    }
  }
}

// ---- the name lost

// Beside the item, right after the link or rename that gave the file its name, someone removes it from that
// name and puts an object of their own there, so that the file has no name left. Only an object of the
// new-entry owner (another restore's of that name, say) means the file took the name and was replaced since:
// success. The other user's object under the name is never reported as the item: 0x40009, and their object
// stays as it is.
TEST_F(RestoreAnswers, ItemThatLostEveryNameCountsAsPlacedOnlyUnderTheNewEntryOwnersObject) {
  for (const bool replacing : {false, true}) {
    for (const bool theirs : {true, false}) {
      SCOPED_TRACE(std::string(replacing ? "replacing a file" : "name free") +
                   (theirs ? ", the other user's object" : ", another restore's object"));
      EmptyTarget();
      if (replacing) filetest::WriteFile(Path("item"), "old");
      const SharedWithChildren<int> swapped;
      const SharedWithChildren<Outcome> outcome;
      ASSERT_TRUE(swapped.mapped() && outcome.mapped());
      const std::string item = Path("item");
      const std::string content = theirs ? "theirs" : "another restore's";
      const auto act = [&](const HeldCall& call) {
        if (*swapped || !NamesInTarget(call, 2, 3, "item")) return;
        const auto swap = [&] { return unlink(item.c_str()) == 0 && MakeFile(item, content); };
        *swapped = theirs ? AsTheOtherUser(swap) : swap();
      };
      ChildPlan plan;
      plan.form = FileForm::kBeside;
      plan.hold = Hold{.calls = {{.nr = __NR_linkat}, {.nr = __NR_renameat}, {.nr = __NR_renameat2}},
                       .nth = -1, .afterTheCall = true, .event = act};
      const test::ChildOutcome child = RestoreInChild(*outcome, "item", kFile, std::move(plan));
      if (!CannotRunHere(child).empty()) GTEST_SKIP() << CannotRunHere(child);
      EXPECT_TRUE(child.Clean()) << child.Describe();
      ASSERT_TRUE(*swapped) << "the name was never swapped";
      const Entry now = At("item");
      EXPECT_EQ(now.content, content) << now.Describe();
      EXPECT_EQ(now.uid, theirs ? kOtherUserId : 0u) << now.Describe();
      if (theirs) {
        EXPECT_EQ(outcome->code, 0x4001Au) << "success reported with the other user's file under the name";
        EXPECT_EQ(outcome->reason, 0x40009u) << std::hex << outcome->reason;
      } else {
        EXPECT_EQ(outcome->code, 0u) << "a file replaced by another restore of its name counts as placed: "
                                     << std::hex << outcome->reason;
      }
      EXPECT_EQ(Listing(target), std::vector<std::string>{"item"}) << Tree(target);
    }
  }
}

// ---- the held-back privileges

// Beside the item the set-uid bit and the capability wait until the file stands under its name alone. Right
// after the last of them is given, a second name is made for the file (root makes it here: where the kernel
// protects hard links, the other user could not link a set-uid file of root's, a file system that does not
// would let them): the restore takes both back and fails with 0x40009, so no name leads to a privileged
// file.
TEST_F(RestoreAnswers, NameMadeWhilePrivilegesAreGivenTakesThemBack) {
  if (OnFuse(target)) GTEST_SKIP() << "on FUSE a restore gives no privilege";
  std::string stored;
  const bool capabilities = TakesFileCapability(target, kCapability, stored) && !stored.empty();
  const struct {
    const char* name;
    std::vector<test::Chunk> stream;
    bool capability;  // the last step: the capability's fsetxattr; else the set-uid fchmod
  } cases[] = {
      {"set-uid with a capability", kPrivilegedFile, true},
      {"set-uid alone", Stream({{4, "program"}, {6, UnixRecord(0, S_IFREG | 04755, "", 0, 0)}}), false},
  };
  for (const auto& c : cases) {
    if (c.capability && !capabilities) continue;
    for (const bool replacing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (replacing ? ", replacing a file" : ", name free"));
      EmptyTarget();
      if (replacing) filetest::WriteFile(Path("item"), "old");
      const SharedWithChildren<int> linked;
      const SharedWithChildren<Outcome> outcome;
      ASSERT_TRUE(linked.mapped() && outcome.mapped());
      const auto act = [&](const HeldCall& call) {
        const bool last = c.capability ? call.nr == __NR_fsetxattr && call.TextAt(call.args[1]) == kCapabilityName
                                       : call.nr == __NR_fchmod && (call.args[1] & S_ISUID);
        if (*linked || !last) return;
        *linked = link(Path("item").c_str(), Path("second").c_str()) == 0;
      };
      ChildPlan plan;
      plan.form = FileForm::kBeside;
      plan.hold = Hold{.calls = {{.nr = __NR_fsetxattr}, {.nr = __NR_fchmod}}, .nth = -1, .afterTheCall = true, .event = act};
      const test::ChildOutcome child = RestoreInChild(*outcome, "item", c.stream, std::move(plan));
      if (!CannotRunHere(child).empty()) GTEST_SKIP() << CannotRunHere(child);
      EXPECT_TRUE(child.Clean()) << child.Describe();
      ASSERT_TRUE(*linked) << "no second name was made";
      EXPECT_EQ(outcome->code, 0x4001Au) << "the second name made meanwhile was not reported";
      EXPECT_EQ(outcome->reason, 0x40009u) << std::hex << outcome->reason;
      EXPECT_EQ(At("item").content, "program");
      for (const std::string& name : Listing(target)) {
        EXPECT_FALSE(CarriesAPrivilege(Path(name))) << name << " leads to a file that kept its privileges: "
                                                    << Inspect(Path(name)).Describe();
      }
    }
  }
}

// ---- the staging directory

// Where mkdir drops the staging mark (emulated: each directory made with the mark loses it at once), a probe
// directory made inside the staging directory tells so. The other user removes the fresh staging directory
// after the restore has opened and looked at it, before that probe: no probe can be made in it, so it is
// passed over and another made, and the restore succeeds.
TEST_F(RestoreAnswers, StagingDirectoryGoneBeforeItsProbeIsPassedOver) {
  const struct {
    const char* name;
    std::vector<test::Chunk> stream;
    mode_t type;
  } items[] = {{"file", kFile, S_IFREG}, {"fifo", kFifo, S_IFIFO}};
  for (const auto& item : items) {
    SCOPED_TRACE(item.name);
    EmptyTarget();
    struct Seen {
      int made;     // staging directories made
      int listed;   // the first one was listed (its emptiness checked)
      int removed;  // then removed
    };
    const SharedWithChildren<Seen> seen;
    const SharedWithChildren<Outcome> outcome;
    ASSERT_TRUE(seen.mapped() && outcome.mapped());
    const auto act = [&](const HeldCall& call) {
      if (call.nr == __NR_mkdirat) {
        const std::string made = call.NamedPath();
        chmod(made.c_str(), 0700);
        if (Parent(made) == realTarget_) ++seen->made;
        return;
      }
      // The last look at the staging directory before its probe: the emptiness check's rewind.
      const std::string directory = CallerDescriptorPath(call, static_cast<int64_t>(call.args[0]));
      if (seen->removed || Parent(directory) != realTarget_ || !IsStagingName(BaseName(directory))) return;
      if (call.nr == __NR_getdents64) {
        seen->listed = 1;
      } else if (seen->listed) {
        seen->removed = AsTheOtherUser([&] { return rmdir(directory.c_str()) == 0; });
      }
    };
    ChildPlan plan;
    plan.form = FileForm::kInStaging;
    plan.hold = Hold{.calls = {{.nr = __NR_mkdirat, .arg = 2, .mask = 07777, .value = 01700},
                               {.nr = __NR_getdents64},
                               {.nr = __NR_lseek}},
                     .nth = -1, .afterTheCall = true, .event = act};
    const test::ChildOutcome child = RestoreInChild(*outcome, "item", item.stream, std::move(plan));
    if (!CannotRunHere(child).empty()) GTEST_SKIP() << CannotRunHere(child);
    EXPECT_TRUE(child.Clean()) << child.Describe();
    ASSERT_TRUE(seen->removed) << "the staging directory was never removed";
    EXPECT_EQ(outcome->code, 0u) << "a staging directory removed before its probe failed the restore: " << std::hex
                                 << outcome->reason << " errno " << std::dec << outcome->reasonErrno;
    EXPECT_EQ(seen->made, 2) << "not one more staging directory made";
    EXPECT_EQ(At("item").mode & S_IFMT, item.type) << At("item").Describe();
    EXPECT_EQ(Listing(target), std::vector<std::string>{"item"}) << Tree(target);
  }
}

// Every restore, one that uses a staging directory above all, closes what it opened: in this process, no
// descriptor is open after it that was not before, whether it succeeds or fails.
TEST_F(RestoreAnswers, RestoresLeaveNoDescriptorOpen) {
  const struct {
    const char* name;
    FileForm form;
    std::vector<test::Chunk> stream;
    bool replacing;  // a file stands under the name
    uint32_t code;
  } cases[] = {
      {"file in the staging directory", FileForm::kInStaging, kFile, false, 0},
      {"unnamed file over a file, by a second name in the staging directory", FileForm::kUnnamed, kFile, true, 0},
      {"fifo", FileForm::kUnnamed, kFifo, false, 0},
      {"file in the staging directory that fails", FileForm::kInStaging, Stream({{4, "data"}, {7, "short"}}), false,
       0x4001A},
      {"file beside the item", FileForm::kBeside, kFile, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileFormForTest building(c.form);
    // Once before: what the process opens once, for good, is open before the count.
    for (int round = 0; round < 2; ++round) {
      EmptyTarget();
      if (c.replacing) filetest::WriteFile(Path("item"), "old");
      const std::map<int, std::string> before = OpenDescriptors();
      const Common::Error error = Restore("item", c.stream);
      const std::map<int, std::string> after = OpenDescriptors();
      ASSERT_EQ(error.GetCode(), c.code) << filetest::TextOf(error.GetReason());
      if (round == 1) {
        EXPECT_EQ(OpenedSince(before, after), "") << "descriptors the restore left open";
        EXPECT_EQ(OpenedSince(after, before), "") << "descriptors the restore closed that were not its own";
      }
    }
  }
}

// ---- the owner probe

// Where new entries get another owner than the effective user's, the owner of what the restore makes is
// probed with a file of its own; without unnamed files it is named, and here its removal is refused. The
// question is not answered: the restore fails with the removal's errno and leaves nothing but the probe,
// which could not be removed: no staging directory, no item.
TEST_F(RestoreAnswers, OwnerProbeThatCannotBeRemovedFailsTheRestore) {
  const struct {
    const char* name;
    std::vector<test::Chunk> stream;
  } items[] = {{"fifo", kFifo}, {"file in the staging directory", Stream({{4, "data"}, {6, UnixRecord(0, S_IFREG | 0640)}})}};
  for (const auto& item : items) {
    SCOPED_TRACE(item.name);
    EmptyTarget();
    const SharedWithChildren<Outcome> outcome;
    ASSERT_TRUE(outcome.mapped());
    ChildPlan plan;
    plan.form = FileForm::kInStaging;
    plan.squashed = true;
    // The probe is the only name the restore removes with unlinkat's flags 0 here.
    plan.refused = {{{.nr = __NR_openat, .arg = 2, .mask = O_TMPFILE, .value = O_TMPFILE}, EOPNOTSUPP},
                    {{.nr = __NR_unlinkat, .arg = 2, .mask = 0xFFFFFFFFu, .value = 0}, EBUSY}};
    const test::ChildOutcome child = RestoreInChild(*outcome, "item", item.stream, std::move(plan));
    if (!CannotRunHere(child).empty()) GTEST_SKIP() << CannotRunHere(child);
    EXPECT_TRUE(child.Clean()) << child.Describe();
    EXPECT_EQ(outcome->code, 0x4001Au) << "success reported on an owner probe that stayed behind";
    EXPECT_EQ(outcome->reasonErrno, EBUSY) << std::hex << outcome->reason;
    // Only the probe that could not be removed stays: a regular file of that owner.
    const std::vector<std::string> left = Listing(target);
    EXPECT_EQ(left.size(), 1u) << "left behind:\n" << Tree(target);
    for (const std::string& name : left) {
      const Entry probe = At(name);
      EXPECT_TRUE(IsStagingName(name) && S_ISREG(probe.mode) && probe.uid == kSquashedOwner)
          << name << " is not the probe: " << probe.Describe();
    }
  }
}

// The question a probe that stayed could not answer is asked anew: the next question makes another probe,
// which answers for the owner its own thread's new entries get, not for the one the first probe showed.
// Asked of a restore_target itself: a restore ends at the first question that cannot be answered, so only
// the target can be asked twice.
TEST_F(RestoreAnswers, OwnerIsProbedAgainAfterAProbeThatStayed) {
  struct Answers {
    posix_restore::verdict first, second;
    int firstErrno;
  };
  const SharedWithChildren<Answers> answers;
  ASSERT_TRUE(answers.mapped());
  const test::ChildOutcome child = test::RunInChildForStatus(
      [&] {
        posix_restore::restore_target held(target);
        // The first question in a thread of its own, whose new entries are kSquashedOwner's, and whose
        // filters (a thread's own) refuse unnamed files and the probe's removal.
        int status = 0;
        std::thread([&] {
          if (!NewEntriesOwnedBy(kSquashedOwner)) {
            status = kCannotSetUp;
            return;
          }
          const CallMatch unnamed = {.nr = __NR_openat, .arg = 2, .mask = O_TMPFILE, .value = O_TMPFILE};
          const CallMatch removals = {.nr = __NR_unlinkat};
          if (FilterCalls({unnamed}, SECCOMP_RET_ERRNO | EOPNOTSUPP) != 0 ||
              FilterCalls({removals}, SECCOMP_RET_ERRNO | EBUSY) != 0) {
            status = kUnsupported;
            return;
          }
          answers->first = held.IsNewEntryOwner(kSquashedOwner);
          answers->firstErrno = errno;
        }).join();
        if (status != 0) return status;
        // The second as root, whose new entries are root's.
        answers->second = held.IsNewEntryOwner(kSquashedOwner);
        return 0;
      },
      std::chrono::seconds(60));
  if (!CannotRunHere(child).empty()) GTEST_SKIP() << CannotRunHere(child);
  EXPECT_TRUE(child.Clean()) << child.Describe();
  EXPECT_EQ(answers->first, posix_restore::verdict::kUnknown) << "a probe that stayed answered the question";
  EXPECT_EQ(answers->firstErrno, EBUSY);
  EXPECT_EQ(answers->second, posix_restore::verdict::kNo) << "the next question was not probed again";
  const std::vector<std::string> left = Listing(target);
  ASSERT_EQ(left.size(), 1u) << "only the probe that could not be removed stays:\n" << Tree(target);
  EXPECT_EQ(At(left[0]).uid, kSquashedOwner) << At(left[0]).Describe();
}

}  // namespace
