// POSIX files: reads and writes, seeks, truncation, record locks, control requests and the errors built
// from errno.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/common/messages.h"
#include "core/file/unix/posixsp.h"
#include "core/file/file_test_support.h"
#include "support/process.h"

using filetest::FieldOf;
using filetest::FunctionOf;
using filetest::ReadFile;
using filetest::TextOf;
using filetest::WriteFile;

namespace {

// The order of the members matters: dir is built from scratch.path(), so scratch has to come
// first, and it outlives dir because members are destroyed in reverse. Tests declare the Fixture
// before their files, so the files close before either goes away.
struct Fixture {
  test::ScratchDir scratch;
  posix_dir dir{scratch.path()};

  // A failed open gives a null pointer and leaves its error in dir, which is why callers assert on
  // the pointer and print f.dir.GetError(). With shareLock false the open itself holds a lock on
  // the whole file until the file is closed.
  std::unique_ptr<rio_file> OpenIO(const char* name, bool shareLock = true) {
    return std::unique_ptr<rio_file>(dir.OpenIO(filetest::U16(name).c_str(), shareLock));
  }
  // Writes a file and opens it for reading and writing.
  std::unique_ptr<rio_file> Make(const char* name, const std::string& contents, bool shareLock = true) {
    WriteFile(scratch.file(name), contents);
    return OpenIO(name, shareLock);
  }
};

// The two forms of Read differ in what a short read means. The form with a count reports it
// through that count and stores nothing; the form without one needs all the bytes and stores an
// error.
TEST(PosixFile, ShortReadsAreNoError) {
  Fixture f;
  auto file = f.Make("four", "abcd");
  ASSERT_TRUE(file) << TextOf(f.dir.GetError());
  char buffer[10] = {};
  // A correct read of this four-byte file can't yield 99, so the checks prove that Read sets the
  // count.
  uint64_t transferred = 99;
  EXPECT_EQ(file->Read(buffer, 10, &transferred), 4u);
  EXPECT_EQ(transferred, 4u);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_FALSE(file->HasError());
  EXPECT_EQ(file->Read(buffer, 10, &transferred), 0u);
  EXPECT_EQ(transferred, 0u);
  EXPECT_FALSE(file->HasError());
  EXPECT_EQ(file->Read(buffer, 0, &transferred), 0u);

  // The exact read reports the short read, once.
  file->Seek(1);
  // From offset 1 only 3 of the 10 requested bytes remain, so this form stores 0x40002.
  file->Read(buffer, 10);
  EXPECT_EQ(file->GetErrorCode(), 0x40002u);
  EXPECT_EQ(TextOf(file->GetError()), "The end of the file has been reached.");
  EXPECT_EQ(FunctionOf(file->GetError()), "Read");
}

// The first stored error wins. Reading 4 bytes from a one-byte file would otherwise store 0x40002
// and hide the failed request.
TEST(PosixFile, ExactReadKeepsAnEarlierError) {
  Fixture f;
  auto file = f.Make("x", "x");
  ASSERT_TRUE(file);
  // IOCTL takes a pointer to a block that starts with a 64-bit request code, so a bare code is the
  // smallest block. One it doesn't know stores 0x4000E.
  uint64_t request = FileRequestCode("ZZZZ");
  file->IOCTL(&request);
  char buffer[4];
  file->Read(buffer, 4);
  EXPECT_EQ(file->GetErrorCode(), 0x4000Eu);
}

// An error stays stored on the file, and later transfers check it before doing anything. Seeks
// ignore it and still return the new position.
TEST(PosixFile, StoredErrorStopsTransfersButNotSeeks) {
  Fixture f;
  auto file = f.Make("data", "0123456789");
  ASSERT_TRUE(file);
  uint64_t request = FileRequestCode("NONE");
  file->IOCTL(&request);
  ASSERT_EQ(file->GetErrorCode(), 0x4000Eu);
  EXPECT_EQ(TextOf(file->GetError()), "The operation is not supported.");
  char buffer[4];
  // Starts nonzero to show that a refused Read clears the count rather than leaving it alone.
  uint64_t transferred = 7;
  EXPECT_EQ(file->Read(buffer, 4, &transferred), 0u);
  EXPECT_EQ(transferred, 0u);
  file->Write("zz", 2, &transferred);
  EXPECT_EQ(transferred, 0u);
  EXPECT_EQ(file->Seek(5), 5);
  EXPECT_EQ(file->SeekRelative(2), 7);
  // The contents are read back through a separate helper to prove that the refused "zz" never
  // reached the file.
  EXPECT_EQ(ReadFile(f.scratch.file("data")), "0123456789");
}

TEST(PosixFile, SizeTruncateAndPosition) {
  Fixture f;
  auto file = f.Make("data", "0123456789");
  ASSERT_TRUE(file);
  file->Seek(3);
  EXPECT_EQ(file->GetSize(), 10u);
  EXPECT_EQ(file->SeekRelative(0), 3);  // GetSize went back where it was
  // Truncate sets the size in both directions: 10 bytes grow to 20 here, then shrink to 0 below.
  file->Truncate(20);
  EXPECT_EQ(file->GetSize(), 20u);
  file->Truncate(0);
  EXPECT_EQ(file->GetSize(), 0u);
  // Moves to offset 0 of the emptied file, so "hello" starts there whatever position the
  // truncations left. A write at the old offset 3 would leave a gap of three zero bytes in front.
  EXPECT_EQ(file->SeekEnd(0), 0);
  uint64_t transferred = 0;
  file->Write("hello", 5, &transferred);
  EXPECT_EQ(transferred, 5u);
  file->Flush();
  file->Rewind();
  EXPECT_EQ(file->SeekRelative(0), 0);
  EXPECT_FALSE(file->HasError());
  EXPECT_EQ(ReadFile(f.scratch.file("data")), "hello");

  // A negative target returns 0, which is also a valid position, so only the stored error tells
  // the failure apart. It comes last because that error would stop later transfers.
  EXPECT_EQ(file->Seek(-1), 0);
  EXPECT_EQ(file->GetErrorCode(), 0x40005u);
  EXPECT_EQ(TextOf(file->GetError()), "Error occurred while searching in the file.");
}

// Running out of space counts as a short write: the caller has to compare the count with the
// length it asked for, because no error is stored.
TEST(PosixFile, FullDiskEndsTheWriteShortWithoutError) {
  // On Linux, /dev/full fails each write with ENOSPC, which gives a full disk without filling one.
  posix_dir dev("/dev");
  std::unique_ptr<o_file> full(dev.OpenO(u"full", true));
  ASSERT_TRUE(full) << TextOf(dev.GetError());
  uint64_t transferred = 99;
  full->Write("abc", 3, &transferred);
  EXPECT_EQ(transferred, 0u);
  EXPECT_FALSE(full->HasError());
}

// The limit applies to a whole process and can't be raised again without privilege once the hard
// limit is lowered, so the test runs in a forked child. The child reports by exit status: 0 for
// the expected result, 2 if the file could not be created, 3 for a wrong count or a stored error.
TEST(PosixFile, WritePastTheSizeLimitIsShortNotFatal) {
  Fixture f;
  pid_t pid = fork();
  if (pid == 0) {
    // Both limits are 4 bytes, so of the 8 bytes written below the first 4 fit. Going on from
    // there would raise SIGXFSZ, which kills a process that doesn't ignore it.
    struct rlimit limit = {4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::unique_ptr<rio_file> file(f.dir.Create(u"limited", true, nullptr));  // sets SIGXFSZ to ignored
    if (!file) _exit(2);
    uint64_t transferred = 0;
    file->Write("abcdefgh", 8, &transferred);
    // _exit skips the destructors and exit handlers the child inherited, so the Fixture and the
    // test framework are wound up only in the parent.
    _exit(transferred == 4 && !file->HasError() ? 0 : 3);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // The exit status means something only after a normal exit, so a child killed by a signal has to
  // stop the test here.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// While an open holds its own whole-file lock, range calls succeed without touching it. If
// Unlock(0, 0) were carried out, it would drop the lock the open promised, and the second probe
// would succeed.
TEST(PosixFile, WholeFileLockOfAnOpenMakesRangeLocksNoOps) {
  Fixture f;
  auto file = f.Make("locked", "data", false);
  ASSERT_TRUE(file) << TextOf(f.dir.GetError());
  EXPECT_FALSE(filetest::OtherProcessCanLock(f.scratch.file("locked"), F_RDLCK));
  file->LockExclusive(0, 0, false);
  file->Unlock(0, 0);
  EXPECT_FALSE(file->HasError());
  EXPECT_FALSE(filetest::OtherProcessCanLock(f.scratch.file("locked"), F_RDLCK));
  // Closing the file is what releases the lock, so a write lock is obtainable right after.
  file.reset();
  EXPECT_TRUE(filetest::OtherProcessCanLock(f.scratch.file("locked"), F_WRLCK));
}

// Checks both directions: first this file holds the lock and another process probes it, then the
// other side holds it and this file is refused. A shared lock admits other readers but no writer.
TEST(PosixFile, RangeLocksAgainstAnotherProcess) {
  Fixture f;
  auto file = f.Make("shared", "data");
  ASSERT_TRUE(file);
  file->LockShared(0, 0, false);
  ASSERT_FALSE(file->HasError());
  EXPECT_TRUE(filetest::OtherProcessCanLock(f.scratch.file("shared"), F_RDLCK));
  EXPECT_FALSE(filetest::OtherProcessCanLock(f.scratch.file("shared"), F_WRLCK));
  file->Unlock(0, 0);
  EXPECT_TRUE(filetest::OtherProcessCanLock(f.scratch.file("shared"), F_WRLCK));

  filetest::LockHolder holder(f.scratch.file("shared"), F_WRLCK);
  ASSERT_TRUE(holder.held());
  // With false as the last argument a conflict comes back as an error while the holder still has
  // its lock, instead of waiting for it to let go.
  file->LockExclusive(0, 0, false);
  EXPECT_EQ(file->GetErrorCode(), 0x40017u);  // EAGAIN or EACCES: still "Failed to lock the file."
  EXPECT_EQ(TextOf(file->GetError()), "Failed to lock the file.");
  EXPECT_EQ(FunctionOf(file->GetError()), "DoLockFileHandle");
  EXPECT_EQ(file->GetError().GetReason().GetCode(), 0xFFF1u);
}

// Classic fcntl record locks belong to the process: a second open in it would not conflict, and
// closing any descriptor of the file would drop them all. The two halves of this test rule out
// each of these effects.
TEST(PosixFile, LocksBelongToTheOpenNotToTheProcess) {
  Fixture f;
  auto writer = f.Make("f", "data", false);
  ASSERT_TRUE(writer);
  // A second locking open in the same process is refused, like one from another process.
  std::unique_ptr<ri_file> second(f.dir.OpenI(u"f", false));
  EXPECT_FALSE(second);
  // The open reports 0x40014, the code for denied access, and keeps the lock failure 0x40017 as
  // its reason, so a caller can tell a locked file from missing permissions.
  EXPECT_EQ(f.dir.GetErrorCode(), 0x40014u);
  EXPECT_EQ(f.dir.GetError().GetReason().GetCode(), 0x40017u);
  // Closing another descriptor of the file leaves the first open's lock in place.
  std::unique_ptr<ri_file> reader(f.dir.OpenI(u"f", true));
  ASSERT_TRUE(reader);
  reader.reset();
  EXPECT_FALSE(filetest::OtherProcessCanLock(f.scratch.file("f"), F_RDLCK));
}

// IOCTL reads the first three fields and writes the last two back. The order and widths are part
// of the request's layout: with 8-byte alignment, request is followed by 4 bytes of padding, which
// puts argument at offset 16.
struct uioc_block {
  uint64_t code;
  int32_t request;
  uint64_t argument;
  int32_t result;
  int32_t error;
};

// A raw request that the system refuses is answered inside the block, through result and error. It
// isn't stored on the file, so transfers can go on.
TEST(PosixFileIoctl, RawIoctlFailureLeavesTheFileUsable) {
  Fixture f;
  auto file = f.Make("f", "data");
  ASSERT_TRUE(file);
  uioc_block block{FileRequestCode("UIOC"), 0x7FFF1234, 0, 0, 0};
  file->IOCTL(&block);
  EXPECT_EQ(block.result, -1);
  EXPECT_EQ(block.error, ENOTTY);
  EXPECT_FALSE(file->HasError());
}

TEST(PosixFileIoctl, SetTimesSplitsMilliseconds) {
  Fixture f;
  auto file = f.Make("f", "data");
  ASSERT_TRUE(file);
  const size_t count = std::size(filetest::kTimeSplits);
  for (size_t i = 0; i < count; ++i) {
    const filetest::time_split& access = filetest::kTimeSplits[i];
    // Pairs each time with the next one in the table, wrapping at the end, so every split serves
    // once as access and once as modification time. Different values in one call would expose
    // swapped fields.
    const filetest::time_split& modification = filetest::kTimeSplits[(i + 1) % count];
    SCOPED_TRACE("access " + std::to_string(access.ms) + " ms, modification " + std::to_string(modification.ms));
    // Modification comes before access in this block, the reverse of the order utimes uses, so the
    // initializers can't be swapped.
    struct {
      uint64_t code;
      int64_t modification, creation, access;
    } block{FileRequestCode("SFTM"), modification.ms, 0, access.ms};
    file->IOCTL(&block);
    ASSERT_FALSE(file->HasError()) << TextOf(file->GetError());
    struct stat status;
    ASSERT_EQ(stat(f.scratch.file("f").c_str(), &status), 0);
    // Seconds and nanoseconds are compared separately: 1500 ms, for instance, has to arrive as 1 s
    // and 500000000 ns.
    EXPECT_EQ(status.st_atim.tv_sec, access.seconds);
    EXPECT_EQ(status.st_atim.tv_nsec, access.nanoseconds);
    EXPECT_EQ(status.st_mtim.tv_sec, modification.seconds);
    EXPECT_EQ(status.st_mtim.tv_nsec, modification.nanoseconds);
  }
}

TEST(PosixFileIoctl, AppendModeAndDeallocation) {
  Fixture f;
  auto file = f.Make("f", std::string(16384, 'x'));
  ASSERT_TRUE(file);
  struct {
    // The range is offset 0 and length 8192, the first half of the file. Deallocating it makes it
    // read as zeros but leaves the size at 16384.
    uint64_t code, offset, length;
  } hole{FileRequestCode("SDAT"), 0, 8192};
  file->IOCTL(&hole);
  // Not every file system can punch holes, so this one code skips the test; any other error fails
  // it on the next line.
  if (file->GetErrorCode() == 0x4000Eu) GTEST_SKIP() << "no hole punching here";
  ASSERT_FALSE(file->HasError()) << TextOf(file->GetError());
  EXPECT_EQ(file->GetSize(), 16384u);
  std::string contents = ReadFile(f.scratch.file("f"));
  EXPECT_EQ(contents.substr(0, 8192), std::string(8192, '\0'));
  EXPECT_EQ(contents.substr(8192), std::string(8192, 'x'));

  uint64_t append = FileRequestCode("SAMI");
  file->IOCTL(&append);
  ASSERT_FALSE(file->HasError());
  // The seek to 0 is what makes the check telling. In append mode the 3 bytes land at the end,
  // giving 16384 + 3 = 16387; otherwise they would overwrite the start and the size would not
  // change.
  file->Seek(0);
  uint64_t transferred;
  file->Write("end", 3, &transferred);
  EXPECT_EQ(file->GetSize(), 16387u);
}

TEST(PosixFileIoctl, SectorOfAnUnallocatedBlock) {
  Fixture f;
  int fd = ::open(f.scratch.file("sparse").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Sets the size to 1 MiB without writing data, so no block stands behind the position queried
  // below.
  ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
  ::close(fd);
  auto file = f.OpenIO("sparse");
  ASSERT_TRUE(file);
  // The query depends on the current position, here byte 1536, which is sector 3 of the first
  // block.
  file->Seek(512 * 3);
  struct {
    uint64_t code, firstSector, sectorCount;
    uint8_t flag;
  } block{FileRequestCode("GSEC"), 0, 0, 7};
  file->IOCTL(&block);
  if (file->GetErrorCode() == 0x4000Eu) GTEST_SKIP() << "no block mapping here";
  ASSERT_FALSE(file->HasError()) << TextOf(file->GetError());
  int blockSize = 0;
  struct stat status;
  ASSERT_EQ(stat(f.scratch.file("sparse").c_str(), &status), 0);
  blockSize = static_cast<int>(status.st_blksize);
  // All bits set means that no sector is mapped. The count still covers the rest of the block from
  // the position on: with 4096-byte blocks, 4096 / 512 - 3 = 5.
  EXPECT_EQ(block.firstSector, ~uint64_t{0});
  EXPECT_EQ(block.sectorCount, static_cast<uint64_t>(blockSize / 512 - 3));
  EXPECT_EQ(block.flag, 0);
}

struct ErrnoCase {
  int error;
  uint32_t code;
  const char* text;
};

// Known errno values replace the caller's code and message. The rest keep them, as the EIO and 0
// rows show with the 0x40001 passed in. In both cases the errno itself survives in the reason.
TEST(MakePosixFileError, ErrnoMapping) {
  const ErrnoCase cases[] = {
      {EPERM, 0x40014, "Access to the file is denied."},
      {EACCES, 0x40014, "Access to the file is denied."},
      {ETXTBSY, 0x40014, "Access to the file is denied."},
      {ENOENT, 0x40011, "The specified file does not exist."},
      {ENOMEM, 0x40006, "Not enough memory to complete the operation."},
      {EBUSY, 0x4000B, "The drive is not ready."},
      {ENODEV, 0x4000B, "The drive is not ready."},
      {ENOMEDIUM, 0x4000B, "The drive is not ready."},
      {EEXIST, 0x40013, "The file (folder) already exists."},
      {ENOSPC, 0x40004, "The disk is full."},
      {EROFS, 0x4000C, "The file is read-only."},
      {EOPNOTSUPP, 0x4000E, "The operation is not supported."},
      {EIO, 0x40001, "Error occurred while reading the file."},
      {0, 0x40001, "Error occurred while reading the file."},
  };
  for (const ErrnoCase& c : cases) {
    // MakePosixFileError takes errno as a hidden input, so nothing that might change it may come
    // between this line and the call.
    errno = c.error;
    Common::Error error = MakePosixFileError(0x40001, Common::Msg::FILE_READ_ERROR, nullptr, nullptr,
                                             FileSite("core/file/unix/posixsp", "Test", 1));
    EXPECT_EQ(error.GetCode(), c.code) << c.error;
    EXPECT_EQ(TextOf(error), c.text) << c.error;
    // Null paths add no fields, which leaves only the module.
    EXPECT_STREQ(error.GetFieldNames(), "$module");
    Common::Error reason = error.GetReason();
    EXPECT_EQ(reason.GetCode(), 0xFFF1u);
    EXPECT_EQ(reason.GetNumberField("code"), static_cast<uint64_t>(c.error));
  }
  // A failed lock keeps its code for the answers of a lock someone else holds.
  errno = EACCES;
  Common::Error lock =
      MakePosixFileError(0x40017, Common::Msg::FILE_LOCK_FAILED, nullptr, nullptr, FileSite("f", "Test", 1));
  EXPECT_EQ(lock.GetCode(), 0x40017u);
}

// The field names depend on which paths are given: one path is stored as "path", two as "path1"
// and "path2", and a second path without a first is dropped.
TEST(MakePosixFileError, PathFields) {
  errno = ENOENT;
  Common::Error one =
      MakePosixFileError(0x40007, Common::Msg::FILE_OPEN_ERROR, "/a/b", nullptr, FileSite("f", "Open", 1));
  EXPECT_EQ(one.GetCode(), 0x40011u);
  EXPECT_STREQ(one.GetFieldNames(), "path,$module");
  EXPECT_EQ(FieldOf(one, "path"), "/a/b");
  EXPECT_EQ(FieldOf(one, "path1"), "(none)");
  EXPECT_EQ(FieldOf(one, "$module"), "vantrel_glxa64_42582");
  EXPECT_EQ(TextOf(one), "The specified file does not exist.");

  // EXDEV has no mapping of its own, so the caller's 0x40009 stays, unlike ENOENT above, which
  // turned 0x40007 into 0x40011.
  errno = EXDEV;
  Common::Error two =
      MakePosixFileError(0x40009, Common::Msg::FILE_RENAME_ERROR, "/old", "/new", FileSite("f", "Rename", 1));
  EXPECT_EQ(two.GetCode(), 0x40009u);
  EXPECT_STREQ(two.GetFieldNames(), "path1,path2,$module");
  EXPECT_EQ(FieldOf(two, "path1"), "/old");
  EXPECT_EQ(FieldOf(two, "path2"), "/new");
  EXPECT_EQ(FieldOf(two, "path"), "(none)");

  // Copies of a shared record keep their paths.
  Common::Error copy = two;
  EXPECT_EQ(FieldOf(copy, "path2"), "/new");

  // Set again because the calls since the last assignment may have changed errno.
  errno = EXDEV;
  Common::Error secondOnly =
      MakePosixFileError(0x40009, Common::Msg::FILE_RENAME_ERROR, nullptr, "/new", FileSite("f", "Rename", 1));
  EXPECT_STREQ(secondOnly.GetFieldNames(), "$module");
}

}  // namespace
