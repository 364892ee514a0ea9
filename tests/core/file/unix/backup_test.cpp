// The backup chunk stream of single entries: which chunks, their layout, flags, progress and failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/file/backup.h"
#include "core/file/unix/posix_backup.h"
#include "core/file/unix/posixsp.h"
#include "core/file/file_test_support.h"
#include "support/process.h"
#include "tests/host/backup_host.h"

namespace {

using filetest::U16;
using filetest::WriteFile;

uint32_t U32(const std::string& bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}
uint64_t U64(const std::string& bytes, size_t at) {
  uint64_t value;
  std::memcpy(&value, bytes.data() + at, 8);
  return value;
}

// Backs up one named entry of `dir` with CommonBackupFile or PosixBackupFile.
Common::Error Backup(posix_dir& dir, const std::string& name, test::MemoryChunkSink& sink, uint32_t flags = 0,
                     BackupCallback* callback = nullptr, bool posix = false) {
  const std::u16string wide = U16(name);
  std::unique_ptr<i_dir::iterator> entry(dir.GetIterator(wide.c_str()));
  if (!entry) return dir.TakeError();
  std::unique_ptr<file_identifier> identifier(entry->GetIdentifier());
  BackupContext context{&sink, callback, flags};
  return posix ? PosixBackupFile(dir, identifier.get(), context) : CommonBackupFile(dir, identifier.get(), context);
}

class BackupStream : public ::testing::Test {
 protected:
  test::ScratchDir scratch;
  posix_dir dir{scratch.path()};
  test::MemoryChunkSink sink;
};

TEST_F(BackupStream, RegularFileInPiecesWithProgress) {
  WriteFile(scratch.file("f"), std::string(40000, 'x'));
  chmod(scratch.file("f").c_str(), 0640);
  test::RecordingCallback callback;
  ASSERT_EQ(Backup(dir, "f", sink, 0, &callback).GetCode(), 0u);
  EXPECT_EQ(sink.Kinds(), (std::vector<int32_t>{1, 4, 5, 6}));
  EXPECT_EQ(U32(sink.Find(1)->content, 0), 0u);
  EXPECT_EQ(sink.Find(4)->writes, (std::vector<uint64_t>{16384, 16384, 7232}));
  EXPECT_EQ(sink.Find(4)->content, std::string(40000, 'x'));
  EXPECT_EQ(callback.progress, (std::vector<uint64_t>{16384, 32768, 40000}));

  struct stat status;
  ASSERT_EQ(lstat(scratch.file("f").c_str(), &status), 0);
  const std::string& times = sink.Find(5)->content;
  ASSERT_EQ(times.size(), 16u);
  EXPECT_EQ(U64(times, 0), static_cast<uint64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000);
  EXPECT_EQ(U64(times, 8), 0u);
  const std::string& record = sink.Find(6)->content;
  ASSERT_EQ(record.size(), 20u);
  EXPECT_EQ(U32(record, 0), 20u);
  EXPECT_EQ(U32(record, 4), 0u);
  EXPECT_EQ(U32(record, 8), status.st_uid);
  EXPECT_EQ(U32(record, 12), status.st_gid);
  EXPECT_EQ(U32(record, 16), status.st_mode);
}

TEST_F(BackupStream, KindsOfEntries) {
  WriteFile(scratch.file("empty"), "");
  mkdir(scratch.file("sub").c_str(), 0750);
  ASSERT_EQ(symlink("ab", scratch.file("link").c_str()), 0);

  ASSERT_EQ(Backup(dir, "empty", sink).GetCode(), 0u);
  ASSERT_NE(sink.Find(4), nullptr);  // an empty file still gets its (empty) data chunk
  EXPECT_TRUE(sink.Find(4)->writes.empty());

  test::MemoryChunkSink dirSink;
  ASSERT_EQ(Backup(dir, "sub", dirSink).GetCode(), 0u);
  EXPECT_EQ(dirSink.Kinds(), (std::vector<int32_t>{1, 6}));
  EXPECT_EQ(U32(dirSink.Find(1)->content, 0), 0x10u);
  EXPECT_EQ(U32(dirSink.Find(6)->content, 4), 128u);

  test::MemoryChunkSink linkSink;
  ASSERT_EQ(Backup(dir, "link", linkSink).GetCode(), 0u);
  EXPECT_EQ(linkSink.Kinds(), (std::vector<int32_t>{1, 5, 6}));
  const std::string& record = linkSink.Find(6)->content;
  ASSERT_EQ(record.size(), 28u);
  EXPECT_EQ(U32(record, 0), 28u);
  EXPECT_EQ(U32(record, 4), 5u);
  EXPECT_EQ(record.substr(20), std::string("\x02\x00" "a\0b\0\0\0", 8));

  // The directory itself: no data chunk.
  test::MemoryChunkSink selfSink;
  BackupContext context{&selfSink, nullptr, 0};
  ASSERT_EQ(CommonBackupFile(dir, nullptr, context).GetCode(), 0u);
  EXPECT_EQ(selfSink.Kinds(), (std::vector<int32_t>{1, 6}));
}

TEST_F(BackupStream, DeviceNodeRecordsItsNumbers) {
  if (mknod(scratch.file("blk").c_str(), S_IFBLK | 0600, makedev(7, 42)) != 0) GTEST_SKIP() << "no mknod here";
  ASSERT_EQ(Backup(dir, "blk", sink).GetCode(), 0u);
  const std::string& record = sink.Find(6)->content;
  ASSERT_EQ(record.size(), 28u);
  EXPECT_EQ(U32(record, 4), 2u);
  EXPECT_EQ(U32(record, 20), 7u);
  EXPECT_EQ(U32(record, 24), 42u);
}

TEST_F(BackupStream, Flags) {
  WriteFile(scratch.file("f"), "abc");
  mkdir(scratch.file("sub").c_str(), 0755);
  const struct {
    const char* name;
    uint32_t flags;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"f", kBackupNoData, {1, 5, 6}},
      {"f", kBackupDataOnly, {4}},
      {"sub", kBackupDataOnly, {}},
  };
  for (const auto& c : cases) {
    test::MemoryChunkSink caseSink;
    ASSERT_EQ(Backup(dir, c.name, caseSink, c.flags).GetCode(), 0u);
    EXPECT_EQ(caseSink.Kinds(), c.kinds) << c.name << " " << c.flags;
  }
}

