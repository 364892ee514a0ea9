// A file's set-id bits and file capability are given all or nothing. And where a FUSE server, not the
// kernel, decides what a descriptor's owner and mode changes reach, a restore gives neither, reported as an
// owner that cannot be set is, and makes no device node where others may write the target: shown on any
// file system through the seam that makes the restore take its target for a FUSE one (the bindfs: run
// shows it on a real one).
#include <linux/seccomp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/file/unix/posix_backup.h"
#include "core/file/unix/restore_fixture.h"
#include "core/file/unix/restore_supervisor.h"

namespace {

using namespace restoretest;

// While it lives, restores in this process take their target for one on FUSE.
class AsOnFuse {
 public:
  AsOnFuse() { RestoreAsOnFuseForTest = true; }
  ~AsOnFuse() { RestoreAsOnFuseForTest = false; }
  AsOnFuse(const AsOnFuse&) = delete;
  AsOnFuse& operator=(const AsOnFuse&) = delete;
};

class RestorePrivilege : public RestoreTarget {
 protected:
  void SetUp() override {
    RestoreTarget::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to restore set-uid root files and device nodes";
    if (!TakesFileCapability(target, kCapability, storedCapability_) || storedCapability_.empty()) {
      GTEST_SKIP() << "the file system refuses " << kCapabilityName;
    }
  }
  std::string storedCapability_;
};

// The step that gives the set-uid bit (a mode change asking for it) or the capability is refused, in every
// way a file is built: the file takes its name with neither privilege, and the refusal is the result.
TEST_F(RestorePrivilege, GivenAllOrNothing) {
  const struct {
    const char* name;
    CallMatch refused;
    int error;
    uint32_t reason;
  } steps[] = {
      {"capability refused", {.nr = __NR_fsetxattr}, ENOSPC, 0x40004},
      {"set-uid mode refused", {.nr = __NR_fchmod, .arg = 1, .mask = S_ISUID, .value = S_ISUID}, EPERM, 0x40014},
  };
  for (const FileForm form : {FileForm::kUnnamed, FileForm::kInStaging, FileForm::kBeside}) {
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(step.name) + ", " + NameOf(form));
      EmptyTarget();
      struct Result {
        uint32_t code, reason;
      };
      const SharedWithChildren<Result> result;
      ASSERT_TRUE(result.mapped());
      const test::ChildOutcome outcome = test::RunInChildForStatus(
          [&] {
            const FileFormForTest building(form);
            if (FilterCalls({step.refused}, SECCOMP_RET_ERRNO | static_cast<uint32_t>(step.error)) != 0) {
              return kUnsupported;
            }
            const Common::Error error = Restore("item", kPrivilegedFile);
            *result = {error.GetCode(), error.GetReason().GetCode()};
            return 0;
          },
          std::chrono::seconds(60));
      if (outcome.status == kUnsupported) GTEST_SKIP() << "the kernel has no seccomp filters";
      ASSERT_TRUE(outcome.Clean()) << outcome.Describe();
      EXPECT_EQ(result->code, 0x4001Au);
      EXPECT_EQ(result->reason, step.reason) << std::hex << result->reason;
      const Entry item = At("item");
      EXPECT_EQ(item.content, "program");
      EXPECT_EQ(item.mode, static_cast<mode_t>(S_IFREG | 0755)) << item.Describe();
      EXPECT_EQ(FileCapabilityOf(Path("item")), "");
      EXPECT_EQ(Listing(target), std::vector<std::string>{"item"}) << Tree(target);
    }
  }
}

