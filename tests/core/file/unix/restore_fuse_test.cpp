// A restore onto a FUSE file system (a bindfs mount of the test's own, plain and with a uid mapping), whose
// server, not the kernel, decides which object an owner, mode or attribute change made through a descriptor
// reaches: bindfs serves it by the path it has for the descriptor. Root restores into a directory of another
// user's (uid 65534), who can rename entries of its backing directory behind the mount. The restore gives no
// set-id bit and no file capability there, reports that as it reports an owner it cannot set, and makes no
// device node in such a directory; so nothing the user puts in the backing directory ever gets either. The
// same holds for a bindfs mounted below a target that is not on FUSE: what decides is the file system of the
// object the restore changes.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/file/unix/restore_fixture.h"
#include "core/file/unix/restore_held_call.h"
#include "core/file/unix/restore_supervisor.h"

namespace {

using namespace restoretest;

constexpr uid_t kOther = kOtherUserId;
// A device number of the local-use range, so that no node made here reaches a real device.
constexpr unsigned kMajor = 240;
constexpr unsigned kMinor = 1;

// The mounts: plain, and with every entry shown as the other user's.
const char* const kMappings[] = {"", "-u 65534 -g 65534"};

// Every file below `directory` whose content is `content`, one path each.
std::vector<std::string> FilesHolding(const std::string& directory, const std::string& content) {
  std::vector<std::string> found;
  for (const std::string& name : Listing(directory)) {
    const std::string path = directory + "/" + name;
    const Entry entry = Inspect(path);
    if (S_ISDIR(entry.mode)) {
      for (const std::string& inner : FilesHolding(path, content)) found.push_back(inner);
    } else if (S_ISREG(entry.mode) && entry.content == content) {
      found.push_back(path);
    }
  }
  return found;
}

class RestoreFuse : public RestoreTarget {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root and for another user";
    if (!reachable_.refusal().empty()) GTEST_SKIP() << reachable_.refusal();
    RestoreTarget::SetUp();
  }

  // Mounts a bindfs with `mapping` and makes the directory the restores go to, T, on it: the other user's,
  // mode 0755, in the backing directory and so on the mount. Null where the machine cannot mount one
  // (refusal_ says why) or the mount failed (a test failure).
  std::unique_ptr<BindfsMount> Mount(const char* mapping) {
    const std::string base = reachable_.file(mapping[0] ? "mapped" : "plain");
    if (mkdir(base.c_str(), 0755) != 0) {
      ADD_FAILURE() << "cannot make " << base;
      return nullptr;
    }
    auto fuse = std::make_unique<BindfsMount>(base, mapping);
    refusal_ = fuse->refusal();
    const std::string backing = fuse->source() + "/T";
    if (!fuse->mounted() || mkdir(backing.c_str(), 0755) != 0 || chown(backing.c_str(), kOther, kOther) != 0) {
      if (refusal_.empty() && fuse->mounted()) ADD_FAILURE() << "cannot make " << backing;
      return nullptr;
    }
    target = fuse->mount() + "/T";
    return fuse;
  }

