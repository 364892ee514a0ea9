// Entries whose names, link targets or times sit at the edges of their encodings, backed up through "BKUP"
// and restored through "RSTR" into a fresh directory, then judged by lstat, readlink and readdir.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/common/hex.h"
#include "core/file/unix/backup_roundtrip_fixture.h"
#include "core/file/unix/restore_fixture.h"

namespace {

using roundtriptest::BackupRoundTrip;

// Valid UTF-8 for characters of U+F880-U+F8FF, the range in which undecodable bytes are kept, and an
// entry 1.5 s before 1970.
TEST_F(BackupRoundTrip, PrivateUseNamesAndTimesBefore1970) {

  const std::string linkTarget = "\xEF\xA3\xBF" "x";       // U+F8FF "x"
  const std::string privateName = "pua\xEF\xA2\xA0name";  // "pua" U+F8A0 "name"
  ASSERT_EQ(symlink(linkTarget.c_str(), (source + "/link").c_str()), 0);
  filetest::WriteFile(source + "/" + privateName, "private use");
  filetest::WriteFile(source + "/old", "old data");
  ASSERT_EQ(mkfifo((source + "/old-fifo").c_str(), 0640), 0);
  const struct timespec before1970[2] = {{-2, 500000000}, {-2, 500000000}};  // -1500 ms
  for (const char* name : {"old", "old-fifo"}) {
    ASSERT_EQ(utimensat(AT_FDCWD, (source + "/" + name).c_str(), before1970, AT_SYMLINK_NOFOLLOW), 0) << name;
  }

  ASSERT_NO_FATAL_FAILURE(BackUpSource(4));
  // One by one, so that each entry's outcome shows.
  for (const test::BackedUpEntry& entry : entries) {
    const Common::Error error = test::RestoreTree(restored, {entry});
    EXPECT_EQ(error.GetCode(), 0u) << filetest::U8(entry.name.c_str()) << ": " << Describe(error);
  }

  std::vector<std::string> names;
  for (const std::string& name : restoretest::Listing(restored)) names.push_back(test::Hex(name));
  std::vector<std::string> expected;
  for (const std::string& name : restoretest::Listing(source)) expected.push_back(test::Hex(name));
  EXPECT_EQ(names, expected);

  EXPECT_EQ(test::Hex(restoretest::Inspect(restored + "/link").link), test::Hex(linkTarget));
  EXPECT_EQ(filetest::ReadFile(restored + "/" + privateName), "private use");

  for (const char* name : {"old", "old-fifo"}) {
    SCOPED_TRACE(name);
    const restoretest::Entry original = restoretest::Inspect(source + "/" + name);
    const restoretest::Entry after = restoretest::Inspect(restored + "/" + name);
    ASSERT_TRUE(after.exists);
    EXPECT_EQ(after.mtimeSeconds, -2);
    EXPECT_EQ(after.mtimeNanoseconds, 500000000);
    // The finish goes on past the times: owner and mode are those of the original.
    EXPECT_EQ(after.mode, original.mode);
    EXPECT_EQ(after.uid, original.uid);
    EXPECT_EQ(after.content, original.content);
  }
}

}  // namespace