TEST_F(BackupStream, FailuresCarryPathAndName) {
  WriteFile(scratch.file("f"), "abc");
  test::RecordingCallback callback;
  callback.cancelAfterChecks = 0;
  Common::Error error = Backup(dir, "f", sink, 0, &callback);
  EXPECT_EQ(error.GetCode(), 0x40019u);
  EXPECT_EQ(filetest::TextOf(error), "Error occurred while backing up.");
  EXPECT_EQ(error.GetReason().GetCode(), 0x4000Fu);
  EXPECT_EQ(filetest::U8(error.GetWideField("name")), "f");
  EXPECT_EQ(filetest::U8(error.GetWideField("path")), scratch.path() + "/");
  EXPECT_STREQ(error.GetFieldNames(), "path,name,$module");
  Common::Error copy = error;  // the record survives sharing
  EXPECT_EQ(filetest::U8(copy.GetWideField("name")), "f");

  const struct {
    int32_t refuse, failWrites;
    uint32_t reason;
  } sinkFailures[] = {{1, -1, 0x40007}, {4, -1, 0x40007}, {-1, 4, 0x40003}, {-1, 6, 0x40003}};
  for (const auto& c : sinkFailures) {
    test::MemoryChunkSink failing;
    failing.refuseKind = c.refuse;
    failing.failWritesOfKind = c.failWrites;
    Common::Error failure = Backup(dir, "f", failing);
    EXPECT_EQ(failure.GetCode(), 0x40019u);
    EXPECT_EQ(failure.GetReason().GetCode(), c.reason);
  }

  // A missing entry is the directory's own error, not a backup record.
  EXPECT_EQ(Backup(dir, "missing", sink).GetCode(), 0x40011u);
  BackupContext noSink{nullptr, nullptr, 0};
  posix_dir::self_iterator entry(scratch.file("f").c_str());
  EXPECT_EQ(CommonBackupFile(nullptr, &entry, noSink).GetCode(), 0x40003u);
}

