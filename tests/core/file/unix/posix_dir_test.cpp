// POSIX directories: path joins, opening and creating files, entry operations, special directories and
// drive sizes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/common/messages.h"
#include "core/file/file_test_support.h"
#include "core/file/unix/filename_codec.h"
#include "core/file/unix/posixsp.h"
#include "support/process.h"

using filetest::FieldOf;
using filetest::FunctionOf;
using filetest::ReadFile;
using filetest::TextOf;
using filetest::U16;
using filetest::U8;
using filetest::WriteFile;

namespace {

// These tests run posix_dir mostly on scratch directories and compare what it did with stat,
// readlink and outside commands. A call that fails stores its error in the directory it was made
// on, so the code, function name and path fields are read before the next call there. Directories,
// files, listings and identifiers that the calls hand out belong to the test, which keeps them in
// unique_ptr. Tests that change the HOME variable, the current directory or the file-name
// character set put it back, because the whole process shares them.
std::string PathOf(i_dir* dir) { return static_cast<posix_dir*>(dir)->GetPath(); }

// Joining works on the text alone, so none of these paths has to exist. From "/a", "x/../y" drops
// "x" again and gives "/a/y", an absolute name replaces the base, and ".." at the root stays at
// the root.
TEST(PosixDir, NamesAreJoinedLexically) {
  struct Case {
    const char* base;
    const char* name;
    const char* joined;
  } cases[] = {
      {"/a", "x/../y", "/a/y"}, {"/a", "/etc", "/etc"}, {"/", "..", "/"},       {"/a/b", "../../..", "/"},
      {"/a", "./b//c/", "/a/b/c"}, {"/", "x", "/x"},     {"/a", "", "/a"},      {"/a", ".", "/a"},
  };
  for (const Case& c : cases) {
    posix_dir dir(c.base);
    std::unique_ptr<posix_dir> joined(dir.OpenDir(U16(c.name).c_str()));
    ASSERT_TRUE(joined) << c.base << " + " << c.name;
    EXPECT_EQ(joined->GetPath(), c.joined) << c.base << " + " << c.name;
  }
  // GetFullPath ends in a slash where GetPath does not. The root is already a slash and must not
  // get a second one.
  posix_dir root("/");
  EXPECT_EQ(U8(root.GetFullPath()), "/");
  posix_dir dir("/a/b");
  EXPECT_EQ(U8(dir.GetFullPath()), "/a/b/");
  std::unique_ptr<i_dir> clone(dir.CloneDir());
  EXPECT_EQ(PathOf(clone.get()), "/a/b");
}

TEST(PosixDir, MissingDirectoryShowsUpLater) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  // OpenDir does not look at the disk, so it succeeds for a name that is not there. The error
  // appears at the first real use and is stored in the new directory, not in the one that opened
  // it.
  std::unique_ptr<posix_dir> missing(dir.OpenDir(u"nowhere"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(dir.HasError());
  std::unique_ptr<i_dir::iterator> listing(missing->GetIterator());
  EXPECT_FALSE(listing);
  EXPECT_EQ(missing->GetErrorCode(), 0x40011u);
  EXPECT_EQ(FieldOf(missing->GetError(), "path"), scratch.file("nowhere"));
  EXPECT_EQ(FunctionOf(missing->GetError()), "GetIterator");

  // The sizes start at 1, so a sum of zero shows that the failing call wrote to them instead of
  // leaving them as they were.
  uint64_t total = 1, free = 1, available = 1;
  missing->GetDriveSize(&total, &free, &available);
  EXPECT_EQ(total + free + available, 0u);
  EXPECT_EQ(missing->GetErrorCode(), 0x40011u);
  EXPECT_EQ(FieldOf(missing->GetError(), "path"), scratch.file("nowhere"));
}

TEST(PosixDir, DriveSizeAgreesWithStat) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  uint64_t total = 0, free = 0, available = 0;
  dir.GetDriveSize(&total, &free, &available);
  ASSERT_FALSE(dir.HasError());
  test::CommandResult oracle = test::RunCommand("stat -f -c '%s %b' " + test::ShellQuote(scratch.path()));
  ASSERT_EQ(oracle.status, 0);
  unsigned long long blockSize = 0, blocks = 0;
  ASSERT_EQ(sscanf(oracle.output.c_str(), "%llu %llu", &blockSize, &blocks), 2);
  // Other programs may write to the disk between the two measurements, so free space is checked
  // only for its order: what is available is part of what is free, which is part of the total.
  EXPECT_EQ(total, blockSize * blocks);
  EXPECT_LE(available, free);
  EXPECT_LE(free, total);
}

TEST(PosixDir, OpenAndCreateErrors) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  EXPECT_EQ(dir.OpenI(u"missing", true), nullptr);
  EXPECT_EQ(dir.GetErrorCode(), 0x40011u);
  EXPECT_EQ(FieldOf(dir.GetError(), "path"), scratch.file("missing"));
  EXPECT_EQ(FunctionOf(dir.GetError()), "Open");

