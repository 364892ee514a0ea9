// Directory listings of the POSIX layer: entries, kinds, attributes against Python's os.lstat, single-entry
// listings, raw names and how a listing ends.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "core/common/messages.h"
#include "core/file/file_test_support.h"
#include "core/file/unix/posixsp.h"
#include "support/process.h"

using filetest::FieldOf;
using filetest::FunctionOf;
using filetest::TextOf;
using filetest::U16;
using filetest::U8;
using filetest::WriteFile;

namespace {

// Paths go to the Python script and names come back as hex, so bytes that aren't valid text
// survive the trip. The loop variable must be unsigned: a negative char would be widened to
// ffffffff and cut off by the three-byte buffer.
std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    char byte[3];
    snprintf(byte, sizeof byte, "%02x", c);
    hex += byte;
  }
  return hex;
}

struct Listed {
  uint32_t kind;
  bool hidden;
};

// Shows how a listing is walked: it already stands on the first entry when created, Next moves on,
// and a stored error ends the loop. The normal end is itself an error, 0x40002, so the check after
// the loop tells a complete listing from one that broke off.
std::map<std::string, Listed> ListAll(posix_dir& dir) {
  std::map<std::string, Listed> entries;
  std::unique_ptr<i_dir::iterator> listing(dir.GetIterator());
  if (!listing) return entries;
  for (; !listing->HasError(); listing->Next()) {
    entries[U8(listing->GetName())] = {listing->GetKind(), listing->IsHidden()};
  }
  EXPECT_EQ(listing->GetErrorCode(), 0x40002u);
  return entries;
}

// An empty directory is no failure of GetIterator: dir stays free of errors and the listing starts
// out at its end.
TEST(PosixIterator, EmptyDirectory) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  std::unique_ptr<i_dir::iterator> listing(dir.GetIterator());
  ASSERT_TRUE(listing);
  EXPECT_FALSE(dir.HasError());
  EXPECT_EQ(listing->GetErrorCode(), 0x40002u);
  EXPECT_EQ(TextOf(listing->GetError()), "The end of the file has been reached.");
  // The path in the error ends with a slash although the directory was given without one.
  EXPECT_EQ(FieldOf(listing->GetError(), "path"), scratch.path() + "/");
  EXPECT_EQ(std::u16string(listing->GetName()), u"");
  EXPECT_EQ(static_cast<posix_dir::stat_iterator*>(listing.get())->GetRawName(), nullptr);
  EXPECT_EQ(listing->GetIdentifier(), nullptr);
  // Queries with an error stored give their neutral answers.
  EXPECT_EQ(listing->GetUnixMode(), 0xFFFFFFFFu);
  EXPECT_EQ(listing->GetUnixOwner(), 0xFFFFFFFFu);
  // The neutral answers are not all zero: a link count of 1 looks like a real one, so callers have
  // to check HasError before they rely on a value.
  EXPECT_EQ(listing->GetLinkCount(), 1u);
  EXPECT_EQ(listing->GetSize(), 0u);
  EXPECT_TRUE(listing->IsHidden());
  EXPECT_EQ(listing->GetLinkTarget(), nullptr);
  // Interface defaults the POSIX listing keeps.
  EXPECT_EQ(listing->GetCreationTime(), 0u);
  EXPECT_EQ(listing->GetDOSAttributes(), 0xFFFFFFFFu);
}

