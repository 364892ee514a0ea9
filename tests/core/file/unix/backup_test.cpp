// The backup chunk stream of single entries: which chunks, their layout, flags, progress and failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <memory>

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

}  // namespace
