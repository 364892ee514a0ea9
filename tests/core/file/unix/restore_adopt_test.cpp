// Root restores into a directory that another user (uid 65534) can write. Right after the call that made
// the item, an object the restore did not make is renamed over it: by that user, an object of root's (a
// directory, empty or not, a device of other numbers, a FIFO, a link to another target); and, where the item
// is made out of that user's reach, by root itself, an object that differs from the item in one respect
// only. The restore either refuses with 0x4000A or ends with its own item; the object stays exactly as it
// was, nothing else of the restore's is left in the directory, and the name never holds the object with the
// stream's attributes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/file/unix/restore_fixture.h"
#include "core/file/unix/restore_supervisor.h"

namespace {

using namespace restoretest;

constexpr uid_t kOther = 65534;
// Device numbers of the local-use range, so that no node made here reaches a real device.
constexpr unsigned kMajor = 240;
constexpr unsigned kStreamMinor = 1;
constexpr unsigned kRootMinor = 2;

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
void PrintTo(const Snapshot& snapshot, std::ostream* out) { *out << snapshot.Describe(); }

Snapshot Take(const std::string& path) {
  Snapshot snapshot;
  snapshot.entry = Inspect(path);
  struct stat status;
  if (lstat(path.c_str(), &status) == 0) {
    snapshot.device = status.st_rdev;
    snapshot.links = status.st_nlink;
    if (S_ISDIR(status.st_mode)) snapshot.inside = Tree(path);
  }
  return snapshot;
}

// What a creating call makes: the supervisor makes the calls of that kind itself, so that the object is moved
// right after one of them, before the restore's next step.
enum class Making { kDirectory, kNode, kLink };

std::vector<CallMatch> CallsMaking(Making making) {
  switch (making) {
    case Making::kDirectory: return {{.nr = __NR_mkdir}, {.nr = __NR_mkdirat}};
    case Making::kNode: return {{.nr = __NR_mknod}, {.nr = __NR_mknodat}};
    case Making::kLink: return {{.nr = __NR_symlink}, {.nr = __NR_symlinkat}};
  }
  return {};
}

// What the child that restored saw, shared with the test process.
struct Outcome {
  int reached;  // the call the case acts after was made
  int moved;    // and the object was renamed over what it made
  uint32_t code;
  uint32_t reason;
  char where[PATH_MAX];  // what the call made, as a path
};

// In a child of its own, as uid/gid 65534 without root's groups: renames `from` over `to`. True when it did.
bool RenameAsOtherUser(const std::string& from, const std::string& to) {
  const pid_t child = fork();
  if (child == 0) {
    // Raw calls: the child has only this thread, and nothing of libc's set-id broadcast is wanted.
    if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setresgid, kOther, kOther, kOther) != 0 ||
        syscall(SYS_setresuid, kOther, kOther, kOther) != 0) {
      _exit(2);
    }
    _exit(syscall(SYS_renameat, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Owner and group of every stream below: the other user, so that an adopted object becomes theirs.
std::string Record(uint32_t kind, uint32_t mode, const std::string& extra = "") {
  return UnixRecord(kind, mode, extra, kOther, kOther);
}

struct AdoptCase;

class RestoreAdopt : public RestoreTarget {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to stand for root and for another user";
    // The other user must reach the target: a directory of its own under /tmp, not the private scratch.
    char pattern[] = "/tmp/vantrel-adopt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    base_ = pattern;
    if (const std::string refusal = test::DefaultAclOfTheRun(base_); !refusal.empty()) GTEST_SKIP() << refusal;
    ASSERT_EQ(chmod(base_.c_str(), 0755), 0);
    target = base_ + "/target";
    outside = base_ + "/outside";
    RestoreTarget::SetUp();
    ASSERT_EQ(chmod(target.c_str(), 0777), 0);  // no sticky bit: the other user may rename root's entries
    char* real = realpath(target.c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    realTarget_ = real;
    std::free(real);
    secret_ = outside + "/secret";
    filetest::WriteFile(secret_, "root only");
    ASSERT_EQ(chmod(secret_.c_str(), 0600), 0);
  }
  void TearDown() override {
    if (!base_.empty()) test::RunCommand("rm -rf " + test::ShellQuote(base_));
  }

  // Restores the case's stream while its object is moved over the item right after the call that made it,
  // by the other user or by root itself, and checks what stands where afterwards.
  void Run(const AdoptCase& c, bool byOtherUser);

  // `where`, a path under the target as the restoring process saw it, as the name of the target's entry
  // that holds it; empty when it lies elsewhere.
  std::string TopName(const std::string& where) const {
    const std::string prefix = realTarget_ + "/";
    if (where.rfind(prefix, 0) != 0) return "";
    const std::string relative = where.substr(prefix.size());
    return relative.substr(0, relative.find('/'));
  }

  std::string base_;
  std::string realTarget_;
  std::string secret_;
};

// The type bits of a stream's item kind.
mode_t TypeOf(uint32_t kind) {
  if (kind == 128) return S_IFDIR;
  static const mode_t kTypes[] = {S_IFREG, S_IFCHR, S_IFBLK, S_IFIFO, S_IFSOCK, S_IFLNK};
  return kTypes[kind];
}

// Makes an object at a path: 0, or -1 and errno.
using Maker = std::function<int(const std::string&)>;

Maker Directory(mode_t mode, const std::string& content = "") {
  return [mode, content](const std::string& at) {
    if (mkdir(at.c_str(), mode) != 0 || chmod(at.c_str(), mode) != 0) return -1;
    if (content.empty()) return 0;
    filetest::WriteFile(at + "/secret", content);
    return chmod((at + "/secret").c_str(), 0600);
  };
}
Maker Node(mode_t type, mode_t mode, unsigned minor = 0) {
  return [=](const std::string& at) {
    return mknod(at.c_str(), type | mode, makedev(minor ? kMajor : 0, minor)) == 0 ? chmod(at.c_str(), mode) : -1;
  };
}

// The streams: owner and group the other user's, so that an adopted object becomes theirs.
const std::vector<test::Chunk> kDirectoryStream = Stream({{1, Le32(0x10)}, {6, Record(128, S_IFDIR | 0777)}, {5, Times(1)}});
const std::vector<test::Chunk> kCharacterStream =
    Stream({{6, Record(1, S_IFCHR | 0666, DeviceNumbers(kMajor, kStreamMinor))}, {5, Times(1)}});
const std::vector<test::Chunk> kBlockStream =
    Stream({{6, Record(2, S_IFBLK | 0666, DeviceNumbers(kMajor, kStreamMinor))}, {5, Times(1)}});
const std::vector<test::Chunk> kFifoStream = Stream({{6, Record(3, S_IFIFO | 0666)}, {5, Times(1)}});
const std::vector<test::Chunk> kLinkStream = Stream({{6, Record(5, S_IFLNK | 0777, LinkTarget(u"t"))}, {5, Times(1)}});

struct AdoptCase {
  const char* name;
  Making making;  // the call after which the object is moved
  uint32_t kind;  // the stream's item
  const std::vector<test::Chunk>& stream;
  Maker plant;  // the object, made as root under the name "roots"
};

void RestoreAdopt::Run(const AdoptCase& c, bool byOtherUser) {
  // The object is moved after the first such call, then after the second, and so on while the restore
  // makes that many: whichever of them made the item.
  for (int nth = 0;; ++nth) {
    SCOPED_TRACE(std::string(c.name) + ", after call " + std::to_string(nth));
    const std::string rootName = "roots";
    test::RunCommand("find " + test::ShellQuote(target) + " -mindepth 1 -delete");
    ASSERT_EQ(c.plant(Path(rootName)), 0) << std::strerror(errno);
    const std::vector<std::string> planted = Listing(target);
    const Snapshot before = Take(Path(rootName));
    const Snapshot secretBefore = Take(secret_);
    auto* outcome = static_cast<Outcome*>(
        mmap(nullptr, sizeof(Outcome), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(outcome, MAP_FAILED);
    std::memset(outcome, 0, sizeof *outcome);
    const test::ChildOutcome child = test::RunInChildForStatus(
        [&] {
          const std::string from = Path(rootName);
          const auto moveOver = [&](const HeldCall& call) {
            const std::string made = call.NamedPath();
            outcome->reached = 1;
            std::snprintf(outcome->where, sizeof outcome->where, "%s", made.c_str());
            outcome->moved = byOtherUser ? RenameAsOtherUser(from, made) : rename(from.c_str(), made.c_str()) == 0;
          };
          const CallSupervisor supervisor(
              {.calls = CallsMaking(c.making), .nth = nth, .afterTheCall = true, .event = moveOver});
          if (!supervisor.holding()) return kUnsupported;
          const Common::Error error = Restore("item", c.stream);
          outcome->code = error.GetCode();
          outcome->reason = error.GetReason().GetCode();
          return 0;
        },
        std::chrono::seconds(60));
    const Outcome seen = *outcome;
    munmap(outcome, sizeof *outcome);
    if (child.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
    ASSERT_TRUE(child.Clean()) << child.Describe();
    if (!seen.reached) {
      // The restore made fewer such items: every call that did has been tried.
      EXPECT_GT(nth, 0) << "the restore made no item with the call this case acts after";
      return;
    }

    // The object stands where it was, or where it was put, exactly as it was; the name holds it only where
    // it was put there.
    const std::string now = seen.moved ? std::string(seen.where) : Path(rootName);
    const Snapshot item = Take(Path("item"));
    if (now != realTarget_ + "/item") {
      EXPECT_NE(item.entry.inode, before.entry.inode) << "the name holds the object: " << item.Describe();
    }
    EXPECT_EQ(Take(now), before) << "the object, put at " << now;
    EXPECT_EQ(Take(secret_), secretBefore);
    const bool restored = seen.code == 0;
    if (!restored) {
      EXPECT_EQ(seen.code, 0x4001Au);
      EXPECT_EQ(seen.reason, 0x4000Au);
    } else {
      // Its own item, with the stream's attributes.
      EXPECT_EQ(item.entry.mode & S_IFMT, TypeOf(c.kind)) << item.Describe();
      EXPECT_EQ(item.entry.uid, kOther) << item.Describe();
      if (c.kind == 5) {
        EXPECT_EQ(item.entry.link, "t");
      } else {
        EXPECT_EQ(item.entry.mode & 07777, c.kind == 128 ? 0777u : 0666u) << item.Describe();
      }
      if (c.kind == 1 || c.kind == 2) {
        EXPECT_EQ(item.device, makedev(kMajor, kStreamMinor)) << item.Describe();
      }
      EXPECT_EQ(item.inside, "");
    }
    if (!seen.moved) {
      EXPECT_TRUE(restored) << "the object could not be moved, yet the restore failed";
    }
    // Nothing else is new in the target: no temporary, no directory built aside.
    std::set<std::string> expected(planted.begin(), planted.end());
    if (seen.moved) {
      expected.erase(rootName);
      const std::string top = TopName(seen.where);
      EXPECT_FALSE(top.empty()) << seen.where;
      if (!top.empty()) expected.insert(top);
    }
    if (restored) expected.insert("item");
    const std::vector<std::string> listing = Listing(target);
    EXPECT_EQ(std::set<std::string>(listing.begin(), listing.end()), expected) << Tree(target);
  }
}

// The other user renames an object of root's over the item right after the call that made it.
TEST_F(RestoreAdopt, RootsObjectMovedOverTheItemJustMade) {
  const std::string secret = secret_;
  const AdoptCase cases[] = {
      {"empty directory of root's", Making::kDirectory, 128, kDirectoryStream, Directory(0700)},
      {"directory of root's with content", Making::kDirectory, 128, kDirectoryStream,
       Directory(0700, "root's content")},
      {"character device of other numbers", Making::kNode, 1, kCharacterStream, Node(S_IFCHR, 0600, kRootMinor)},
      {"block device of other numbers", Making::kNode, 2, kBlockStream, Node(S_IFBLK, 0600, kRootMinor)},
      {"fifo of root's", Making::kNode, 3, kFifoStream, Node(S_IFIFO, 0600)},
      {"link of root's to a root-only file", Making::kLink, 5, kLinkStream,
       [secret](const std::string& at) { return symlink(secret.c_str(), at.c_str()); }},
  };
  for (const AdoptCase& c : cases) Run(c, true);
}

// Where the item is made out of the other user's reach, root itself stands for whoever can reach it: each
// object differs from what the restore made in one respect only, and that one must be seen.
TEST_F(RestoreAdopt, ObjectThatDiffersInOneRespectIsRefused) {
  const std::string secret = secret_;
  const AdoptCase cases[] = {
      {"kind: a block device where a character device was made", Making::kNode, 1, kCharacterStream,
       Node(S_IFBLK, 0600, kStreamMinor)},
      {"device numbers", Making::kNode, 1, kCharacterStream, Node(S_IFCHR, 0600, kRootMinor)},
      {"mode: rights no creation asks for", Making::kNode, 3, kFifoStream, Node(S_IFIFO, 0777)},
      {"owner: the other user's", Making::kNode, 3, kFifoStream,
       [](const std::string& at) { return Node(S_IFIFO, 0600)(at) == 0 ? lchown(at.c_str(), kOther, kOther) : -1; }},
      {"names: a second one", Making::kNode, 3, kFifoStream,
       [](const std::string& at) { return Node(S_IFIFO, 0600)(at) == 0 ? link(at.c_str(), (at + "-link").c_str()) : -1; }},
      {"link target", Making::kLink, 5, kLinkStream,
       [secret](const std::string& at) { return symlink(secret.c_str(), at.c_str()); }},
      {"directory content", Making::kDirectory, 128, kDirectoryStream, Directory(0700, "root's content")},
      {"directory mode", Making::kDirectory, 128, kDirectoryStream, Directory(0777)},
  };
  for (const AdoptCase& c : cases) Run(c, false);
}

// A directory of root's that the other user moves to the name before the restore is reused as it stands,
// in place: what is in it stays as it was, and nothing is built aside.
TEST_F(RestoreAdopt, RootsDirectoryMovedToTheNameBeforehandIsReusedInPlace) {
  ASSERT_EQ(Directory(0700, "root's content")(Path("roots")), 0);
  const Snapshot before = Take(Path("roots"));
  ASSERT_TRUE(RenameAsOtherUser(Path("roots"), Path("item")));
  const Common::Error error = Restore("item", kDirectoryStream);
  EXPECT_EQ(error.GetCode(), 0u) << filetest::TextOf(error.GetReason());
  const Snapshot after = Take(Path("item"));
  EXPECT_EQ(after.entry.inode, before.entry.inode);
  EXPECT_TRUE(S_ISDIR(after.entry.mode));
  EXPECT_EQ(after.inside, before.inside);
  EXPECT_EQ(Listing(target), std::vector<std::string>{"item"});
}

}  // namespace