TEST_F(BackupStream, ExtendedAttributeRecords) {
  WriteFile(scratch.file("f"), "abc");
  if (setxattr(scratch.file("f").c_str(), "user.a", "1", 1, 0) != 0) GTEST_SKIP() << "no user xattrs here";
  ASSERT_EQ(setxattr(scratch.file("f").c_str(), "user.b", "", 0, 0), 0);
  ASSERT_EQ(Backup(dir, "f", sink, 0, nullptr, true).GetCode(), 0u);
  std::vector<int32_t> kinds = sink.Kinds();
  if (kinds.back() == 8) kinds.pop_back();  // inode flags, when the file system has any (extents on ext4)
  EXPECT_EQ(kinds, (std::vector<int32_t>{1, 4, 5, 6, 7}));
  const test::Chunk& xattrs = *sink.Find(7);
  // The kernel's order of names is not ours to fix: accept either.
  const std::string a("\x07\x00" "\x01\0\0\0\0\0\0\0" "user.a\0" "1", 18);
  const std::string b("\x07\x00" "\0\0\0\0\0\0\0\0" "user.b\0", 17);
  EXPECT_TRUE(xattrs.content == a + b || xattrs.content == b + a);
  EXPECT_EQ(xattrs.writes.size(), 2u);
}

TEST_F(BackupStream, InodeFlagsChunk) {
  WriteFile(scratch.file("f"), "abc");
  if (test::RunCommand("chattr +d " + test::ShellQuote(scratch.file("f")) + " 2>/dev/null").status != 0) {
    GTEST_SKIP() << "no inode flags here";
  }
  ASSERT_EQ(Backup(dir, "f", sink, 0, nullptr, true).GetCode(), 0u);
  ASSERT_NE(sink.Find(8), nullptr);
  EXPECT_NE(U32(sink.Find(8)->content, 0) & 0x40u, 0u);  // FS_NODUMP_FL
  EXPECT_EQ(sink.Find(10), nullptr);

  WriteFile(scratch.file("plain"), "abc");
  test::MemoryChunkSink plainSink;
  ASSERT_EQ(Backup(dir, "plain", plainSink, 0, nullptr, true).GetCode(), 0u);
  if (const test::Chunk* flags = plainSink.Find(8)) {
    EXPECT_EQ(U32(flags->content, 0) & 0x40u, 0u);
  }
}

// Without /proc a held regular file or directory cannot be opened for reading other than by its name again:
// its backup fails and says why, with no chunk written; a link, never opened, is still backed up.
TEST_F(BackupStream, WithoutProcAFileOrDirectoryFailsAndSaysWhy) {
  WriteFile(scratch.file("f"), "abc");
  ASSERT_EQ(mkdir(scratch.file("d").c_str(), 0755), 0);
  ASSERT_EQ(symlink("f", scratch.file("l").c_str()), 0);
  const test::ChildOutcome outcome = test::RunInChild(
      [&] {
        const test::EmptyProc proc;
        if (!proc.mounted()) {
          std::printf("no mount namespace here\n");
          return;
        }
        for (const char* name : {"f", "d"}) {
          for (const uint32_t flags : {0u, uint32_t{kBackupNoData}}) {
            SCOPED_TRACE(std::string(name) + " flags " + std::to_string(flags));
            test::MemoryChunkSink chunks;
            const Common::Error error = Backup(dir, name, chunks, flags, nullptr, true);
            EXPECT_EQ(error.GetCode(), 0x4000Eu) << filetest::TextOf(error);
            EXPECT_STREQ(error.GetAnsiField("path1"), scratch.file(name).c_str());
            EXPECT_STREQ(error.GetAnsiField("path2"), "/proc/self/fd");
            EXPECT_TRUE(chunks.chunks.empty());
          }
        }
        test::MemoryChunkSink linkChunks;
        EXPECT_EQ(Backup(dir, "l", linkChunks, 0, nullptr, true).GetCode(), 0u);
        EXPECT_EQ(linkChunks.Kinds(), (std::vector<int32_t>{1, 5, 6, 7}));
      },
      std::chrono::seconds(60));
  if (outcome.output.find("no mount namespace here") != std::string::npos) GTEST_SKIP() << outcome.output;
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
}