  // An unmapped open failure becomes a failed create with the open error as its reason.
  ::mkdir(scratch.file("sub").c_str(), 0755);
  EXPECT_EQ(dir.Create(u"sub", true, nullptr), nullptr);
  EXPECT_EQ(dir.GetErrorCode(), 0x4000Au);
  EXPECT_EQ(TextOf(dir.GetError()), "Error occurred while creating the file.");
  EXPECT_EQ(FunctionOf(dir.GetError()), "Create");
  // "sub" is a directory and cannot be opened for writing. The outer error 0x4000A names the
  // create, and its reason 0x40007 keeps the failed open together with the path.
  EXPECT_EQ(dir.GetError().GetReason().GetCode(), 0x40007u);
  EXPECT_EQ(FieldOf(dir.GetError().GetReason(), "path"), scratch.file("sub"));

  // A mapped one stays as it is.
  EXPECT_EQ(dir.Create(u"none/x", true, nullptr), nullptr);
  // The missing parent "none" has a code of its own, 0x40011, which reaches the caller without a
  // create error around it.
  EXPECT_EQ(dir.GetErrorCode(), 0x40011u);

  // Success clears the stored error.
  std::unique_ptr<rio_file> created(dir.Create(u"new", true, nullptr));
  ASSERT_TRUE(created);
  EXPECT_FALSE(dir.HasError());
  struct stat status;
  ASSERT_EQ(stat(scratch.file("new").c_str(), &status), 0);
  // Without the close-on-exec flag, a program started by this process would inherit the open file.
  EXPECT_EQ(fcntl(static_cast<posix_file*>(created.get())->GetDescriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);

  // The second value is the mode for the new file. A usual umask such as 022 takes nothing from
  // 0600, so the exact mode can be compared.
  access_rights rights{0, 0600};
  std::unique_ptr<rio_file> secret(dir.Create(u"secret", true, &rights));
  ASSERT_TRUE(secret);
  ASSERT_EQ(stat(scratch.file("secret").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(PosixDir, CreateWithoutWritePermission) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  test::ScratchDir scratch;
  ::mkdir(scratch.file("ro").c_str(), 0555);
  // Mode 0555 lets the directory be searched but not changed, so the create gets as far as the
  // kernel's permission check.
  posix_dir dir(scratch.file("ro"));
  EXPECT_EQ(dir.Create(u"x", true, nullptr), nullptr);
  EXPECT_EQ(dir.GetErrorCode(), 0x40014u);
}

TEST(PosixDir, LockedFilesAreRefusedAndNotTruncated) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  WriteFile(scratch.file("busy"), "keep me");
  // A read lock can be shared with other readers but excludes writers. That is why OpenIO and
  // Create fail below while OpenI gets through.
  filetest::LockHolder holder(scratch.file("busy"), F_RDLCK);
  ASSERT_TRUE(holder.held());

  EXPECT_EQ(dir.OpenIO(u"busy", false), nullptr);
  EXPECT_EQ(dir.GetErrorCode(), 0x40014u);
  EXPECT_EQ(FunctionOf(dir.GetError()), "Open");
  // 0x40014 is also the code for missing write permission. Only the reason, 0x40017, tells that a
  // lock was in the way.
  EXPECT_EQ(dir.GetError().GetReason().GetCode(), 0x40017u);

  // Create empties an existing file, so it must hold the lock before it truncates. In the other
  // order this refused call would already have destroyed the contents.
  EXPECT_EQ(dir.Create(u"busy", false, nullptr), nullptr);
  EXPECT_EQ(dir.GetErrorCode(), 0x40014u);
  EXPECT_EQ(ReadFile(scratch.file("busy")), "keep me");

  // Reading shares the lock.
  std::unique_ptr<ri_file> reader(dir.OpenI(u"busy", false));
  EXPECT_TRUE(reader) << TextOf(dir.GetError());
}

TEST(PosixDir, CreateTruncatesOnceTheLockIsHeld) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  WriteFile(scratch.file("old"), "old contents");
  std::unique_ptr<rio_file> file(dir.Create(u"old", false, nullptr));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetSize(), 0u);
  // Even a read lock is refused to another process, so Create holds an exclusive lock, and holds
  // it for as long as the file object lives.
  EXPECT_FALSE(filetest::OtherProcessCanLock(scratch.file("old"), F_RDLCK));
}