  // How a restore in a child process ended.
  struct Outcome {
    test::ChildOutcome child;
    int returned = 0;
    uint32_t code = 0;
    uint32_t reason = 0;
    uint64_t reasonErrno = 0;  // the errno the reason carries
    int questions = 0;         // the callback's
    uint32_t asked = 0;        // the reason of the first question's error: the failure it asks about
  };
  // Restores `name` from `chunks` in a child process, with a callback that answers `answer` (none where
  // below 0) and, where `hold` is given, with its calls held.
  Outcome RestoreInChild(const std::string& name, const std::vector<test::Chunk>& chunks, int answer,
                         std::optional<Hold> hold = std::nullopt) {
    const SharedWithChildren<Outcome> result;
    Outcome outcome;
    if (!result.mapped()) {
      ADD_FAILURE() << "no memory to share with the child";
      return outcome;
    }
    outcome.child = test::RunInChildForStatus(
        [&] {
          std::optional<CallSupervisor> supervisor;
          if (hold && !supervisor.emplace(std::move(*hold)).holding()) return kUnsupported;
          test::RecordingCallback callback;
          callback.answer = static_cast<uint32_t>(answer);
          const Common::Error error = Restore(name, chunks, answer < 0 ? nullptr : &callback);
          result->returned = 1;
          result->code = error.GetCode();
          result->reason = error.GetReason().GetCode();
          result->reasonErrno = error.GetReason().GetReason().GetNumberField("code");
          result->questions = static_cast<int>(callback.questions.size());
          if (!callback.questions.empty()) result->asked = callback.questions[0].first.GetReason().GetCode();
          return 0;
        },
        std::chrono::seconds(60));
    outcome.returned = result->returned;
    outcome.code = result->code;
    outcome.reason = result->reason;
    outcome.reasonErrno = result->reasonErrno;
    outcome.questions = result->questions;
    outcome.asked = result->asked;
    return outcome;
  }

  test::ScratchDir reachable_{test::Reach::kOtherUsers};
  std::string refusal_;  // why this machine cannot mount a bindfs
};