// ---- someone else changes the tree during the backup

// The other object the entry is exchanged with: another user's file readable only by its owner, with an
// attribute, and a link with a target of its own. None of their bytes may reach the stream.
constexpr char kSecretData[] = "TOP-SECRET-CONTENT";
constexpr char kSecretXattr[] = "XATTR-SECRET";
constexpr char kSecretTarget[] = "SECRET-TARGET";

std::string Utf16Bytes(const std::string& text) {
  std::string bytes;
  for (char c : text) bytes += std::string{c, '\0'};
  return bytes;
}

// Whatever the host does at one point of the backup; run once.
std::function<void()> g_hostEvent;
void RunHostEvent() {
  if (!g_hostEvent) return;
  std::function<void()> event = std::move(g_hostEvent);
  g_hostEvent = nullptr;
  event();
}

// A sink that runs the host event when the chunk of one kind is asked for: after the entry was opened.
class EventSink : public test::MemoryChunkSink {
 public:
  BackupChunkWriter* CreateChunk(int32_t kind) override {
    if (kind == eventAtKind) RunHostEvent();
    return MemoryChunkSink::CreateChunk(kind);
  }
  int32_t eventAtKind = -1;
};

class BackupSwap : public BackupStream {
 protected:
  void SetUp() override {
    secret = scratch.file("secret");
    WriteFile(secret, kSecretData);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    xattrs = setxattr(secret.c_str(), "user.secret", kSecretXattr, std::strlen(kSecretXattr), 0) == 0;
    if (geteuid() == 0) {
      ASSERT_EQ(chown(secret.c_str(), 65534, 65534), 0);  // another user's file
    }

    WriteFile(scratch.file("f"), "mine");
    // The other object is swapped in by exchanging two names, which not every file system can do.
    WriteFile(scratch.file("aside"), "");
    if (renameat2(AT_FDCWD, scratch.file("aside").c_str(), AT_FDCWD, scratch.file("f").c_str(), RENAME_EXCHANGE) != 0) {
      GTEST_SKIP() << "the file system cannot exchange two names";
    }
    ASSERT_EQ(remove(scratch.file("aside").c_str()), 0);
    WriteFile(scratch.file("f"), "mine");
    ASSERT_EQ(mkdir(scratch.file("d").c_str(), 0755), 0);
    ASSERT_EQ(symlink("a", scratch.file("l").c_str()), 0);
    ASSERT_EQ(mkfifo(scratch.file("p").c_str(), 0644), 0);
    if (xattrs) {
      for (const char* name : {"f", "d"}) ASSERT_EQ(setxattr(scratch.file(name).c_str(), "user.mine", "1", 1, 0), 0);
    }
    BackupEntryOpenSeamForTest = [](const char*) { RunHostEvent(); };
    BackupEntryReadSeamForTest = nullptr;
    // A backup that waits on a FIFO would never return: end the test program instead of hanging.
    alarm(30);
  }
  void TearDown() override {
    alarm(0);
    BackupEntryOpenSeamForTest = nullptr;
    BackupEntryReadSeamForTest = nullptr;
    g_hostEvent = nullptr;
  }

  // The event: `name` exchanges places with a new object made by `make` under a name of its own.
  std::function<void()> ExchangeWith(const std::string& name, std::function<void(const std::string&)> make) {
    return [this, name, make] {
      const std::string aside = scratch.file("aside");
      make(aside);
      ASSERT_EQ(renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, scratch.file(name).c_str(), RENAME_EXCHANGE), 0);
    };
  }

  void ExpectNothingOfTheOther(const test::MemoryChunkSink& chunks) {
    for (const test::Chunk& chunk : chunks.chunks) {
      SCOPED_TRACE(chunk.kind);
      for (const std::string& text : {std::string(kSecretData), std::string(kSecretXattr), std::string("user.secret"),
                                     Utf16Bytes(kSecretTarget), std::string(kSecretTarget)}) {
        EXPECT_EQ(chunk.content.find(text), std::string::npos) << text;
      }
    }
  }

  std::string secret;
  bool xattrs = false;
};

