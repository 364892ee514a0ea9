// The restore chunk loop: what each chunk creates and sets, Windows streams, cancellation, the question on
// owner failures, and the failures that remove a partly restored entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "core/common/messages.h"
#include "core/file/backup.h"
#include "core/file/file_test_support.h"
#include "core/file/unix/posix_backup.h"
#include "core/file/unix/posixsp.h"
#include "support/process.h"
#include "tests/host/backup_host.h"

namespace {

using filetest::ReadFile;
using filetest::U16;

// The bytes are copied in memory order, so Le32(3) is 03 00 00 00 on a little-endian host. These
// three encoders build every binary chunk payload below.
std::string Le32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
std::string Le64(uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }
std::string Le16(uint16_t value) { return std::string(reinterpret_cast<const char*>(&value), 2); }

// Leaving out owner and group writes all ones into both fields, the value chown takes as "leave
// unchanged". Rows that are not about ownership use that.
std::string UnixRecord(uint32_t kind, uint32_t mode, const std::string& extra = "", uint32_t owner = 0xFFFFFFFF,
                       uint32_t group = 0xFFFFFFFF) {
  // The leading length counts itself and the four fields after it, 5 * 4 = 20 bytes, plus the
  // extra bytes. A device record with two 32-bit numbers therefore says 28.
  return Le32(static_cast<uint32_t>(20 + extra.size())) + Le32(kind) + Le32(owner) + Le32(group) + Le32(mode) + extra;
}

// Builds only the 20-byte head and the name; callers append the data themselves, so the announced
// size can disagree with what follows. The size is signed to let a test announce -5. The name
// length is in bytes: three UTF-16 units count as 6.
std::string StreamHeader(uint32_t id, int64_t size, const std::string& name = "") {
  return Le32(id) + Le32(0) + Le64(static_cast<uint64_t>(size)) + Le32(static_cast<uint32_t>(name.size())) + name;
}

// The head is 10 bytes, a 16-bit name length and a 64-bit value size. The name length includes the
// terminating zero, so "user.a" is stored as 7, while the value has no terminator.
std::string XattrRecord(const std::string& name, const std::string& value) {
  return Le16(static_cast<uint16_t>(name.size() + 1)) + Le64(value.size()) + name + std::string(1, '\0') + value;
}

class Restore : public ::testing::Test {
 protected:
  // A skip raised here keeps the test body from running, so no test works in a scratch directory
  // that was refused.
  void SetUp() override {
    if (!scratch.refusal().empty()) GTEST_SKIP() << scratch.refusal();
  }
  // Restores through the public entry point with the directory's own full path. The context holds
  // bare pointers, so source and callback must outlive the call; `wide` is a local for the same
  // reason.
  Common::Error Run(const std::string& name, test::MemoryChunkSource& source, BackupCallback* callback = nullptr,
                    uint32_t flags = 0) {
    const std::u16string wide = U16(name);
    RestoreContext context{&source, callback, flags};
    return PosixRestoreFile(&dir, dir.GetFullPath(), wide.c_str(), context);
  }
  // lstat does not follow links, so a symbolic link whose target is missing still counts as
  // existing.
  bool Exists(const std::string& name) {
    struct stat status;
    return lstat(scratch.file(name).c_str(), &status) == 0;
  }
  // Answers 0 when there is no entry. Its type bits match no file type, so a missing entry fails
  // the S_ISREG and S_ISDIR checks instead of passing by accident.
  mode_t ModeOf(const std::string& name) {
    struct stat status;
    return lstat(scratch.file(name).c_str(), &status) == 0 ? status.st_mode : 0;
  }

