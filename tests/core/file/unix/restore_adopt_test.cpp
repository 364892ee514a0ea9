// Root restores into a directory that another user (uid 65534) can write. Right after the call that made
// the item, an object the restore did not make takes its place: by that user, an object of root's; and,
// where the item is made out of that user's reach, by root itself, an object that differs from the item in
// one respect only. What the restore then gives depends on what it made:
// - a node is made in the staging directory, which the other user cannot reach: their rename fails and the
//   restore ends with its own node; root's object differing in one respect is refused with 0x4000A.
// - a link is made under its name: one with another target is refused with 0x4000A.
// - a directory that appears under the name while the restore's own is being made is used as it stands, in
//   place, empty or not: the name holds that very directory with the stream's owner, mode and times, and
//   its content as it was. A non-directory that takes the name instead (a file, a FIFO, a link to a
//   directory) is refused with 0x40013.
// An object that is not used stays exactly as it was, nothing else of the restore's is left in the
// directory, and the name never holds a refused object with the stream's attributes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/file/unix/restore_fixture.h"
#include "core/file/unix/restore_supervisor.h"

namespace {

using namespace restoretest;

constexpr uid_t kOther = kOtherUserId;
// Device numbers of the local-use range, so that no node made here reaches a real device.
constexpr unsigned kMajor = 240;
constexpr unsigned kStreamMinor = 1;
constexpr unsigned kRootMinor = 2;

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

// What the event in the child that restored saw, shared with the test process.
struct Outcome {
  int reached;  // the call the case acts after was made
  int moved;    // and the object was put where the case puts it
  char where[PATH_MAX];  // where the object was put, as a path
};

// Owner and group of every stream below: the other user, so that an adopted object becomes theirs.
std::string Record(uint32_t kind, uint32_t mode, const std::string& extra = "") {
  return UnixRecord(kind, mode, extra, kOther, kOther);
}
constexpr int64_t kStreamTime = 1;  // ms: chunk 5 of every stream

struct AdoptCase;

class RestoreAdopt : public SharedTarget {
 protected:
  void SetUp() override {
    SharedTarget::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    secret_ = outside + "/secret";
    filetest::WriteFile(secret_, "root only");
    ASSERT_EQ(chmod(secret_.c_str(), 0600), 0);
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
Maker File(const std::string& content) {
  return [content](const std::string& at) {
    filetest::WriteFile(at, content);
    return chmod(at.c_str(), 0600);
  };
}
Maker LinkTo(const std::string& where) {
  return [where](const std::string& at) { return symlink(where.c_str(), at.c_str()); };
}

// The streams: owner and group the other user's, so that an adopted object becomes theirs.
const std::vector<test::Chunk> kDirectoryStream =
    Stream({{1, Le32(0x10)}, {6, Record(128, S_IFDIR | 0777)}, {5, Times(kStreamTime)}});
// A directory whose mode the stream does not record.
const std::vector<test::Chunk> kDirectoryStreamWithoutMode =
    Stream({{1, Le32(0x10)}, {6, Record(128, kNone)}, {5, Times(kStreamTime)}});
const std::vector<test::Chunk> kCharacterStream =
    Stream({{6, Record(1, S_IFCHR | 0666, DeviceNumbers(kMajor, kStreamMinor))}, {5, Times(kStreamTime)}});
const std::vector<test::Chunk> kBlockStream =
    Stream({{6, Record(2, S_IFBLK | 0666, DeviceNumbers(kMajor, kStreamMinor))}, {5, Times(kStreamTime)}});
const std::vector<test::Chunk> kFifoStream = Stream({{6, Record(3, S_IFIFO | 0666)}, {5, Times(kStreamTime)}});
const std::vector<test::Chunk> kLinkStream =
    Stream({{6, Record(5, S_IFLNK | 0777, LinkTarget(u"t"))}, {5, Times(kStreamTime)}});

// What the restore gives where the object took the place of what the call made.
enum class Taken {
  kRefused,  // 0x4000A: not the restore's own, left as it was
  kReused,   // success: the name holds the object itself with the stream's owner, mode and times
  kExists,   // 0x40013: not a directory to use, left as it was
};

struct AdoptCase {
  const char* name;
  Making making;  // the call after which the object is moved
  uint32_t kind;  // the stream's item
  const std::vector<test::Chunk>& stream;
  Maker plant;   // the object, made as root under the name "roots"
  Taken taken;   // what the restore gives where the object was moved
  // Where the object goes: where the call made the restore's item, or (a directory's cases) under the name,
  // wherever the call made the restore's own directory. A non-directory cannot be renamed over a
  // directory: the mover removes the empty one under the name first.
  bool underTheName = false;
  // The stream records the mode: a directory reused gets it. Else it keeps its own, and a directory the
  // restore made ends with the default.
  bool modeRecorded = true;
};

// The mode a new directory without a recorded mode ends with: 0755 under the umask.
mode_t DefaultDirectoryMode() {
  return S_IFDIR | (0755 & ~CurrentUmask());
}

void RestoreAdopt::Run(const AdoptCase& c, bool byOtherUser) {
  if ((c.kind == 1 || c.kind == 2) && OnFuse(target)) {
    // No device is made in a FUSE target others may write: there is no item to move anything over.
    SCOPED_TRACE(c.name);
    EmptyTarget();
    const Common::Error error = Restore("item", c.stream);
    EXPECT_EQ(error.GetReason().GetCode(), 0x4000Eu) << filetest::TextOf(error.GetReason());
    EXPECT_EQ(Listing(target), std::vector<std::string>{}) << Tree(target);
    return;
  }
  // The object is moved after the first such call, then after the second, and so on while the restore
  // makes that many: whichever of them made the item.
  for (int nth = 0;; ++nth) {
    SCOPED_TRACE(std::string(c.name) + ", after call " + std::to_string(nth));
    const std::string rootName = "roots";
    EmptyTarget();
    ASSERT_EQ(c.plant(Path(rootName)), 0) << std::strerror(errno);
    const std::vector<std::string> planted = Listing(target);
    const Snapshot before = Take(Path(rootName));
    const Snapshot outsideBefore = Take(outside);
    const SharedWithChildren<Outcome> outcome;
    ASSERT_TRUE(outcome.mapped());
    const std::string from = Path(rootName);
    const auto moveOver = [&](const HeldCall& call) {
      const std::string to = c.underTheName ? realTarget_ + "/item" : call.NamedPath();
      outcome->reached = 1;
      std::snprintf(outcome->where, sizeof outcome->where, "%s", to.c_str());
      const auto move = [&] {
        if (c.underTheName && !S_ISDIR(before.entry.mode)) rmdir(to.c_str());
        return rename(from.c_str(), to.c_str()) == 0;
      };
      outcome->moved = byOtherUser ? AsTheOtherUser(move) : move();
    };
    const HeldRestore restore = RestoreWhileHeld(
        {.calls = CallsMaking(c.making), .nth = nth, .afterTheCall = true, .event = moveOver}, "item", c.stream);
    if (restore.child.status == kUnsupported) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
    ASSERT_TRUE(restore.child.Clean()) << restore.child.Describe();
    const Outcome seen = *outcome;
    if (!seen.reached) {
      // The restore made fewer such items: every call that did has been tried.
      EXPECT_GT(nth, 0) << "the restore made no item with the call this case acts after";
      return;
    }

    const std::string now = seen.moved ? std::string(seen.where) : Path(rootName);
    const Snapshot item = Take(Path("item"));
    const bool reused = seen.moved && c.taken == Taken::kReused;
    if (reused) {
      // That very directory, in place, with the stream's owner, mode and times; what is in it as it was.
      EXPECT_EQ(restore.code, 0u) << std::hex << restore.code << " " << restore.reason;
      EXPECT_EQ(item.entry.inode, before.entry.inode) << "the name holds another directory: " << item.Describe();
      EXPECT_EQ(item.entry.mode, c.modeRecorded ? static_cast<mode_t>(S_IFDIR | 0777) : before.entry.mode)
          << item.Describe();
      EXPECT_EQ(item.entry.uid, kOther) << item.Describe();
      EXPECT_EQ(item.entry.gid, kOther) << item.Describe();
      EXPECT_EQ(item.entry.mtimeSeconds * 1000 + item.entry.mtimeNanoseconds / 1000000, kStreamTime) << item.Describe();
      EXPECT_EQ(item.inside, before.inside);
    } else {
      // The object stands where it was, or where it was put, exactly as it was; the name holds it only
      // where it was put there.
      if (now != realTarget_ + "/item") {
        EXPECT_NE(item.entry.inode, before.entry.inode) << "the name holds the object: " << item.Describe();
      }
      EXPECT_EQ(Take(now), before) << "the object, put at " << now;
    }
    EXPECT_EQ(Take(outside), outsideBefore) << "beside the target";
    const bool restored = restore.code == 0;
    if (seen.moved && c.taken != Taken::kReused) {
      EXPECT_EQ(restore.code, 0x4001Au);
      EXPECT_EQ(restore.reason, c.taken == Taken::kRefused ? 0x4000Au : 0x40013u) << std::hex << restore.reason;
    } else if (!seen.moved) {
      // Its own item, with the stream's attributes.
      EXPECT_TRUE(restored) << "the object could not be moved, yet the restore failed: " << std::hex << restore.code
                            << " " << restore.reason;
      EXPECT_EQ(item.entry.mode & S_IFMT, TypeOf(c.kind)) << item.Describe();
      EXPECT_EQ(item.entry.uid, kOther) << item.Describe();
      if (c.kind == 5) {
        EXPECT_EQ(item.entry.link, "t");
      } else if (!c.modeRecorded) {
        EXPECT_EQ(item.entry.mode, DefaultDirectoryMode()) << item.Describe();
      } else {
        EXPECT_EQ(item.entry.mode & 07777, c.kind == 128 ? 0777u : 0666u) << item.Describe();
      }
      if (c.kind == 1 || c.kind == 2) {
        EXPECT_EQ(item.device, makedev(kMajor, kStreamMinor)) << item.Describe();
      }
      EXPECT_EQ(item.inside, "");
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

// The other user moves an object of root's over the item right after the call that made it.
TEST_F(RestoreAdopt, RootsObjectMovedOverTheItemJustMade) {
  const std::string secret = secret_;
  const std::string elsewhere = outside;
  const AdoptCase cases[] = {
      {"empty directory of root's", Making::kDirectory, 128, kDirectoryStream, Directory(0700), Taken::kReused, true},
      {"directory of root's with content", Making::kDirectory, 128, kDirectoryStream,
       Directory(0700, "root's content"), Taken::kReused, true},
      {"file of root's", Making::kDirectory, 128, kDirectoryStream, File("root's file"), Taken::kExists, true},
      {"link of root's to a directory", Making::kDirectory, 128, kDirectoryStream, LinkTo(elsewhere), Taken::kExists,
       true},
      {"fifo of root's where a directory was made", Making::kDirectory, 128, kDirectoryStream, Node(S_IFIFO, 0600),
       Taken::kExists, true},
      {"character device of other numbers", Making::kNode, 1, kCharacterStream, Node(S_IFCHR, 0600, kRootMinor),
       Taken::kRefused},
      {"block device of other numbers", Making::kNode, 2, kBlockStream, Node(S_IFBLK, 0600, kRootMinor),
       Taken::kRefused},
      {"fifo of root's", Making::kNode, 3, kFifoStream, Node(S_IFIFO, 0600), Taken::kRefused},
      {"link of root's to a root-only file", Making::kLink, 5, kLinkStream, LinkTo(secret), Taken::kRefused},
      // The made link's target is "t".
      {"link of root's whose target begins with the one made", Making::kLink, 5, kLinkStream, LinkTo("tt"),
       Taken::kRefused},
      {"link of root's whose target leads where the one made does", Making::kLink, 5, kLinkStream, LinkTo("t/../t"),
       Taken::kRefused},
      // Where the stream records no mode, a directory moved over the one made keeps its own: what it holds,
      // or the rights it has, were never the restore's to give.
      {"directory of root's with content, no mode recorded", Making::kDirectory, 128, kDirectoryStreamWithoutMode,
       Directory(0700, "root's content"), Taken::kReused, true, false},
      {"directory of root's with more rights, no mode recorded", Making::kDirectory, 128,
       kDirectoryStreamWithoutMode, Directory(0777), Taken::kReused, true, false},
  };
  for (const AdoptCase& c : cases) Run(c, true);
}

// Where the item is made out of the other user's reach, root itself stands for whoever can reach it: each
// object differs from what the restore made in one respect only, and that one must be seen. A directory is
// used as it stands whatever it differs in.
TEST_F(RestoreAdopt, ObjectThatDiffersInOneRespectIsRefused) {
  const std::string secret = secret_;
  const AdoptCase cases[] = {
      {"kind: a block device where a character device was made", Making::kNode, 1, kCharacterStream,
       Node(S_IFBLK, 0600, kStreamMinor), Taken::kRefused},
      {"device numbers", Making::kNode, 1, kCharacterStream, Node(S_IFCHR, 0600, kRootMinor), Taken::kRefused},
      {"mode: rights no creation asks for", Making::kNode, 3, kFifoStream, Node(S_IFIFO, 0777), Taken::kRefused},
      {"owner: the other user's", Making::kNode, 3, kFifoStream,
       [](const std::string& at) { return Node(S_IFIFO, 0600)(at) == 0 ? lchown(at.c_str(), kOther, kOther) : -1; },
       Taken::kRefused},
      {"names: a second one", Making::kNode, 3, kFifoStream,
       [](const std::string& at) { return Node(S_IFIFO, 0600)(at) == 0 ? link(at.c_str(), (at + "-link").c_str()) : -1; },
       Taken::kRefused},
      {"link target", Making::kLink, 5, kLinkStream, LinkTo(secret), Taken::kRefused},
      {"directory content", Making::kDirectory, 128, kDirectoryStream, Directory(0700, "root's content"),
       Taken::kReused, true},
      {"directory mode", Making::kDirectory, 128, kDirectoryStream, Directory(0777), Taken::kReused, true},
  };
  for (const AdoptCase& c : cases) Run(c, false);
}

// A directory of root's that the other user moves to the name before the restore is reused as it stands,
// in place: what is in it stays as it was, and nothing is built aside.
TEST_F(RestoreAdopt, RootsDirectoryMovedToTheNameBeforehandIsReusedInPlace) {
  ASSERT_EQ(Directory(0700, "root's content")(Path("roots")), 0);
  const Snapshot before = Take(Path("roots"));
  ASSERT_TRUE(RenameAsTheOtherUser(Path("roots"), Path("item")));
  const Common::Error error = Restore("item", kDirectoryStream);
  EXPECT_EQ(error.GetCode(), 0u) << filetest::TextOf(error.GetReason());
  const Snapshot after = Take(Path("item"));
  EXPECT_EQ(after.entry.inode, before.entry.inode);
  EXPECT_TRUE(S_ISDIR(after.entry.mode));
  EXPECT_EQ(after.inside, before.inside);
  EXPECT_EQ(Listing(target), std::vector<std::string>{"item"});
}

}  // namespace
