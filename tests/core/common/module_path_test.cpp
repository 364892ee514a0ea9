/*
 * Checks how paths are normalised and how the module's own path is found and widened. The expected
 * paths are read from the system at run time, so the tests work wherever the program is built or
 * started.
 */
#include "core/common/module_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

TEST(NormalizePath, Components) {
  // An absolute path replaces the base, ".." at the root stays at the root, and an empty base
  // leaves the result relative.
  struct Case {
    const char* base;
    const char* path;
    const char* expected;
  } cases[] = {
      {"/home/u", "../x/./y", "/home/x/y"},
      {"/home/u", "/a/../../b", "/b"},
      {"/home/u", "a//b/", "/home/u/a/b"},
      {"/", "x", "/x"},
      {"/a", "../../..", "/"},
      {"", "rel", "rel"},
  };
  for (const auto& c : cases) {
    std::string base = c.base;
    NormalizePath(base, c.path);
    EXPECT_EQ(base, c.expected) << c.base << " + " << c.path;
  }
}

TEST(ModulePath, FromLoaderFileName) {
  EXPECT_EQ(Common::Detail::ModulePathFromFileName("/opt/p/lib/../lib/libx.so"), "/opt/p/lib/libx.so");
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(Common::Detail::ModulePathFromFileName("./lib/libx.so"), std::string(cwd) + "/lib/libx.so");
  // A name without a slash comes from the executable's link.
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
  ASSERT_GT(n, 0);
  // readlink writes no terminator, so the string is built from the returned length.
  EXPECT_EQ(Common::Detail::ModulePathFromFileName(""), std::string(exe, n));
}

TEST(ModulePath, OfThisProgram) {
  // The library code is linked into the test program, so the module is the program itself.
  char* real = realpath(GetModulePath().c_str(), nullptr);
  // Both sides are resolved with realpath, so a symbolic link in either path makes no difference.
  ASSERT_NE(real, nullptr);
  char* exe = realpath("/proc/self/exe", nullptr);
  EXPECT_STREQ(real, exe);
  std::free(real);
  std::free(exe);
}

TEST(ModulePath, WideFormKeepsHighBytesInThePrivateArea) {
  std::string path = GetModulePath();
  std::u16string wide = GetModulePathW();
  ASSERT_EQ(wide.size(), path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // Must be unsigned: byte 0xC3 has to become 0xF8C3, and a signed char would be negative here.
    unsigned char byte = path[i];
    EXPECT_EQ(wide[i], byte < 0x80 ? byte : 0xF800 + byte);
  }
}

}  // namespace