std::function<void(const std::string&)> LinkTo(std::string target) {
  return [target](const std::string& path) { ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0); };
}
void Fifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }

// Between the backup's look at the entry and its open, the entry is exchanged with a link to another user's
// file, a FIFO, that file itself, another link: the backup of that entry fails, without a byte of the other
// object and without waiting on the FIFO.
TEST_F(BackupSwap, AnEntryExchangedBeforeItsOpenFailsTheBackup) {
  const struct {
    const char* entry;
    const char* replacement;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"f", "a link to the file", LinkTo(secret)},
      {"f", "a FIFO", Fifo},
      {"f", "the file itself", [this](const std::string& path) { ASSERT_EQ(link(secret.c_str(), path.c_str()), 0); }},
      {"d", "a link to the file", LinkTo(secret)},
      {"l", "another link", LinkTo(kSecretTarget)},
      {"p", "the file itself", [this](const std::string& path) { ASSERT_EQ(link(secret.c_str(), path.c_str()), 0); }},
      // After the exchange "aside" holds the entry itself: a link followed would lead to the very object
      // looked at, and still be a link taken for the entry.
      {"f", "a link to itself", LinkTo("aside")},
      {"d", "a link to itself", LinkTo("aside")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " exchanged with " + c.replacement);
    for (const uint32_t flags : {0u, uint32_t{kBackupDataOnly}}) {
      SCOPED_TRACE(flags);
      g_hostEvent = ExchangeWith(c.entry, c.make);
      test::MemoryChunkSink chunks;
      const Common::Error error = Backup(dir, c.entry, chunks, flags, nullptr, true);
      EXPECT_TRUE(g_hostEvent == nullptr) << "the backup never reached its open";
      EXPECT_EQ(error.GetCode(), 0x40007u) << filetest::TextOf(error);
      EXPECT_STREQ(error.GetAnsiField("path"), scratch.file(c.entry).c_str());
      ExpectNothingOfTheOther(chunks);
      // Put the entry back for the next case.
      ASSERT_EQ(renameat2(AT_FDCWD, scratch.file("aside").c_str(), AT_FDCWD, scratch.file(c.entry).c_str(),
                          RENAME_EXCHANGE), 0);
      ASSERT_EQ(remove(scratch.file("aside").c_str()), 0);
    }
  }
}

// Once the entry is open, what is put under its name is not read: data, attributes, link target and extended
// attributes all come from the entry the backup holds. Without a change, each kind backs up whole.
TEST_F(BackupSwap, TheOpenEntryIsReadWhateverTakesItsName) {
  const struct {
    const char* entry;
    int32_t eventAtKind;  // -1: nothing changes
    std::function<void(const std::string&)> make;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"f", -1, nullptr, {1, 4, 5, 6, 7}},
      {"d", -1, nullptr, {1, 6, 7}},
      {"l", -1, nullptr, {1, 5, 6, 7}},
      {"p", -1, nullptr, {1, 5, 6, 7}},
      {"f", 1, [this](const std::string& path) { ASSERT_EQ(link(secret.c_str(), path.c_str()), 0); }, {1, 4, 5, 6, 7}},
      {"f", 6, [this](const std::string& path) { ASSERT_EQ(link(secret.c_str(), path.c_str()), 0); }, {1, 4, 5, 6, 7}},
      {"l", 1, LinkTo(kSecretTarget), {1, 5, 6, 7}},
      {"d", 6, LinkTo(secret), {1, 6, 7}},
  };
  BackupEntryOpenSeamForTest = nullptr;  // the sink runs the event, after the open
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " changed at chunk " + std::to_string(c.eventAtKind));
    struct stat before;
    ASSERT_EQ(lstat(scratch.file(c.entry).c_str(), &before), 0);
    EventSink chunks;
    chunks.eventAtKind = c.eventAtKind;
    if (c.make) g_hostEvent = ExchangeWith(c.entry, c.make);
    const Common::Error error = Backup(dir, c.entry, chunks, 0, nullptr, true);
    EXPECT_TRUE(g_hostEvent == nullptr);
    ASSERT_EQ(error.GetCode(), 0u) << filetest::TextOf(error);
    std::vector<int32_t> kinds = chunks.Kinds();
    if (kinds.back() == 8) kinds.pop_back();  // inode flags, where the file system has them
    EXPECT_EQ(kinds, c.kinds);
    ExpectNothingOfTheOther(chunks);
    const std::string& record = chunks.Find(6)->content;
    EXPECT_EQ(U32(record, 16), before.st_mode);
    EXPECT_EQ(U32(record, 8), before.st_uid);
    if (c.entry == std::string("f")) {
      EXPECT_EQ(chunks.Find(4)->content, "mine");
    }
    if (c.entry == std::string("l")) {
      EXPECT_EQ(record.substr(20), std::string("\x01\x00" "a\0\0\0", 6));
    }
    if (xattrs && (c.entry == std::string("f") || c.entry == std::string("d"))) {
      EXPECT_EQ(chunks.Find(7)->content, std::string("\x0A\x00" "\x01\0\0\0\0\0\0\0" "user.mine\0" "1", 21));
    }
    if (c.make) {
      ASSERT_EQ(renameat2(AT_FDCWD, scratch.file("aside").c_str(), AT_FDCWD, scratch.file(c.entry).c_str(),
                          RENAME_EXCHANGE), 0);
      ASSERT_EQ(remove(scratch.file("aside").c_str()), 0);
    }
  }
}

