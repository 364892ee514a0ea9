// A restore over what already stands under the name: what it replaces and when, what it leaves untouched,
// and the modes it gives.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "core/file/unix/restore_fixture.h"

namespace {

using namespace restoretest;

class RestoreOver : public RestoreTarget {
 protected:
  // "item": "ORIGINAL", mode 0640, a fixed modification time and, where the file system has them, an xattr.
  void PlantOriginal() {
    filetest::WriteFile(Path("item"), "ORIGINAL");
    chmod(Path("item").c_str(), 0640);
    const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimes(Path("item").c_str(), times);
    setxattr(Path("item").c_str(), "user.kept", "old", 3, 0);
  }
};

TEST_F(RestoreOver, CompleteFileReplacesTheOldOne) {
  PlantOriginal();
  const Common::Error error = Restore("item", Stream({{1, Le32(0)},
                                                      {4, "new"},
                                                      {5, Times(1500000000000)},
                                                      {6, UnixRecord(0, S_IFREG | 0604, "", getuid(), getgid())}}));
  ASSERT_EQ(error.GetCode(), 0u) << filetest::TextOf(error.GetReason());
  const Entry after = At("item");
  EXPECT_EQ(after.content, "new");
  EXPECT_EQ(after.mode, static_cast<mode_t>(S_IFREG | 0604));
  EXPECT_EQ(after.mtimeSeconds, 1500000000);
  EXPECT_EQ(after.xattrs, "");  // the old file's attributes went with it
  EXPECT_EQ(Listing(target), std::vector<std::string>{"item"});
  EXPECT_EQ(Tree(outside), "keep: " + Inspect(outside + "/keep").Describe() + "\n");
}

}  // namespace
