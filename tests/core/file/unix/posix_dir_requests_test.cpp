// Control requests of POSIX directories: entry times, the device and the file-system type of a directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "core/file/file_test_support.h"
#include "core/file/unix/posixsp.h"
#include "support/process.h"

namespace {

// These tests send control requests to a posix_dir and check the outcome against stat. A request
// is a block in memory that begins with the value of FileRequestCode for its four letters. IOCTL
// takes the block's address, finds its arguments in the fields after the code and writes its
// answers into the same block. Success or failure is not returned but stored in the directory, so
// GetErrorCode has to be read before the next request to it.
struct stme_block {
  uint64_t code = FileRequestCode("STME");
  const char16_t* name;
  int64_t modification, creation, access;
};

// The answer fields start as zero and null, so a path found there after the call was put there by
// the request.
struct gsyp_block {
  uint64_t code = FileRequestCode("GSYP");
  uint64_t unused[2] = {0, 0};
  const char16_t* path = nullptr;
  uint32_t major = 0, minor = 0;
};

struct gfst_block {
  uint64_t code = FileRequestCode("GFST");
  char16_t name[10] = {};
};

TEST(PosixDirRequests, SetTimesOfAnEntry) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  filetest::WriteFile(scratch.file("f"), "x");
  stme_block block{FileRequestCode("STME"), u"f", 1600000000250, 0, 1500};
  // Times are milliseconds since 1970, in the order modification, creation, access. The access
  // time 1500 becomes second 1 plus 500000000 ns, and 1600000000250 leaves 250000000 ns.
  dir.IOCTL(&block);
  EXPECT_EQ(dir.GetErrorCode(), 0u);
  struct stat status;
  ASSERT_EQ(stat(scratch.file("f").c_str(), &status), 0);
  EXPECT_EQ(status.st_atim.tv_sec, 1);
  EXPECT_EQ(status.st_atim.tv_nsec, 500000000);
  EXPECT_EQ(status.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 250000000);

  stme_block missing{FileRequestCode("STME"), u"missing", 0, 0, 0};
  dir.IOCTL(&missing);
  EXPECT_EQ(dir.GetErrorCode(), 0x40011u);
  EXPECT_EQ(filetest::FieldOf(dir.GetError(), "path"), scratch.file("missing"));

  ASSERT_EQ(symlink("f", scratch.file("link").c_str()), 0);
  stme_block link{FileRequestCode("STME"), u"link", 1000, 0, 1000};
  dir.IOCTL(&link);
  EXPECT_EQ(dir.GetErrorCode(), 0x4000Eu);
  ASSERT_EQ(stat(scratch.file("f").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 1600000000);  // the link's target is left alone
}

// Before 1970 the fraction still counts forward from a whole second.
TEST(PosixDirRequests, SetTimesRoundsSecondsDown) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  filetest::WriteFile(scratch.file("f"), "x");
  for (const filetest::time_split& time : filetest::kTimeSplits) {
    SCOPED_TRACE(time.ms);
    // The access time is the negated modification time, so a nonzero entry tests both sides of
    // 1970. For -1 ms the stored time is second -1 plus 999000000 ns, which the last check adds up
    // again as -1000 + 999.
    stme_block block{FileRequestCode("STME"), u"f", time.ms, 0, -time.ms};
    dir.IOCTL(&block);
    ASSERT_EQ(dir.GetErrorCode(), 0u) << filetest::TextOf(dir.GetError());
    struct stat status;
    ASSERT_EQ(stat(scratch.file("f").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, time.seconds);
    EXPECT_EQ(status.st_mtim.tv_nsec, time.nanoseconds);
    EXPECT_EQ(status.st_atim.tv_sec * 1000 + status.st_atim.tv_nsec / 1000000, -time.ms);
  }
}

TEST(PosixDirRequests, DeviceOfTheNearestExistingAncestor) {
  test::ScratchDir scratch;
  // Neither "new" nor "dir" is created, so the device must come from the scratch directory above
  // them, while the path in the answer is still the one asked for.
  posix_dir dir(scratch.file("new/dir"));
  gsyp_block block;
  dir.IOCTL(&block);
  ASSERT_EQ(dir.GetErrorCode(), 0u);
  struct stat status;
  ASSERT_EQ(stat(scratch.path().c_str(), &status), 0);
  EXPECT_EQ(block.major, major(status.st_dev));
  EXPECT_EQ(block.minor, minor(status.st_dev));
  ASSERT_NE(block.path, nullptr);
  EXPECT_EQ(filetest::U8(block.path), scratch.file("new/dir") + "/");
}

TEST(PosixDirRequests, FileSystemTypeInCapitals) {
  struct stat status;
  if (stat("/dev/shm", &status) != 0 || test::RunCommand("stat -f -c %T /dev/shm").output != "tmpfs\n") {
    GTEST_SKIP() << "no tmpfs at /dev/shm";
  }
  posix_dir dir("/dev/shm");
  gfst_block block;
  dir.IOCTL(&block);
  EXPECT_EQ(dir.GetErrorCode(), 0u);
  EXPECT_EQ(filetest::U8(block.name), "TMPFS");

  posix_dir missing("/nonexistent/directory");
  gfst_block failed;
  missing.IOCTL(&failed);
  EXPECT_EQ(missing.GetErrorCode(), 0x40011u);  // errno mapped
}

}  // namespace