// The opens of one object (not following a link), as inotify reports them: every open, even one closed
// again at once, unread, is an event.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_DONT_FOLLOW);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool Watching() const { return watch_ >= 0; }
  // The opens since the last call (an open queues its event before it returns).
  int Opens() {
    int opens = 0;
    alignas(struct inotify_event) char buffer[4096];
    ssize_t got;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        if (event->mask & IN_OPEN) ++opens;
        at += static_cast<ssize_t>(sizeof *event + event->len);
      }
    }
    return opens;
  }

 private:
  int fd_;
  int watch_ = -1;
};

// The backup opens no object but the entry it looked at, not even to close it again unread: not what a
// link leads to, not a FIFO or another user's file put under the name before the backup holds the entry
// (refused), nor one put there after the backup checked what it holds (the entry it holds is read).
TEST_F(BackupSwap, NoObjectButTheEntryLookedAtIsOpened) {
  ASSERT_EQ(symlink(secret.c_str(), scratch.file("toSecret").c_str()), 0);
  {
    OpenWatch entry(scratch.file("f"));
    ASSERT_TRUE(entry.Watching());
    test::MemoryChunkSink chunks;
    ASSERT_EQ(Backup(dir, "f", chunks, 0, nullptr, true).GetCode(), 0u);
    EXPECT_GT(entry.Opens(), 0) << "the watch sees the backup's own open of the entry";
  }
  std::unique_ptr<OpenWatch> other;  // on the object put under the name
  auto watchAside = [&other](const std::string& path) {
    other = std::make_unique<OpenWatch>(path);
    ASSERT_TRUE(other->Watching());
  };
  const std::function<void(const std::string&)> fifo = [&](const std::string& path) {
    Fifo(path);
    watchAside(path);
  };
  const std::function<void(const std::string&)> theOtherFile = [&](const std::string& path) {
    ASSERT_EQ(link(secret.c_str(), path.c_str()), 0);
    watchAside(path);
  };
  const std::function<void(const std::string&)> linkToTheOtherFile = [&](const std::string& path) {
    LinkTo(secret)(path);
    watchAside(secret);
  };
  enum when_t { kNoChange, kBeforeTheHold, kAfterTheCheck };
  const struct {
    const char* entry;
    when_t when;
    const char* replacement;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"toSecret", kNoChange, "nothing", nullptr},
      {"f", kBeforeTheHold, "a FIFO", fifo},
      {"f", kBeforeTheHold, "the other file", theOtherFile},
      {"f", kBeforeTheHold, "a link to the other file", linkToTheOtherFile},
      {"f", kAfterTheCheck, "a FIFO", fifo},
      {"f", kAfterTheCheck, "the other file", theOtherFile},
      {"f", kAfterTheCheck, "a link to the other file", linkToTheOtherFile},
      {"d", kAfterTheCheck, "a FIFO", fifo},
  };
  for (const auto& c : cases) {
    for (const uint32_t flags : {0u, uint32_t{kBackupNoData}}) {
      SCOPED_TRACE(std::string(c.entry) + " exchanged with " + c.replacement + " at " + std::to_string(c.when) +
                   ", flags " + std::to_string(flags));
      OpenWatch secretWatch(secret);
      ASSERT_TRUE(secretWatch.Watching());
      BackupEntryOpenSeamForTest = nullptr;
      BackupEntryReadSeamForTest = nullptr;
      if (c.make) g_hostEvent = ExchangeWith(c.entry, c.make);
      void (*seam)(const char*) = [](const char*) { RunHostEvent(); };
      (c.when == kBeforeTheHold ? BackupEntryOpenSeamForTest : BackupEntryReadSeamForTest) = seam;
      test::MemoryChunkSink chunks;
      const Common::Error error = Backup(dir, c.entry, chunks, flags, nullptr, true);
      EXPECT_TRUE(g_hostEvent == nullptr) << "the backup never reached the change";
      EXPECT_EQ(error.GetCode(), c.when == kBeforeTheHold ? 0x40007u : 0u) << filetest::TextOf(error);
      EXPECT_EQ(secretWatch.Opens(), 0) << "the other user's file was opened";
      if (other) {
        EXPECT_EQ(other->Opens(), 0) << "the object put under the name was opened";
      }
      ExpectNothingOfTheOther(chunks);
      if (c.when == kAfterTheCheck && flags == 0 && c.entry == std::string("f")) {
        ASSERT_NE(chunks.Find(4), nullptr);
        EXPECT_EQ(chunks.Find(4)->content, "mine");
      }
      other.reset();
      if (c.make) {
        ASSERT_EQ(renameat2(AT_FDCWD, scratch.file("aside").c_str(), AT_FDCWD, scratch.file(c.entry).c_str(),
                            RENAME_EXCHANGE), 0);
        ASSERT_EQ(remove(scratch.file("aside").c_str()), 0);
      }
    }
  }
}