TEST(PosixDir, OpenByIteratorAndIdentifier) {
  test::ScratchDir scratch;
  WriteFile(scratch.file("only"), "contents");
  posix_dir dir(scratch.path());
  // A new listing already stands on its first entry, so it can be opened before any call to Next.
  // "only" is the single file there, and its 8 bytes are those of "contents".
  std::unique_ptr<i_dir::iterator> listing(dir.GetIterator());
  ASSERT_TRUE(listing);
  std::unique_ptr<ri_file> byIterator(dir.OpenI(listing.get(), true));
  ASSERT_TRUE(byIterator) << TextOf(dir.GetError());
  EXPECT_EQ(byIterator->GetSize(), 8u);

  std::unique_ptr<file_identifier> id(listing->GetIdentifier());
  std::unique_ptr<rio_file> byIdentifier(dir.OpenIO(id.get(), true));
  ASSERT_TRUE(byIdentifier);
  EXPECT_EQ(dir.CompareIdentifiers(id.get(), id.get()), 0);
  // This identifier has a name to show but no raw name. It sorts before one that has a raw name
  // and equals another without one; only the sign of the result counts.
  the_identifier none(u"x", nullptr, 0);
  EXPECT_LT(dir.CompareIdentifiers(&none, id.get()), 0);
  EXPECT_GT(dir.CompareIdentifiers(id.get(), &none), 0);
  EXPECT_EQ(dir.CompareIdentifiers(&none, &none), 0);

  // An ended listing and an identifier without raw name address nothing.
  listing->Next();
  EXPECT_EQ(dir.OpenI(listing.get(), true), nullptr);
  EXPECT_EQ(dir.GetErrorCode(), 0x40007u);
  EXPECT_EQ(FunctionOf(dir.GetError()), "GetPath");
  EXPECT_EQ(dir.OpenDir(&none), nullptr);
  EXPECT_EQ(dir.GetErrorCode(), 0x40007u);
  EXPECT_EQ(dir.GetIterator(&none), nullptr);
  // GetIterator reports the useless identifier under its own name, while OpenI with the ended
  // listing reported "GetPath".
  EXPECT_EQ(FunctionOf(dir.GetError()), "GetIterator");
}

TEST(PosixDir, OpenDirOfPath) {
  posix_dir dir("/base");
  struct Case {
    const char16_t* path;
    const char* directory;
    const char16_t* rest;
  } cases[] = {
      {u"a/b/c.txt", "/base/a/b", u"c.txt"},
      {u"file.txt", "/base", u"file.txt"},
      {u"/etc/passwd", "/etc", u"passwd"},
      {u"dir/", "/base/dir", u""},
  };
  for (const Case& c : cases) {
    const char16_t* path = c.path;
    // The pointer goes in at the start of the path and comes back at the part after the last
    // slash. "a/b/c.txt" opens "/base/a/b" and leaves "c.txt"; "dir/" leaves an empty rest.
    std::unique_ptr<posix_dir> opened(dir.OpenDirOfPath(&path));
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->GetPath(), c.directory);
    EXPECT_EQ(std::u16string(path), std::u16string(c.rest));
  }
}