// Nobody acting: a set-uid root program with a file capability is restored without either, and that is
// reported as an owner that cannot be set is: the callback is asked, and its answer decides the result.
// A device node is not made in a directory another user can write (0x4000E), only in one nobody else can.
// Plain and with a uid mapping.
TEST_F(RestoreFuse, GivesNoSetIdBitCapabilityOrDeviceNode) {
  const std::vector<test::Chunk> device =
      Stream({{6, UnixRecord(1, S_IFCHR | 0600, DeviceNumbers(kMajor, kMinor), 0, 0)}, {5, Times(kRestoredTime)}});
  for (const char* mapping : kMappings) {
    SCOPED_TRACE(std::string("bindfs ") + mapping);
    const std::unique_ptr<BindfsMount> mounted = Mount(mapping);
    if (!refusal_.empty()) GTEST_SKIP() << refusal_;
    if (!mounted) return;
    const BindfsMount& fuse = *mounted;
    for (const uint32_t answer : {2u, 0u}) {
      SCOPED_TRACE("callback answers " + std::to_string(answer));
      EmptyTarget();
      const Outcome file = RestoreInChild("item", kPrivilegedFile, static_cast<int>(answer));
      ASSERT_TRUE(file.child.Clean()) << file.child.Describe();
      EXPECT_EQ(file.questions, 1);
      EXPECT_EQ(file.code, answer == 2 ? 0u : 0x4001Au) << std::hex << file.reason;
      const Entry item = Inspect(fuse.source() + "/T/item");
      EXPECT_EQ(item.content, "program");
      EXPECT_EQ(item.mode, static_cast<mode_t>(S_IFREG | 0755)) << item.Describe();
      EXPECT_EQ(FileCapabilityOf(fuse.source() + "/T/item"), "");
    }
    EmptyTarget();
    const Outcome node = RestoreInChild("node", device, 2);
    ASSERT_TRUE(node.child.Clean()) << node.child.Describe();
    EXPECT_EQ(node.code, 0x4001Au);
    EXPECT_EQ(node.reason, 0x4000Eu) << std::hex << node.reason;
    EXPECT_EQ(Listing(fuse.source() + "/T"), std::vector<std::string>{}) << Tree(fuse.source() + "/T");
    // In a directory of root's that nobody else can write, the node is made; the uid mapping shows it as the
    // other user's, and there it is not.
    const std::string own = fuse.source() + "/own";
    ASSERT_EQ(mkdir(own.c_str(), 0755), 0);
    ASSERT_EQ(chmod(own.c_str(), 0755), 0);
    target = fuse.mount() + "/own";
    const Outcome ownNode = RestoreInChild("node", device, 2);
    ASSERT_TRUE(ownNode.child.Clean()) << ownNode.child.Describe();
    if (mapping[0]) {
      EXPECT_EQ(ownNode.reason, 0x4000Eu) << std::hex << ownNode.reason;
      EXPECT_EQ(Listing(own), std::vector<std::string>{}) << Tree(own);
      continue;
    }
    EXPECT_EQ(ownNode.code, 0u) << std::hex << ownNode.reason;
    struct stat status;
    ASSERT_EQ(lstat((own + "/node").c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    EXPECT_EQ(status.st_rdev, makedev(kMajor, kMinor));
  }
}

// At the owner step, the mode step, right after the rename that gives the file its name, and at the steps
// that give it the set-uid bit and capability held back until then (where a restore still comes to them),
// the other user swaps, in the backing directory, whatever lies where the restore's file is for a program of
// theirs: the file itself where it stands in T, else the staging directory that holds it. Their program
// never gets a set-id bit or a capability, plain and with a uid mapping.
TEST_F(RestoreFuse, BackingDirectoryRenamesNeverGiveTheOtherUserAPrivilege) {
  const struct {
    const char* name;
    std::vector<CallMatch> calls;  // the step's calls
    bool afterTheCall;             // the other user acts once one is done (else before it runs)
    bool comes;  // every restore makes one (one that gives no privilege makes no held-back step)
  } steps[] = {
      {"owner", {{.nr = __NR_fchownat}, {.nr = __NR_fchown}}, false, true},
      {"mode", {{.nr = __NR_fchmod, .arg = 1, .mask = 07777, .value = 0755}}, false, true},
      {"placing rename", {{.nr = __NR_renameat}, {.nr = __NR_renameat2}}, true, true},
      {"held-back mode", {{.nr = __NR_fchmod, .arg = 1, .mask = 07777, .value = 04755}}, false, false},
      {"held-back capability", {{.nr = __NR_fsetxattr}}, false, false},
  };
  for (const char* mapping : kMappings) {
    const std::unique_ptr<BindfsMount> mounted = Mount(mapping);
    if (!refusal_.empty()) GTEST_SKIP() << refusal_;
    if (!mounted) return;
    const BindfsMount& fuse = *mounted;
    const std::string backingTarget = fuse.source() + "/T";
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string("bindfs ") + mapping + ", at the " + step.name + " step");
      EmptyTarget();
      const SharedWithChildren<int> swapped;
      ASSERT_TRUE(swapped.mapped());
      const auto swap = [&](const HeldCall& call) {
        // Where the file is: the rename's new name, else where the descriptor changed leads.
        const bool renaming = call.nr == __NR_renameat || call.nr == __NR_renameat2;
        const std::string file = fuse.Backing(
            renaming ? CallerPath(call, 2, 3) : CallerDescriptorPath(call, static_cast<int64_t>(call.args[0])));
        if (file.empty() || *swapped) return;
        const std::string parent = file.substr(0, file.rfind('/'));
        *swapped = AsTheOtherUser([&] {
          // Where the file lies in T they move it; a staging directory they move whole, and make their own.
          const bool inTarget = parent == backingTarget;
          const std::string moved = backingTarget + (inTarget ? "/kept" : "/stolen");
          if (rename((inTarget ? file : parent).c_str(), moved.c_str()) != 0) return false;
          if (!inTarget && mkdir(parent.c_str(), 0755) != 0) return false;
          filetest::WriteFile(file, "theirs");
          return chmod(file.c_str(), 0755) == 0;
        });
      };
      const Outcome restore =
          RestoreInChild("item", kPrivilegedFile, -1,
                         Hold{.calls = step.calls, .afterTheCall = step.afterTheCall, .event = swap});
      ASSERT_NE(restore.child.status, kUnsupported) << "the kernel cannot hold calls for a supervisor";
      EXPECT_TRUE(restore.child.Clean()) << restore.child.Describe();
      if (step.comes) {
        EXPECT_TRUE(*swapped) << "the step never came, or the other user could not act";
      }
      const std::vector<std::string> theirs = FilesHolding(backingTarget, "theirs");
      EXPECT_EQ(theirs.empty(), !*swapped) << Tree(backingTarget);
      for (const std::string& program : theirs) {
        const Entry entry = Inspect(program);
        EXPECT_EQ(entry.mode & 07000, 0u) << program << ": " << entry.Describe();
        EXPECT_EQ(FileCapabilityOf(program), "") << program << ": " << entry.Describe();
      }
    }
  }
}