// The backup of a file whose time lies beyond what 64-bit milliseconds hold records the nearest end of the
// range (tmpfs keeps any 64-bit second; ext4 and most others refuse or clamp such times).
TEST(BackupTimes, TimesBeyondTheRangeSaturate) {
  const std::string root = "/dev/shm";
  struct stat probe;
  if (stat(root.c_str(), &probe) != 0) GTEST_SKIP() << "no /dev/shm";
  char pattern[] = "/dev/shm/vantrel-times-XXXXXX";
  if (!mkdtemp(pattern)) GTEST_SKIP() << "cannot write /dev/shm";
  const std::string scratch = pattern;
  const std::string file = scratch + "/f";
  WriteFile(file, "t");
  posix_dir dir(scratch);
  const struct {
    int64_t seconds;
    uint64_t recorded;
  } cases[] = {
      {9300000000000000, 0x7FFFFFFFFFFFFFFFull},
      {int64_t{1} << 62, 0x7FFFFFFFFFFFFFFFull},  // wrapped to 0 it would have been no time at all
      {-9300000000000000, 0x8000000000000000ull},
      {-(int64_t{1} << 62), 0x8000000000000000ull},
      {9223372036854775, 9223372036854775000ull},  // the last whole second inside the range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    const struct timespec times[2] = {{c.seconds, 0}, {c.seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    if (status.st_mtim.tv_sec != c.seconds) {
      std::remove(file.c_str());
      rmdir(scratch.c_str());
      GTEST_SKIP() << "this file system does not keep such times";
    }
    test::MemoryChunkSink chunks;
    ASSERT_EQ(Backup(dir, "f", chunks).GetCode(), 0u);
    ASSERT_NE(chunks.Find(5), nullptr);
    EXPECT_EQ(U64(chunks.Find(5)->content, 0), c.recorded);
  }
  std::remove(file.c_str());
  rmdir(scratch.c_str());
}

}  // namespace