TEST(PosixDir, SpecialDirectories) {
  posix_dir dir("/");
  const char* saved = std::getenv("HOME");
  // The text is copied at once because setenv and unsetenv may invalidate what getenv returned.
  // Afterwards the pointer only tells whether HOME was set at all.
  std::string home = saved ? saved : "";
  // Ids 143, 149 and 156 give fixed paths whatever HOME holds. Id 144 gives HOME itself and fails
  // with 0x40007 when it is unset, as 145 does when it is relative. Id 150 is not supported and
  // gives 0x4000E.
  struct Case {
    int32_t id;
    const char* home;
    const char* path;
    uint32_t code;
  } cases[] = {
      {143, "/h", "/var/lib", 0}, {144, "/home/u", "/home/u", 0}, {145, "rel", nullptr, 0x40007},
      {144, nullptr, nullptr, 0x40007}, {149, "/h", "/tmp", 0}, {156, "/h", "/var/log", 0},
      {150, "/h", nullptr, 0x4000E},
  };
  for (const Case& c : cases) {
    if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
    // Clearing first makes sure that the code read below belongs to this id and not to the failure
    // of an earlier case.
    dir.ClearError();
    std::unique_ptr<i_dir> special(dir.OpenSpecialDir(c.id));
    EXPECT_EQ(dir.GetErrorCode(), c.code) << c.id;
    if (c.path) {
      ASSERT_TRUE(special) << c.id;
      EXPECT_EQ(PathOf(special.get()), c.path);
    } else {
      EXPECT_FALSE(special) << c.id;
      EXPECT_EQ(FunctionOf(dir.GetError()), "OpenSpecialDir");
    }
  }
  if (saved) setenv("HOME", home.c_str(), 1); else unsetenv("HOME");
}

// The result is 1 when the inner path lies below the outer one, 0 when they are the same and 2
// otherwise. Whole path components count: "/ab" begins with the text "/a" but is not inside it. A
// slash at the end of the outer path makes no difference.
TEST(PosixDir, Contains) {
  struct Case {
    const char* outer;
    const char* inner;
    int32_t result;
  } cases[] = {
      {"/a", "/a/b", 1}, {"/a", "/ab", 2}, {"/", "/x", 1}, {"/a", "/a", 0}, {"/a/b", "/a", 2}, {"/a/", "/a/b", 1},
  };
  for (const Case& c : cases) {
    posix_dir outer(c.outer), inner(c.inner);
    EXPECT_EQ(outer.Contains(&inner), c.result) << c.outer << " " << c.inner;
  }
  posix_dir dir("/a");
  EXPECT_EQ(dir.Contains(&dir), 0);
  EXPECT_EQ(dir.Contains(nullptr), 2);
}