// Below a target on the kernel's own file system, a file system mounted at the name of a directory item
// that the stream records set-group-id (root:50 02775): the restore reuses the mount's root as any directory
// under the name, and the FUSE question is asked of the file system that holds it, not of the target's. A
// bindfs whose backing directory is the other user's gets no set-group-id bit, neither through the mount
// nor in its backing directory, and that is reported as an owner that cannot be set is (0x40014, errno
// EPERM): the failure is the result without a callback, the callback's answer to go on makes it a success.
// A tmpfs mounted there is the kernel's, and gets the bit.
TEST_F(RestoreFuse, MountBelowTheTargetIsAskedOfItsOwnFileSystem) {
  if (OnFuse(target)) GTEST_SKIP() << "the scratch target " << target << " is itself on FUSE";
  const std::vector<test::Chunk> setGid =
      Stream({{1, Le32(0x10)}, {6, UnixRecord(128, S_IFDIR | 02775, "", 0, 50)}, {5, Times(kRestoredTime)}});
  // bindfs at target/mount, of target/source.
  BindfsMount fuse(target, "");
  if (!fuse.refusal().empty()) GTEST_SKIP() << fuse.refusal();
  ASSERT_TRUE(fuse.mounted());
  for (const int answer : {-1, 2}) {
    SCOPED_TRACE(answer < 0 ? "no callback" : "callback answers 2");
    ASSERT_EQ(chown(fuse.source().c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(fuse.source().c_str(), 0755), 0);
    const Outcome restore = RestoreInChild("mount", setGid, answer);
    ASSERT_TRUE(restore.child.Clean()) << restore.child.Describe();
    if (answer < 0) {
      EXPECT_EQ(restore.code, 0x4001Au);
      EXPECT_EQ(restore.reason, 0x40014u) << std::hex << restore.reason;
      EXPECT_EQ(restore.reasonErrno, static_cast<uint64_t>(EPERM));
    } else {
      EXPECT_EQ(restore.code, 0u) << std::hex << restore.reason;
      EXPECT_EQ(restore.questions, 1);
      EXPECT_EQ(restore.asked, 0x40014u) << std::hex << restore.asked;
    }
    for (const std::string& path : {fuse.mount(), fuse.source()}) {
      const Entry directory = Inspect(path);
      EXPECT_EQ(directory.mode, static_cast<mode_t>(S_IFDIR | 0775)) << path << ": " << directory.Describe();
      EXPECT_EQ(directory.gid, 50u) << path << ": " << directory.Describe();
    }
  }

  const std::string tmpfs = Path("tmpfs");
  ASSERT_EQ(mkdir(tmpfs.c_str(), 0755), 0);
  ASSERT_EQ(mount("tmpfs", tmpfs.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755"), 0) << std::strerror(errno);
  const Outcome kernels = RestoreInChild("tmpfs", setGid, -1);
  const Entry mounted = Inspect(tmpfs);
  EXPECT_EQ(umount2(tmpfs.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  ASSERT_TRUE(kernels.child.Clean()) << kernels.child.Describe();
  EXPECT_EQ(kernels.code, 0u) << std::hex << kernels.reason;
  EXPECT_EQ(mounted.mode, static_cast<mode_t>(S_IFDIR | 02775)) << mounted.Describe();
}

}  // namespace