TEST(PosixIterator, EntriesAndKinds) {
  test::ScratchDir scratch;
  WriteFile(scratch.file("plain"), "x");
  // Only the exact names "." and ".." are left out of a listing. This name starts the same way but
  // is an ordinary file and has to appear, marked as hidden.
  WriteFile(scratch.file("..."), "x");
  WriteFile(scratch.file(".x"), "x");
  ::mkdir(scratch.file("d").c_str(), 0755);
  ASSERT_EQ(symlink("d", scratch.file("l").c_str()), 0);
  ASSERT_EQ(mkfifo(scratch.file("p").c_str(), 0644), 0);
  posix_dir dir(scratch.path());
  std::map<std::string, Listed> entries = ListAll(dir);

  std::set<std::string> names;
  for (const auto& entry : entries) names.insert(entry.first);
  // Comparing the names first matters, because entries[...] below would silently insert a missing
  // name with kind 0, the value expected of a regular file.
  EXPECT_EQ(names, (std::set<std::string>{"plain", "...", ".x", "d", "l", "p"}));
  EXPECT_EQ(entries["plain"].kind, 0u);
  EXPECT_EQ(entries["d"].kind, 128u);
  EXPECT_EQ(entries["l"].kind, 5u);  // the link itself, not the directory it names
  EXPECT_EQ(entries["p"].kind, 3u);
  EXPECT_TRUE(entries[".x"].hidden);
  EXPECT_TRUE(entries["..."].hidden);
  EXPECT_FALSE(entries["plain"].hidden);
}

// Python's lstat serves as an independent source for the values, so a misread status field can't
// confirm itself.
TEST(PosixIterator, AttributesAgreeWithLstat) {
  test::ScratchDir scratch;
  WriteFile(scratch.file("f"), std::string(5000, 'a'));
  // The first element is the access time and the second the modification time. They differ, 1000
  // ms against 1500 ms, so that a mix-up would show.
  struct timeval times[2] = {{1, 0}, {1, 500000}};  // mtime 1.5 s after the epoch
  ASSERT_EQ(utimes(scratch.file("f").c_str(), times), 0);
  posix_dir dir(scratch.path());
  // Has to follow utimes, because a single-entry listing takes its status when it is created.
  std::unique_ptr<i_dir::iterator> listing(dir.GetIterator(u"f"));
  ASSERT_TRUE(listing) << TextOf(dir.GetError());

  test::CommandResult oracle = test::RunPython("tests/oracles/file_stat.py", Hex(scratch.file("f")));
  ASSERT_EQ(oracle.status, 0);
  std::istringstream fields(oracle.output);
  unsigned long long inode, major, minor, links, mode, uid, gid, size, allocated, mtime;
  // The order has to match the script's output. If fewer than ten numbers arrive, the stream fails
  // and the assertion below stops the test before unset values are compared.
  fields >> inode >> major >> minor >> links >> mode >> uid >> gid >> size >> allocated >> mtime;
  ASSERT_TRUE(fields);
  EXPECT_EQ(listing->GetInode(), inode);
  EXPECT_EQ(listing->GetLinkCount(), links);
  EXPECT_EQ(listing->GetUnixMode(), mode);
  EXPECT_EQ(listing->GetUnixOwner(), uid);
  EXPECT_EQ(listing->GetUnixGroup(), gid);
  EXPECT_EQ(listing->GetSize(), size);
  EXPECT_EQ(listing->GetAllocatedSize(), allocated);
  EXPECT_EQ(listing->GetModificationTime(), 1500u);
  EXPECT_EQ(listing->GetModificationTime(), mtime);
  EXPECT_EQ(listing->GetAccessTime(), 1000u);
  EXPECT_EQ(std::u16string(listing->GetLongName()), u"f");
  EXPECT_FALSE(listing->HasError());
}

TEST(PosixIterator, DeviceNumbersAgreeWithPython) {
  posix_dir dev("/dev");
  std::unique_ptr<i_dir::iterator> null(dev.GetIterator(u"null"));
  ASSERT_TRUE(null);
  test::CommandResult oracle = test::RunPython("tests/oracles/file_stat.py", Hex("/dev/null"));
  unsigned long long inode, major, minor;
  // Reads just the first three fields. The count of 3 also covers a script that failed, since its
  // status is not checked here.
  ASSERT_EQ(sscanf(oracle.output.c_str(), "%llu %llu %llu", &inode, &major, &minor), 3);
  EXPECT_EQ(null->GetDeviceMajor(), major);
  EXPECT_EQ(null->GetDeviceMinor(), minor);
  EXPECT_EQ(null->GetKind(), 1u);
}

