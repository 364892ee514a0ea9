// The default ACL that the restore suites' second run gives their directories (support/process.h), judged
// by the acl package's tools: setfacl writes the same attribute for `-d -m u:65534:rwx`, getfacl reads it
// back as written, and a file made in the directory inherits it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/common/hex.h"
#include "core/file/file_test_support.h"
#include "support/process.h"

namespace {

using test::ShellQuote;

// The value of an extended attribute; empty when there is none.
std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t length = getxattr(path.c_str(), name, value, sizeof value);
  return length > 0 ? std::string(value, static_cast<size_t>(length)) : std::string();
}

bool HaveAclTools() {
  return test::RunCommand("command -v getfacl >/dev/null && command -v setfacl >/dev/null").status == 0;
}

TEST(DefaultAcl, IsWhatSetfaclWritesAndIsInherited) {
  test::ScratchDir scratch;
  const std::string ours = scratch.file("ours");
  const std::string theirs = scratch.file("setfacl");
  for (const std::string& directory : {ours, theirs}) {
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
  }
  const int error = test::GiveDefaultAcl(ours);
  if (error == EOPNOTSUPP) GTEST_SKIP() << "the scratch file system takes no ACL";
  ASSERT_EQ(error, 0) << std::strerror(error);

  // The kernel takes it for a default ACL: a file made in the directory gets an access ACL from it.
  filetest::WriteFile(ours + "/file", "x");
  EXPECT_FALSE(Attribute(ours + "/file", "system.posix_acl_access").empty());

  if (!HaveAclTools()) GTEST_SKIP() << "no getfacl and setfacl (the acl package) to judge it";
  const test::CommandResult read = test::RunCommand("getfacl --omit-header --numeric --absolute-names --default " + ShellQuote(ours));
  ASSERT_EQ(read.status, 0);
  EXPECT_EQ(read.output, "user::rwx\nuser:65534:rwx\ngroup::r-x\nmask::rwx\nother::r-x\n\n");
  ASSERT_EQ(test::RunCommand("setfacl -d -m u:65534:rwx " + ShellQuote(theirs)).status, 0);
  EXPECT_EQ(test::Hex(Attribute(ours, "system.posix_acl_default")),
            test::Hex(Attribute(theirs, "system.posix_acl_default")));
  const test::CommandResult inherited =
      test::RunCommand("getfacl --omit-header --numeric --absolute-names " + ShellQuote(ours + "/file"));
  EXPECT_NE(inherited.output.find("user:65534:rwx"), std::string::npos) << inherited.output;
}

// A scratch directory has it exactly where the run asks for it.
TEST(DefaultAcl, ScratchDirectoryHasItInADefaultAclRunOnly) {
  const char* const before = std::getenv("VANTREL_TEST_DEFAULT_ACL");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  test::ScratchDir reference;
  const int error = test::GiveDefaultAcl(reference.path());
  if (error == EOPNOTSUPP) GTEST_SKIP() << "the scratch file system takes no ACL";
  ASSERT_EQ(error, 0) << std::strerror(error);
  const std::string wanted = Attribute(reference.path(), "system.posix_acl_default");
  for (const char* value : {"1", "0", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(value ? value : "(unset)");
    if (value) {
      setenv("VANTREL_TEST_DEFAULT_ACL", value, 1);
    } else {
      unsetenv("VANTREL_TEST_DEFAULT_ACL");
    }
    const test::ScratchDir scratch;
    EXPECT_EQ(scratch.refusal(), "");
    EXPECT_EQ(test::Hex(Attribute(scratch.path(), "system.posix_acl_default")),
              value && std::string(value) == "1" ? test::Hex(wanted) : "");
  }
  if (saved) {
    setenv("VANTREL_TEST_DEFAULT_ACL", saved->c_str(), 1);
  } else {
    unsetenv("VANTREL_TEST_DEFAULT_ACL");
  }
}

}  // namespace