// A set-uid root file with a capability, set-group-id alone, and a directory recorded set-group-id, each
// in every way a file is built: the item takes its name with the mode without the set-id bits and without
// the capability, and the restore reports access denied as for an owner it could not set. A callback that
// answers 2 is asked, and the restore then succeeds, still without them.
TEST_F(RestorePrivilege, NoneOnFuse) {
  const struct {
    const char* name;
    std::vector<test::Chunk> stream;
    mode_t given;
  } items[] = {
      {"set-uid file with a capability", kPrivilegedFile, S_IFREG | 0755},
      {"set-group-id file", Stream({{4, "program"}, {6, UnixRecord(0, S_IFREG | 02750, "", 0, 0)}}), S_IFREG | 0750},
      {"capability alone",
       Stream({{4, "program"}, {6, UnixRecord(0, S_IFREG | 0755, "", 0, 0)}, {7, XattrRecord(kCapabilityName, kCapability)}}),
       S_IFREG | 0755},
      {"set-group-id directory", Stream({{1, Le32(0x10)}, {6, UnixRecord(128, S_IFDIR | 02755, "", 0, 0)}}),
       S_IFDIR | 0755},
  };
  for (const FileForm form : {FileForm::kUnnamed, FileForm::kInStaging, FileForm::kBeside}) {
    for (const auto& item : items) {
      for (const bool asked : {false, true}) {
        SCOPED_TRACE(std::string(item.name) + ", " + NameOf(form) + (asked ? ", callback answers 2" : ""));
        EmptyTarget();
        const FileFormForTest building(form);
        const AsOnFuse fuse;
        test::RecordingCallback callback;
        const Common::Error error = Restore("item", item.stream, asked ? &callback : nullptr);
        if (asked) {
          EXPECT_EQ(error.GetCode(), 0u) << filetest::TextOf(error.GetReason());
          ASSERT_EQ(callback.questions.size(), 1u);
          EXPECT_EQ(callback.questions[0].first.GetReason().GetCode(), 0x40014u);
        } else {
          EXPECT_EQ(error.GetCode(), 0x4001Au);
          EXPECT_EQ(error.GetReason().GetCode(), 0x40014u) << filetest::TextOf(error.GetReason());
        }
        const Entry restored = At("item");
        EXPECT_EQ(restored.mode, item.given) << restored.Describe();
        EXPECT_EQ(restored.uid, 0u);
        EXPECT_EQ(FileCapabilityOf(Path("item")), "");
        if (S_ISREG(item.given)) {
          EXPECT_EQ(restored.content, "program");
        }
        EXPECT_EQ(Listing(target), std::vector<std::string>{"item"}) << Tree(target);
      }
    }
  }
}

// A device node is made only where nobody but the restoring user may write the target as the mount shows
// it; a FIFO is made anywhere. A target group or others may write, sticky or not, or another user's, gets
// no device (0x4000E) and nothing is left there.
TEST_F(RestorePrivilege, NoDeviceOnFuseWhereOthersMayWrite) {
  const std::vector<test::Chunk> device =
      Stream({{6, UnixRecord(1, S_IFCHR | 0600, DeviceNumbers(240, 1), 0, 0)}, {5, Times(kRestoredTime)}});
  const std::vector<test::Chunk> fifo = Stream({{6, UnixRecord(3, S_IFIFO | 0600, "", 0, 0)}});
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;
    bool madeThere;
  } targets[] = {
      {"root's 0755", 0755, 0, true},          {"root's 0775", 0775, 0, false},
      {"root's 0757", 0757, 0, false},         {"root's sticky 01777", 01777, 0, false},
      {"another user's 0755", 0755, kOtherUserId, false},
  };
  for (const auto& where : targets) {
    SCOPED_TRACE(where.name);
    EmptyTarget();
    ASSERT_EQ(chown(target.c_str(), where.owner, 0), 0);
    ASSERT_EQ(chmod(target.c_str(), where.mode), 0);
    const AsOnFuse fuse;
    const Common::Error error = Restore("device", device);
    if (where.madeThere) {
      EXPECT_EQ(error.GetCode(), 0u) << filetest::TextOf(error.GetReason());
      struct stat status;
      ASSERT_EQ(lstat(Path("device").c_str(), &status), 0);
      EXPECT_TRUE(S_ISCHR(status.st_mode));
      EXPECT_EQ(status.st_rdev, makedev(240, 1));
    } else {
      EXPECT_EQ(error.GetCode(), 0x4001Au);
      EXPECT_EQ(error.GetReason().GetCode(), 0x4000Eu) << filetest::TextOf(error.GetReason());
      EXPECT_FALSE(At("device").exists);
    }
    EXPECT_EQ(Restore("fifo", fifo).GetCode(), 0u);
    EXPECT_TRUE(S_ISFIFO(At("fifo").mode));
    const std::vector<std::string> expected =
        where.madeThere ? std::vector<std::string>{"device", "fifo"} : std::vector<std::string>{"fifo"};
    EXPECT_EQ(Listing(target), expected) << Tree(target);
  }
  ASSERT_EQ(chown(target.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(target.c_str(), 0755), 0);
}

}  // namespace