// A file extended by ftruncate has its full size of 1 MiB but no data blocks, so the two size
// queries must come from different status fields. This needs a file system that supports sparse
// files.
TEST(PosixIterator, SparseFileAllocatesLess) {
  test::ScratchDir scratch;
  int fd = ::open(scratch.file("sparse").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 1 << 20), 0);
  ::close(fd);
  posix_dir dir(scratch.path());
  std::unique_ptr<i_dir::iterator> listing(dir.GetIterator());
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->GetSize(), 1u << 20);
  EXPECT_LT(listing->GetAllocatedSize(), listing->GetSize());
}

// Single-entry listings keep one status and can't advance. The root is a special case for the
// name, since nothing is left of "/" once the slash is removed.
TEST(PosixIterator, SelfIterators) {
  posix_dir root("/");
  std::unique_ptr<i_dir::iterator> self(root.GetSelfIterator());
  ASSERT_TRUE(self);
  auto* stat = static_cast<posix_dir::stat_iterator*>(self.get());
  EXPECT_STREQ(stat->GetRawName(), "/");
  EXPECT_EQ(self->GetKind(), 128u);

  test::ScratchDir scratch;
  WriteFile(scratch.file("x"), "abc");
  posix_dir dir(scratch.path());
  std::unique_ptr<i_dir::iterator> one(dir.GetIterator(u"x"));
  ASSERT_TRUE(one);
  EXPECT_STREQ(static_cast<posix_dir::stat_iterator*>(one.get())->GetRawName(), "x");
  // The status taken at construction stays.
  ::unlink(scratch.file("x").c_str());
  EXPECT_EQ(one->GetSize(), 3u);
  // Reports 0x4000E rather than the end code 0x40002, so a loop like the one in ListAll would not
  // see a normal end.
  one->Next();
  EXPECT_EQ(one->GetErrorCode(), 0x4000Eu);
  EXPECT_EQ(FunctionOf(one->GetError()), "Next");

  // The file is gone by now, so a new request fails at once: the result is null and the error,
  // with the full path, is stored in dir.
  EXPECT_EQ(dir.GetIterator(u"x"), nullptr);
  EXPECT_EQ(dir.GetErrorCode(), 0x40011u);
  EXPECT_EQ(FieldOf(dir.GetError(), "path"), scratch.file("x"));
  EXPECT_EQ(FunctionOf(dir.GetError()), "DoStat");
}

TEST(PosixIterator, UndecodableBytesSurviveAsPrivateUseCharacters) {
  test::ScratchDir scratch;
  // The literal is split because a hex escape takes in all the hex digits that follow, so "\xffb"
  // would be read as one escape. The byte 0xff can't occur in UTF-8, so decoding has to substitute
  // something.
  const std::string raw = "a\xff" "b";
  WriteFile(scratch.file(raw), "data");
  posix_dir dir(scratch.path());
  std::unique_ptr<i_dir::iterator> listing(dir.GetIterator());
  ASSERT_TRUE(listing);
  EXPECT_EQ(std::u16string(listing->GetName()), u"a\uf8ffb");
  EXPECT_EQ(std::string(static_cast<posix_dir::stat_iterator*>(listing.get())->GetRawName()), raw);
  // The caller owns the identifier. It carries both forms of the name, the raw bytes 61 ff 62 and
  // the decoded one with U+F8FF in the middle.
  std::unique_ptr<file_identifier> id(listing->GetIdentifier());
  ASSERT_TRUE(id);
  EXPECT_EQ(std::string(static_cast<the_identifier*>(id.get())->GetRawName()), raw);
  EXPECT_EQ(std::u16string(static_cast<the_identifier*>(id.get())->GetName()), u"a\uf8ffb");
  std::unique_ptr<ri_file> byId(dir.OpenI(id.get(), true));
  ASSERT_TRUE(byId);
  EXPECT_EQ(byId->GetSize(), 4u);
  // The decoded name leads back to the same bytes.
  std::unique_ptr<ri_file> byName(dir.OpenI(listing->GetName(), true));
  EXPECT_TRUE(byName);

  // The "names:" prefix asks the script for the directory's names in hex, one per line, which
  // confirms that the file on disk really has the raw byte in its name.
  test::CommandResult oracle = test::RunPython("tests/oracles/file_stat.py", "names:" + Hex(scratch.path()));
  EXPECT_EQ(oracle.output, Hex(raw) + "\n");
}