TEST(PosixDir, EntryOperations) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  dir.CreateDir(u"d", nullptr);
  ASSERT_FALSE(dir.HasError());
  struct stat status;
  ASSERT_EQ(stat(scratch.file("d").c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  dir.CreateDir(u"d", nullptr);
  EXPECT_EQ(dir.GetErrorCode(), 0x40013u);
  EXPECT_EQ(FunctionOf(dir.GetError()), "CreateDir");

  WriteFile(scratch.file("f"), "x");
  dir.Rename(u"f", u"g");
  EXPECT_FALSE(dir.HasError());
  // "f" has just become "g", so the source is missing now. An operation on two names reports both,
  // the source as path1 and the destination as path2.
  dir.Rename(u"f", u"h");
  EXPECT_EQ(dir.GetErrorCode(), 0x40011u);
  EXPECT_EQ(FieldOf(dir.GetError(), "path1"), scratch.file("f"));
  EXPECT_EQ(FieldOf(dir.GetError(), "path2"), scratch.file("h"));

  // The new name comes first and the existing file second, and path1 and path2 of an error follow
  // the same order. A link count of 2 then shows that both names lead to one file.
  dir.CreateHardLink(u"g2", u"g");
  EXPECT_FALSE(dir.HasError());
  ASSERT_EQ(stat(scratch.file("g").c_str(), &status), 0);
  EXPECT_EQ(status.st_nlink, 2u);
  dir.CreateHardLink(u"x2", u"missing");
  EXPECT_EQ(dir.GetErrorCode(), 0x40011u);
  EXPECT_EQ(FieldOf(dir.GetError(), "path1"), scratch.file("x2"));
  EXPECT_EQ(FieldOf(dir.GetError(), "path2"), scratch.file("missing"));

  dir.Remove(u"g2");
  EXPECT_FALSE(dir.HasError());
  dir.Remove(u"g2");
  EXPECT_EQ(dir.GetErrorCode(), 0x40011u);
  EXPECT_EQ(FunctionOf(dir.GetError()), "Remove");
  dir.RemoveDir(u"d");
  EXPECT_FALSE(dir.HasError());
  EXPECT_NE(stat(scratch.file("d").c_str(), &status), 0);
  // "g" is a file, not a directory. This failure has no code of its own and ends in the general
  // delete error 0x40008.
  dir.RemoveDir(u"g");
  EXPECT_EQ(dir.GetErrorCode(), 0x40008u);
  EXPECT_EQ(TextOf(dir.GetError()), "Error occurred while deleting the file.");
}

TEST(PosixDir, SymbolicLinksAndPermissions) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  WriteFile(scratch.file("t"), "target");
  ::chmod(scratch.file("t").c_str(), 0644);
  dir.CreateSymLink(u"l", u"../t");
  ASSERT_FALSE(dir.HasError());
  char text[64] = {};
  // readlink writes no terminator. Leaving out the last byte of the zeroed buffer keeps the text
  // terminated, and the length of 4 shows that "../t" was stored as given, not joined to the
  // directory.
  ASSERT_EQ(readlink(scratch.file("l").c_str(), text, sizeof text - 1), 4);
  EXPECT_STREQ(text, "../t");
  dir.CreateSymLink(u"l", u"t");
  EXPECT_EQ(dir.GetErrorCode(), 0x40013u);
  EXPECT_EQ(FieldOf(dir.GetError(), "path1"), scratch.file("l"));
  // The link's own name is reported as a full path, but the target stays the bare text that was
  // passed in.
  EXPECT_EQ(FieldOf(dir.GetError(), "path2"), "t");

  dir.CreateSymLink(u"good", u"t");
  // Changing permissions through a link would reach its target, so the call is refused, and "t"
  // must still have mode 0644 afterwards.
  dir.SetUnixPermissions(u"good", 0600);
  EXPECT_EQ(dir.GetErrorCode(), 0x4000Eu);
  EXPECT_EQ(FieldOf(dir.GetError(), "path"), "(none)");
  struct stat status;
  ASSERT_EQ(stat(scratch.file("t").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);

  access_rights rights{0, 0640};
  dir.SetAccessRights(u"t", &rights);
  EXPECT_FALSE(dir.HasError());
  ASSERT_EQ(stat(scratch.file("t").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  dir.SetUnixPermissions(u"missing", 0600);
  EXPECT_EQ(dir.GetErrorCode(), 0x40011u);
  EXPECT_EQ(FunctionOf(dir.GetError()), "SetUnixPermissions");

  // The owner of the link itself changes, never its target's.
  dir.SetUnixOwner(u"good", getuid(), getgid());
  // Users may give their own files to themselves without special rights, so this succeeds for an
  // ordinary user too.
  EXPECT_FALSE(dir.HasError());
  dir.SetUnixOwner(u"missing", getuid(), getgid());
  EXPECT_EQ(dir.GetErrorCode(), 0x40011u);
}

TEST(PosixDir, DeviceNodes) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  // Kind 5 does not exist. It is refused before a path is formed, hence "(none)", and no entry may
  // be left behind.
  dir.CreateDeviceNode(u"bad", 5, 0644, 0, 0);
  EXPECT_EQ(dir.GetErrorCode(), 0x4000Au);
  EXPECT_EQ(FieldOf(dir.GetError(), "path"), "(none)");
  struct stat status;
  EXPECT_NE(lstat(scratch.file("bad").c_str(), &status), 0);

  dir.CreateDeviceNode(u"fifo", 3, S_IFREG | 0640, 0, 0);  // the kind's type bits win
  ASSERT_FALSE(dir.HasError()) << TextOf(dir.GetError());
  ASSERT_EQ(lstat(scratch.file("fifo").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0640u);

  dir.CreateDeviceNode(u"char", 1, 0600, 4, 77);
  // Making a character device usually takes privileges that a test run lacks. The checks that work
  // for everyone therefore come before this skip.
  if (dir.GetErrorCode() != 0) GTEST_SKIP() << "no device nodes here: " << TextOf(dir.GetError());
  std::string hex;
  // The path travels as hex digits, two for each byte, so "/" becomes "2f" and no byte needs
  // quoting. The unsigned type keeps bytes above 0x7F from being printed as negative numbers,
  // which would not fit the three-byte buffer.
  for (unsigned char c : scratch.file("char")) {
    char byte[3];
    snprintf(byte, sizeof byte, "%02x", c);
    hex += byte;
  }
  test::CommandResult oracle = test::RunPython("tests/oracles/file_stat.py", hex);
  ASSERT_EQ(oracle.status, 0);
  unsigned long long inode = 0, major = 0, minor = 0;
  ASSERT_EQ(sscanf(oracle.output.c_str(), "%llu %llu %llu", &inode, &major, &minor), 3);
  EXPECT_EQ(major, 4u);
  EXPECT_EQ(minor, 77u);
}

TEST(PosixDir, NamesTheLocaleCannotRepresent) {
  test::ScratchDir scratch;
  ::mkdir(scratch.file("x").c_str(), 0755);
  posix_dir dir(scratch.path());
  FileNameCodecTesting::ResetConverter("ISO-8859-1");
  // This character is not in ISO-8859-1, so it encodes to the empty name. Joined to a directory,
  // an empty name means the directory itself, so each call has to refuse it or it would act on the
  // scratch directory.
  const char16_t* name = u"\u4e00";
  dir.RemoveDir(name);
  EXPECT_EQ(dir.GetErrorCode(), 0x40008u);
  EXPECT_EQ(FieldOf(dir.GetError(), "path"), "(none)");
  EXPECT_EQ(dir.OpenDir(name), nullptr);
  EXPECT_EQ(dir.GetErrorCode(), 0x40007u);
  EXPECT_EQ(dir.OpenI(name, true), nullptr);
  EXPECT_EQ(dir.GetErrorCode(), 0x40007u);
  // The new name "l" can be encoded here; it is the target text that cannot, and that alone makes
  // the call fail.
  dir.CreateSymLink(u"l", name);
  EXPECT_EQ(dir.GetErrorCode(), 0x4000Au);
  FileNameCodecTesting::ResetConverter(nullptr);
  struct stat status;
  EXPECT_EQ(stat(scratch.file("x").c_str(), &status), 0);
}

TEST(PosixDir, CurrentDirectoryIsCapturedOnce) {
  std::unique_ptr<posix_dir> first;
  posix_dir::OpenCurrentDir(first);
  ASSERT_TRUE(first);
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  test::ScratchDir scratch;
  ASSERT_EQ(chdir(scratch.path().c_str()), 0);
  std::unique_ptr<posix_dir> second;
  posix_dir::OpenCurrentDir(second);
  // The process goes back before the scratch directory is deleted at the end of the test. The
  // second call was made from inside that directory, yet it must give the same path as the first.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(first->GetPath(), second->GetPath());
}

TEST(PosixDir, UnknownDirectoryRequest) {
  posix_dir dir("/");
  // The first word selects the request. A directory does not handle this one and answers with
  // 0x4000E, the code it also gives for an unsupported special directory.
  uint64_t request[4] = {FileRequestCode("GMFN"), 0, 0, 0};
  dir.IOCTL(request);
  EXPECT_EQ(dir.GetErrorCode(), 0x4000Eu);
}

}  // namespace
