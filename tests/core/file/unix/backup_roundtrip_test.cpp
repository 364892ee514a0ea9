// A real tree backed up entry by entry through "BKUP" and restored through "RSTR" into a fresh directory,
// judged by diff, Python's os.lstat/listxattr/SEEK_HOLE and lsattr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "core/file/unix/backup_roundtrip_fixture.h"

namespace {

using filetest::WriteFile;
using roundtriptest::BackupRoundTrip;
using test::ShellQuote;

// A file of 64 KiB data, a 1 MiB hole, 64 KiB data and a trailing hole up to 3 MiB.
bool MakeSparseFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  const std::string block(65536, 's');
  bool ok = pwrite(fd, block.data(), block.size(), 0) == 65536 &&
            pwrite(fd, block.data(), block.size(), 65536 + 1048576) == 65536 && ftruncate(fd, 3 << 20) == 0;
  close(fd);
  return ok;
}

TEST_F(BackupRoundTrip, TreeComesBackTheSame) {
  WriteFile(source + "/small", "hello");
  WriteFile(source + "/empty", "");
  WriteFile(source + "/private", std::string(50000, 'p'));
  chmod((source + "/private").c_str(), 0600);
  ASSERT_TRUE(MakeSparseFile(source + "/sparse"));
  ASSERT_EQ(symlink("small", (source + "/link").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/target", (source + "/dangling").c_str()), 0);
  ASSERT_EQ(mkfifo((source + "/fifo").c_str(), 0640), 0);
  ASSERT_EQ(mkdir((source + "/nested").c_str(), 0750), 0);
  ASSERT_EQ(mkdir((source + "/nested/deeper").c_str(), 0700), 0);
  WriteFile(source + "/nested/deeper/leaf", "leaf data");
  chmod((source + "/nested/deeper/leaf").c_str(), 0751);
  const bool xattrs = setxattr((source + "/small").c_str(), "user.comment", "hi\0there", 8, 0) == 0;
  if (xattrs) {
    ASSERT_EQ(setxattr((source + "/nested/deeper/leaf").c_str(), "user.empty", "", 0, 0), 0);
  }
  const bool inodeFlags = test::RunCommand("chattr +d " + ShellQuote(source + "/private") + " 2>/dev/null").status == 0;

  ASSERT_NO_FATAL_FAILURE(BackUpSource(10));
  Common::Error error = test::RestoreTree(restored, entries);
  ASSERT_EQ(error.GetCode(), 0u) << Describe(error);

  const test::CommandResult diff = test::RunCommand("diff -r --no-dereference -x fifo " + ShellQuote(source) + " " +
                                                    ShellQuote(restored) + " 2>&1");
  EXPECT_EQ(diff.status, 0) << diff.output;

  // Types, modes, owners, sizes, file times, link targets, xattrs and data extents, by Python.
  const test::CommandResult before = test::RunPython("tests/oracles/tree_attributes.py", ShellQuote(source));
  const test::CommandResult after = test::RunPython("tests/oracles/tree_attributes.py", ShellQuote(restored));
  ASSERT_EQ(before.status, 0);
  EXPECT_EQ(before.output, after.output);
  // What the file system can hold, asked before the restore: its extended attributes, holes and inode flags
  // where it has them.
  if (xattrs) {
    EXPECT_NE(after.output.find("user.comment=6869007468657265"), std::string::npos) << after.output;
  }
  EXPECT_NE(after.output.find("sparse file 644"), std::string::npos);
  const std::string extents = "0-65536,1114112-1179648";
  if (before.output.find(extents) != std::string::npos) {
    EXPECT_NE(after.output.find(extents), std::string::npos) << after.output;
  }

  // The inode flags travel in chunk 8 and are not applied by the restore.
  if (!inodeFlags) return;
  const test::CommandResult flags = test::RunCommand("lsattr -d " + ShellQuote(source + "/private") + " " +
                                                     ShellQuote(restored + "/private"));
  EXPECT_NE(flags.output.find("d"), std::string::npos) << flags.output;
  bool carried = false;
  for (const test::BackedUpEntry& entry : entries) {
    if (entry.name != u"private") continue;
    for (const test::Chunk& chunk : entry.chunks) carried |= chunk.kind == 8 && (chunk.content[0] & 0x40);
  }
  EXPECT_TRUE(carried);
}

}  // namespace