// A full listing fetches the status only when an attribute is asked for, unlike a single-entry
// one, so an entry can vanish between the two. Directory order is unspecified, so the test deletes
// whichever file comes first.
TEST(PosixIterator, DeletedEntryStopsTheListing) {
  test::ScratchDir scratch;
  WriteFile(scratch.file("a"), "1");
  WriteFile(scratch.file("b"), "2");
  posix_dir dir(scratch.path());
  std::unique_ptr<i_dir::iterator> listing(dir.GetIterator());
  ASSERT_TRUE(listing);
  ::unlink((scratch.path() + "/" + U8(listing->GetName())).c_str());
  EXPECT_EQ(listing->GetSize(), 0u);
  EXPECT_EQ(listing->GetErrorCode(), 0x40011u);
  EXPECT_EQ(FunctionOf(listing->GetError()), "DoStat");
  // One file is still left, but Next doesn't move past a stored error. The original code stays and
  // isn't replaced by the end code.
  listing->Next();
  EXPECT_EQ(listing->GetErrorCode(), 0x40011u);
}

TEST(PosixIterator, LinkTargets) {
  test::ScratchDir scratch;
  // The target doesn't exist, which shows that the link is read and never followed.
  ASSERT_EQ(symlink("../t", scratch.file("l").c_str()), 0);
  posix_dir dir(scratch.path());
  std::unique_ptr<i_dir::iterator> listing(dir.GetIterator());
  ASSERT_TRUE(listing);
  ASSERT_NE(listing->GetLinkTarget(), nullptr);
  EXPECT_EQ(U8(listing->GetLinkTarget()), "../t");
  EXPECT_EQ(U8(listing->GetLinkTarget()), "../t");  // read again on every query

  std::unique_ptr<i_dir::iterator> self(dir.GetIterator(u"l"));
  ASSERT_TRUE(self);
  EXPECT_EQ(U8(self->GetLinkTarget()), "../t");
  std::unique_ptr<i_dir::iterator> directory(dir.GetSelfIterator());
  EXPECT_EQ(directory->GetLinkTarget(), nullptr);
}

// readdir returns null both at the end and on failure, and only errno separates them. Taking the
// failure for the end would make a broken listing look complete.
TEST(PosixIterator, FailedReadIsNotTheEndOfTheListing) {
  test::ScratchDir scratch;
  WriteFile(scratch.file("a"), "1");
  DIR* stream = opendir(scratch.path().c_str());
  ASSERT_TRUE(stream);
  // The stream now reads from something that is not a directory: readdir fails with ENOTDIR.
  int other = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(other, 0);
  // Replaces the descriptor under the open stream, so the DIR object stays valid while its next
  // read fails.
  ASSERT_EQ(dup2(other, dirfd(stream)), dirfd(stream));
  ::close(other);
  // The constructor already reads the first entry, so the error is there without a call to Next.
  posix_dir::iterator listing(scratch.path().c_str(), stream);
  EXPECT_EQ(listing.GetErrorCode(), 0x40001u);
  EXPECT_EQ(TextOf(listing.GetError()), "Error occurred while reading the file.");
  EXPECT_EQ(FieldOf(listing.GetError(), "path"), scratch.path() + "/");
  EXPECT_EQ(listing.GetError().GetReason().GetNumberField("code"), static_cast<uint64_t>(ENOTDIR));
}

}  // namespace