  test::ScratchDir scratch;
  // Must stay declared after `scratch`: members are initialized in declaration order and this one
  // reads the scratch path. It is also destroyed first.
  posix_dir dir{scratch.path()};
};

// With no chunks at all the restore still succeeds and creates the entry, so creation cannot
// depend on a chunk arriving.
TEST_F(Restore, EmptyStreamMakesEmptyFile) {
  test::MemoryChunkSource source;
  ASSERT_EQ(Run("f", source).GetCode(), 0u);
  EXPECT_TRUE(S_ISREG(ModeOf("f")));
  EXPECT_EQ(ReadFile(scratch.file("f")), "");
}

TEST_F(Restore, FileWithTimesOwnerAndMode) {
  test::MemoryChunkSource source;
  source.Add(1, Le32(0));
  source.Add(4, "abc");
  // Times are milliseconds since 1970: 1500000001234 becomes 1500000001 s and 234000000 ns. The
  // second value is zero, yet the access time is expected to equal the first one too.
  source.Add(5, Le64(1500000001234ull) + Le64(0));
  // The process's own user and group are recorded, so setting the owner needs no privilege.
  source.Add(6, UnixRecord(0, S_IFREG | 0640, "", getuid(), getgid()));
  test::RecordingCallback callback;
  ASSERT_EQ(Run("f", source, &callback).GetCode(), 0u);
  // One progress report is expected, carrying the 3 bytes of "abc"; the other chunks add none.
  EXPECT_EQ(callback.progress, (std::vector<uint64_t>{3}));
  struct stat status;
  ASSERT_EQ(lstat(scratch.file("f").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode, static_cast<mode_t>(S_IFREG | 0640));
  EXPECT_EQ(status.st_mtim.tv_sec, 1500000001);
  EXPECT_EQ(status.st_mtim.tv_nsec, 234000000);
  EXPECT_EQ(status.st_atim.tv_sec, 1500000001);  // before reading it, which moves the access time
  EXPECT_EQ(ReadFile(scratch.file("f")), "abc");

  // Flag 0x2: the times chunk is not read.
  test::MemoryChunkSource again(source.chunks);
  ASSERT_EQ(Run("g", again, nullptr, kRestoreNoTimes).GetCode(), 0u);
  ASSERT_EQ(lstat(scratch.file("g").c_str(), &status), 0);
  // Without the times chunk the file keeps the time of its creation, which is later than the
  // recorded one.
  EXPECT_GT(status.st_mtim.tv_sec, 1500000001);
}

TEST_F(Restore, KindsCreatedByTheUnixRecord) {
  // `code` is the reason inside the outer error, 0 for success, and `type` is compared only on
  // success. The link target is counted in UTF-16 units without its terminator: 3 units, followed
  // by 8 bytes. On Linux, creating the device node needs the privilege for mknod.
  const struct {
    const char* name;
    std::string record;
    uint32_t code;
    mode_t type;
  } cases[] = {
      {"fifo", UnixRecord(3, S_IFIFO | 0640), 0, S_IFIFO},
      {"chr", UnixRecord(1, S_IFCHR | 0600), 0x4000D, 0},  // a device without its numbers
      {"dev", UnixRecord(1, S_IFCHR | 0600, Le32(1) + Le32(3)), 0, S_IFCHR},
      {"link", UnixRecord(5, S_IFLNK | 0777, Le16(3) + std::string("t\0o\0p\0\0\0", 8)), 0, S_IFLNK},
      {"nolink", UnixRecord(5, S_IFLNK | 0777), 0x4000D, 0},
      {"dir", UnixRecord(128, S_IFDIR | 0750), 0, S_IFDIR},
      {"odd", UnixRecord(7, 0644), 0, S_IFREG},  // unknown kind: asserted, then a regular file
  };
  for (const auto& c : cases) {
    test::MemoryChunkSource source;
    source.Add(6, c.record);
    Common::Error error = Run(c.name, source);
    if (c.code) {
      // The outer code is the same for every failed chunk; only the reason tells the causes apart.
      EXPECT_EQ(error.GetCode(), 0x4001Au) << c.name;
      EXPECT_EQ(error.GetReason().GetCode(), c.code) << c.name;
      EXPECT_FALSE(Exists(c.name)) << c.name;
    } else {
      EXPECT_EQ(error.GetCode(), 0u) << c.name << " " << filetest::TextOf(error);
      EXPECT_EQ(ModeOf(c.name) & S_IFMT, c.type) << c.name;
    }
  }
  char target[16] = {};
  // readlink writes no terminator. The zeroed buffer and the size reduced by one supply it for the
  // string comparison.
  ASSERT_EQ(readlink(scratch.file("link").c_str(), target, sizeof target - 1), 3);
  EXPECT_STREQ(target, "top");
  EXPECT_EQ(ModeOf("fifo") & 07777, 0640u);
  EXPECT_EQ(ModeOf("dir") & 07777, 0750u);
}

TEST_F(Restore, DirectoryChunks) {
  // Chunk 1 with 0x10 into an existing directory reuses it.
  mkdir(scratch.file("d").c_str(), 0755);
  filetest::WriteFile(scratch.file("d/inside"), "kept");
  test::MemoryChunkSource reuse;
  reuse.Add(1, Le32(0x10));
  // The file inside shows that the directory was reused, not removed and made again.
  EXPECT_EQ(Run("d", reuse).GetCode(), 0u);
  EXPECT_EQ(ReadFile(scratch.file("d/inside")), "kept");

  // A directory followed by file data is corrupt; the directory is not removed.
  test::MemoryChunkSource corrupt;
  corrupt.Add(1, Le32(0x10));
  corrupt.Add(4, "abc");
  Common::Error error = Run("e", corrupt);
  EXPECT_EQ(error.GetCode(), 0x4001Au);
  EXPECT_EQ(error.GetReason().GetCode(), 0x4000Du);
  EXPECT_TRUE(S_ISDIR(ModeOf("e")));
}

TEST_F(Restore, WindowsStreams) {
  test::MemoryChunkSource plain;
  plain.Add(2, StreamHeader(1, 10) + "0123456789");
  ASSERT_EQ(Run("plain", plain).GetCode(), 0u);
  EXPECT_EQ(ReadFile(scratch.file("plain")), "0123456789");

  const std::string block(4096, 'q');
  test::MemoryChunkSource sparse;
  // A record with id 9 starts with an 8-byte file offset that its size includes, hence 8 + 4096.
  // The last one has an offset and no data, and so only sets the file length to 2097152. The
  // skipped stream comes first: unless both its name and its 3 data bytes are passed over, the
  // next header is read from the wrong place.
  sparse.Add(2, StreamHeader(4, 3, std::string("a\0d\0s\0", 6)) + "ads" +  // an alternate data stream: skipped
                    StreamHeader(9, 8 + 4096) + Le64(0) + block + StreamHeader(9, 8 + 4096) + Le64(1048576) + block +
                    StreamHeader(9, 8) + Le64(2097152));
  ASSERT_EQ(Run("sparse", sparse).GetCode(), 0u);
  const std::string contents = ReadFile(scratch.file("sparse"));
  ASSERT_EQ(contents.size(), 2097152u);
  EXPECT_EQ(contents.substr(0, 4096), block);
  EXPECT_EQ(contents.substr(1048576, 4096), block);
  EXPECT_EQ(contents.substr(4096, 4096), std::string(4096, '\0'));
  struct stat status;
  ASSERT_EQ(lstat(scratch.file("sparse").c_str(), &status), 0);
  // st_blocks counts units of 512 bytes whatever the file system's block size. The two data blocks
  // need 8192 bytes, and a fully written file would take 2097152.
  EXPECT_LT(status.st_blocks * 512, 1048576);  // the gaps are holes, not written zeros

  // 0x4000D marks contradictory contents: an offset going back from 104 to 50, a size of 4 that
  // cannot hold the 8-byte offset, a negative size, and an end past the largest signed 64-bit
  // value. 0x40002 marks data that ends early: 12 of 20 header bytes, or 4 of 10 promised bytes.
  const struct {
    const char* name;
    std::string stream;
    uint32_t code;
  } failures[] = {
      {"overlap", StreamHeader(9, 8 + 4) + Le64(100) + "abcd" + StreamHeader(9, 8 + 4) + Le64(50) + "abcd", 0x4000D},
      {"short", StreamHeader(9, 4) + "abcd", 0x4000D},
      {"negative", StreamHeader(1, -5), 0x4000D},
      {"overflow", StreamHeader(9, 8 + 4) + Le64(0x7FFFFFFFFFFFFFFEull) + "abcd", 0x4000D},
      {"cut", StreamHeader(1, 10).substr(0, 12), 0x40002},
      {"truncated", StreamHeader(1, 10) + "0123", 0x40002},
  };
  for (const auto& c : failures) {
    test::MemoryChunkSource source;
    source.Add(2, c.stream);
    Common::Error error = Run(c.name, source);
    EXPECT_EQ(error.GetCode(), 0x4001Au) << c.name;
    EXPECT_EQ(error.GetReason().GetCode(), c.code) << c.name;
    EXPECT_FALSE(Exists(c.name)) << c.name;  // a failed file does not stay behind
  }
}

TEST_F(Restore, PlainDataKeepsHoles) {
  test::MemoryChunkSource source;
  // In units of 16384 bytes: one of data, eight of zeros, "end" at unit 9, then zeros to the end.
  // The trailing zeros matter because a writer that merely seeks over them would leave the file
  // too short; the size must be 11 * 16384 + 3 = 180227.
  source.Add(4, std::string(16384, 'a') + std::string(16384 * 8, '\0') + "end" + std::string(16384 * 2, '\0'));
  ASSERT_EQ(Run("f", source).GetCode(), 0u);
  const std::string contents = ReadFile(scratch.file("f"));
  ASSERT_EQ(contents.size(), 16384u * 11 + 3);
  EXPECT_EQ(contents.substr(16384 * 9, 3), "end");
  EXPECT_EQ(contents.back(), '\0');
}

TEST_F(Restore, CancellationAndChunkThreeAndShortChunks) {
  test::RecordingCallback callback;
  callback.cancelAfterChecks = 1;  // between the first and the second chunk
  test::MemoryChunkSource cancelled;
  cancelled.Add(1, Le32(0));
  cancelled.Add(4, "abc");
  Common::Error error = Run("c", cancelled, &callback);
  EXPECT_EQ(error.GetCode(), 0x4001Au);
  EXPECT_EQ(error.GetReason().GetCode(), 0x4000Fu);

  test::MemoryChunkSource three;
  // Chunk type 3 is refused as not supported, whatever it contains.
  three.Add(3, "x");
  EXPECT_EQ(Run("three", three).GetReason().GetCode(), 0x4000Eu);

  test::MemoryChunkSource shortTimes;
  // A times chunk holds two 64-bit values, so 4 bytes end inside the first.
  shortTimes.Add(5, "1234");
  EXPECT_EQ(Run("short", shortTimes).GetReason().GetCode(), 0x40002u);
}

TEST_F(Restore, ExtendedAttributes) {
  test::MemoryChunkSource probe;
  ASSERT_EQ(Run("probe", probe).GetCode(), 0u);
  // Some file systems refuse user attributes. Trying one on a restored file first keeps that from
  // looking like a restore failure.
  if (setxattr(scratch.file("probe").c_str(), "user.p", "1", 1, 0) != 0) GTEST_SKIP() << "no user xattrs here";

  test::MemoryChunkSource source;
  source.Add(4, "abc");
  source.Add(7, XattrRecord("user.a", "1") + XattrRecord("user.b", ""));
  ASSERT_EQ(Run("f", source).GetCode(), 0u);
  char value[8] = {};
  EXPECT_EQ(getxattr(scratch.file("f").c_str(), "user.a", value, sizeof value), 1);
  EXPECT_EQ(value[0], '1');
  // 0 is the length of an empty value; a missing attribute would give -1.
  EXPECT_EQ(getxattr(scratch.file("f").c_str(), "user.b", value, sizeof value), 0);

  // Cut inside a record head, and a name the kernel refuses.
  const struct {
    const char* name;
    std::string chunk;
    uint32_t code;
  } failures[] = {
      {"cut", XattrRecord("user.a", "1").substr(0, 5), 0x40002},
      {"bad", XattrRecord("nonamespace", "1"), 0x4000E},
  };
  // The data chunk comes first, so a file already exists when the attribute chunk fails, and the
  // last check shows that it is removed again. Linux refuses "nonamespace" because it lacks a
  // prefix such as "user.".
  for (const auto& c : failures) {
    test::MemoryChunkSource bad;
    bad.Add(4, "abc");
    bad.Add(7, c.chunk);
    Common::Error error = Run(c.name, bad);
    EXPECT_EQ(error.GetCode(), 0x4001Au) << c.name;
    EXPECT_EQ(error.GetReason().GetCode(), c.code) << c.name << " " << filetest::TextOf(error.GetReason());
    EXPECT_FALSE(Exists(c.name)) << c.name;
  }

  // Without a directory path the first chunk fails.
  test::MemoryChunkSource noPath;
  noPath.Add(1, Le32(0));
  RestoreContext context{&noPath, nullptr, 0};
  // Calls the function directly because Run always passes a path.
  Common::Error error = PosixRestoreFile(&dir, nullptr, u"x", context);
  EXPECT_EQ(error.GetCode(), 0x4001Au);
  EXPECT_EQ(error.GetReason().GetCode(), 0x40001u);
}

// The common processor over the directory's own operations, with an owner that cannot be set: setting it
// answers `refusal` (by default "Access to the file is denied.").
class OwnerRefused : public RestoreHelpers::CommonRestoreChunkProcessor {
 public:
  OwnerRefused(o_dir* directory, const char16_t* name,
               Common::Error refusal = MakeFileError(kFileErrorAccessDenied, Common::Msg::FILE_ACCESS_DENIED,
                                                     FileSite("test", "owner", 1)))
      : CommonRestoreChunkProcessor(directory, name), refusal_(std::move(refusal)) {}

 protected:
  // Ignores the ids and returns a copy, so the same refusal comes back however often it is called.
  Common::Error SetEntryOwner(uint32_t, uint32_t) override { return refusal_; }

 private:
  Common::Error refusal_;
};

TEST_F(Restore, OwnerFailureKeepsTheDataAndIsReported) {
  // Only answer 2 turns the refusal into success. Without a callback, or with answer 0 or 3, the
  // owner error itself is the result, not wrapped in 0x4001A. The data stays in all four cases.
  const struct {
    bool callback;
    uint32_t answer;
    uint32_t result;
  } cases[] = {{false, 0, 0x40014}, {true, 0, 0x40014}, {true, 2, 0}, {true, 3, 0x40014}};
  int index = 0;
  for (const auto& c : cases) {
    // A new name per case keeps one case from finding the file of the one before. The string must
    // outlive the processor, which is given only a pointer.
    const std::u16string name = U16("f" + std::to_string(index++));
    test::MemoryChunkSource source;
    source.Add(4, "data");
    source.Add(6, UnixRecord(0, S_IFREG | 0644, "", 1234, 1234));
    test::RecordingCallback callback;
    callback.answer = c.answer;
    RestoreContext context{&source, c.callback ? &callback : nullptr, 0};
    {
      // The inner block destroys the processor before the file is read, so whatever its destructor
      // does to the entry is already done.
      OwnerRefused processor(&dir, name.c_str());
      EXPECT_EQ(processor.DoRestore(context).GetCode(), c.result) << c.answer;
    }
    EXPECT_EQ(ReadFile(scratch.path() + "/" + filetest::U8(name.c_str())), "data") << c.answer;
    if (c.callback) {
      ASSERT_EQ(callback.questions.size(), 1u);
      // The question wraps the owner error as its reason and comes with the full path of the
      // entry, not just its name.
      EXPECT_EQ(callback.questions[0].first.GetCode(), 0x40023u);
      EXPECT_EQ(callback.questions[0].first.GetReason().GetCode(), 0x40014u);
      EXPECT_EQ(filetest::U8(callback.questions[0].second.c_str()),
                scratch.path() + "/" + filetest::U8(name.c_str()));
    }
  }
}

// A directory that cannot set owners at all is accepted silently, but the item then does not belong to the
// recorded owner: it gets the recorded mode without set-user-id and set-group-id.
TEST_F(Restore, OwnerNotSupportedDropsTheSetIdBits) {
  test::MemoryChunkSource source;
  source.Add(4, "program");
  // 06755 is set-user-id 04000 plus set-group-id 02000 plus 0755, so 0755 must remain. Keeping the
  // two bits would let the program run with the rights of whoever owns the restored file instead
  // of the recorded owner.
  source.Add(6, UnixRecord(0, S_IFREG | 06755, "", 1234, 1234));
  RestoreContext context{&source, nullptr, 0};
  {
    // The kind of error decides here: with no callback, access denied becomes the result, while
    // not supported lets the restore succeed.
    OwnerRefused processor(&dir, u"f",
                           MakeFileError(kFileErrorNotSupported, Common::Msg::FILE_NOT_SUPPORTED, FileSite("test", "owner", 1)));
    EXPECT_EQ(processor.DoRestore(context).GetCode(), 0u);
  }
  EXPECT_EQ(ModeOf("f"), static_cast<mode_t>(S_IFREG | 0755));
  EXPECT_EQ(ReadFile(scratch.file("f")), "program");
}

}  // namespace
