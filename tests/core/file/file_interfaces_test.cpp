// The file-layer interfaces: the order of their virtual operations (what a host is compiled against) and
// the default bodies.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "core/common/messages.h"
#include "core/file/unix/posixsp.h"
#include "core/include/file/dir.h"
#include "core/file/file_test_support.h"
#include "support/process.h"

using filetest::FileOf;
using filetest::FunctionOf;
using filetest::TextOf;

namespace {

// The table slot of a virtual member function: in the Itanium C++ ABI a pointer to a virtual member holds
// 1 + the slot's byte offset in the table of the class that declares it.
template <typename F>
long SlotOf(F member) {
  // Mirrors the two words of a member function pointer, so that the first can be read as a number.
  struct {
    uintptr_t pointer;
    ptrdiff_t adjustment;
  } raw;
  // Stops the build where a member pointer has another size, as the copy below would then read
  // wrong bytes.
  static_assert(sizeof raw == sizeof member);
  std::memcpy(&raw, &member, sizeof raw);
  // The low bit marks a virtual function. With 8-byte pointers a value of 25 means offset 24, slot
  // 3. A function that is not virtual gives -1, which matches no expected slot, so dropping
  // "virtual" fails the test too.
  return (raw.pointer & 1) ? static_cast<long>((raw.pointer - 1) / sizeof(void*)) : -1;
}

struct SlotCase {
  const char* name;
  long slot;
  long expected;
};

// Goes on after a mismatch, so one inserted function shows up as the full run of shifted rows.
void ExpectSlots(const std::vector<SlotCase>& cases) {
  for (const SlotCase& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}

using Name = const char16_t*;
using Id = const file_identifier*;
using It = i_dir::iterator*;

// Overloaded names need the cast to pick one function. Slots are counted in the table of the class
// that declares the function, so the o_dir rows start again at 0. A number that is skipped, such
// as 4, has no row here but still takes a place in the table. Reordering or inserting virtual
// functions breaks callers that were compiled against the old order.
TEST(FileInterfaceSlots, DirectoryTable) {
  ExpectSlots({
      {"OpenI name", SlotOf(static_cast<ri_file* (i_dir::*)(Name, bool)>(&i_dir::OpenI)), 0},
      {"OpenI iterator", SlotOf(static_cast<ri_file* (i_dir::*)(It, bool)>(&i_dir::OpenI)), 1},
      {"OpenI identifier", SlotOf(static_cast<ri_file* (i_dir::*)(Id, bool)>(&i_dir::OpenI)), 2},
      {"OpenDir name", SlotOf(static_cast<i_dir* (i_dir::*)(Name)>(&i_dir::OpenDir)), 3},
      {"OpenDir identifier", SlotOf(static_cast<i_dir* (i_dir::*)(Id)>(&i_dir::OpenDir)), 5},
      {"OpenDirOfPath", SlotOf(&i_dir::OpenDirOfPath), 6},
      {"CloneDir", SlotOf(&i_dir::CloneDir), 7},
      {"OpenSpecialDir", SlotOf(&i_dir::OpenSpecialDir), 8},
      {"GetIterator", SlotOf(static_cast<It (i_dir::*)()>(&i_dir::GetIterator)), 9},
      {"GetIterator identifier", SlotOf(static_cast<It (i_dir::*)(Id)>(&i_dir::GetIterator)), 11},
      {"GetSelfIterator", SlotOf(&i_dir::GetSelfIterator), 12},
      {"GetFullPath", SlotOf(&i_dir::GetFullPath), 13},
      {"Contains", SlotOf(&i_dir::Contains), 14},
      {"CompareIdentifiers", SlotOf(&i_dir::CompareIdentifiers), 15},
      {"GetCapabilities", SlotOf(&i_dir::GetCapabilities), 16},
      {"GetDriveSize", SlotOf(&i_dir::GetDriveSize), 17},
      {"GetVolumeLabel", SlotOf(&i_dir::GetVolumeLabel), 18},
      {"IsSeparator", SlotOf(&i_dir::IsSeparator), 19},
      {"IsCaseSensitive", SlotOf(&i_dir::IsCaseSensitive), 21},
      {"IOCTL", SlotOf(&i_dir::IOCTL), 22},
      {"EnableNotification", SlotOf(&i_dir::EnableNotification), 23},
      {"ResumeNotification", SlotOf(&i_dir::ResumeNotification), 24},
      {"ResolveSymLinks", SlotOf(&i_dir::ResolveSymLinks), 25},
      {"ReservedOperation3", SlotOf(&i_dir::ReservedOperation3), 28},
      {"o_dir OpenO", SlotOf(&o_dir::OpenO), 0},
      {"o_dir CreateHardLink", SlotOf(&o_dir::CreateHardLink), 3},
      {"o_dir SetDOSAttributes", SlotOf(&o_dir::SetDOSAttributes), 8},
      {"o_dir CreateDeviceNode", SlotOf(&o_dir::CreateDeviceNode), 11},
      {"o_dir IOCTL", SlotOf(&o_dir::IOCTL), 12},
      {"o_dir Create", SlotOf(&o_dir::Create), 13},
      {"o_dir OpenDirOfPath", SlotOf(&o_dir::OpenDirOfPath), 15},
      {"file_object IOCTL", SlotOf(&file_object::IOCTL), 2},
      {"file_identifier Clone", SlotOf(&file_identifier::Clone), 2},
      {"notification_sink Notify", SlotOf(&notification_sink::Notify), 0},
  });
}

// A virtual destructor takes two slots in this ABI, so adding or moving one shifts the later
// functions by two. The three stat_iterator rows continue straight after GetLinkTarget at 26, so a
// function added to the base iterator would move them as well.
TEST(FileInterfaceSlots, IteratorTable) {
  using I = i_dir::iterator;
  ExpectSlots({
      {"Next", SlotOf(&I::Next), 2},
      {"GetIdentifier", SlotOf(&I::GetIdentifier), 3},
      {"GetName", SlotOf(&I::GetName), 4},
      {"GetLongName", SlotOf(&I::GetLongName), 6},
      {"GetSize", SlotOf(&I::GetSize), 8},
      {"GetKind", SlotOf(&I::GetKind), 10},
      {"GetModificationTime", SlotOf(&I::GetModificationTime), 11},
      {"GetAccessTime", SlotOf(&I::GetAccessTime), 14},
      {"GetDOSAttributes", SlotOf(&I::GetDOSAttributes), 15},
      {"GetUnixMode", SlotOf(&I::GetUnixMode), 16},
      {"IsHidden", SlotOf(&I::IsHidden), 17},
      {"GetUnixGroup", SlotOf(&I::GetUnixGroup), 19},
      {"GetLinkCount", SlotOf(&I::GetLinkCount), 21},
      {"GetDeviceMinor", SlotOf(&I::GetDeviceMinor), 23},
      {"GetInode", SlotOf(&I::GetInode), 25},
      {"GetLinkTarget", SlotOf(&I::GetLinkTarget), 26},
      {"GetRawName", SlotOf(&posix_dir::stat_iterator::GetRawName), 27},
      {"StatFile", SlotOf(&posix_dir::stat_iterator::StatFile), 28},
      {"AcquireAllocatedSize", SlotOf(&posix_dir::stat_iterator::AcquireAllocatedSize), 29},
  });
}

// The same operation can have different slots in different classes: Seek is 4 in raccess_file but
// 6 in posix_base_file. The class named in each row is therefore part of what is checked.
TEST(FileInterfaceSlots, PosixTables) {
  ExpectSlots({
      {"raccess Rewind", SlotOf(&raccess_file::Rewind), 0},
      {"raccess GetSize", SlotOf(&raccess_file::GetSize), 1},
      {"raccess Seek", SlotOf(&raccess_file::Seek), 4},
      {"raccess Unlock", SlotOf(&raccess_file::Unlock), 7},
      {"ri_file LockShared", SlotOf(&ri_file::LockShared), 3},
      {"ro_file Truncate", SlotOf(&ro_file::Truncate), 4},
      {"ro_file LockExclusive", SlotOf(&ro_file::LockExclusive), 5},
      {"posix Read", SlotOf(static_cast<uint64_t (posix_base_file::*)(void*, uint64_t, uint64_t*)>(&posix_base_file::Read)), 0},
      {"posix LockShared", SlotOf(&posix_file::LockShared), 3},
      {"posix Write", SlotOf(&posix_base_file::Write), 4},
      {"posix Flush", SlotOf(&posix_base_file::Flush), 5},
      {"posix Seek", SlotOf(&posix_base_file::Seek), 6},
      {"posix SeekEnd", SlotOf(&posix_base_file::SeekEnd), 8},
      {"posix Truncate", SlotOf(&posix_base_file::Truncate), 9},
      {"posix IOCTL", SlotOf(&posix_base_file::IOCTL), 10},
      {"posix LockExclusive", SlotOf(&posix_file::LockExclusive), 11},
      {"posix Unlock", SlotOf(&posix_file::Unlock), 12},
      {"dir OpenO name", SlotOf(static_cast<o_file* (posix_dir::*)(Name, bool)>(&posix_dir::OpenO)), 31},
      {"dir OpenIO identifier", SlotOf(static_cast<rio_file* (posix_dir::*)(Id, bool)>(&posix_dir::OpenIO)), 36},
      {"dir Create", SlotOf(&posix_dir::Create), 37},
      {"dir CreateView", SlotOf(&rio_dir::CreateView), 38},
      {"dir OpenDirOfPathView", SlotOf(&rio_dir::OpenDirOfPathView), 40},
      {"dir Remove", SlotOf(&posix_dir::Remove), 41},
      {"dir SetAccessRights", SlotOf(&posix_dir::SetAccessRights), 45},
      {"dir SetUnixOwner", SlotOf(&posix_dir::SetUnixOwner), 46},
      {"dir CreateSymLink", SlotOf(&posix_dir::CreateSymLink), 50},
      {"dir Open", SlotOf(&posix_dir::Open), 51},
      {"dir NewSelfIterator", SlotOf(&posix_dir::NewSelfIterator), 53},
  });
}

// A file object that implements no requests.
class plain_object : public virtual file_object {};

TEST(FileInterfaceDefaults, IoctlStoresNotSupportedOnce) {
  plain_object object;
  // The first word holds the request code.
  uint64_t request[2] = {FileRequestCode("GSEC"), 0};
  object.IOCTL(request);
  // Stops here if the error is absent, because the checks below read its fields.
  ASSERT_EQ(object.GetErrorCode(), 0x4000Eu);
  EXPECT_EQ(TextOf(object.GetError()), "The operation is not supported.");
  EXPECT_EQ(FunctionOf(object.GetError()), "IOCTL");
  EXPECT_EQ(FileOf(object.GetError()), "core/common/file_object");
  // Keeps the address of the record. A second failing call has to leave that very record in place,
  // and an equal one built anew would not pass.
  const Common::ErrorRecord* first = object.GetError().GetRecord();
  object.IOCTL(request);
  EXPECT_EQ(object.GetError().GetRecord(), first);

  // Taking the error hands it to the caller and leaves the object without one.
  Common::Error taken = object.TakeError();
  EXPECT_EQ(taken.GetCode(), 0x4000Eu);
  EXPECT_FALSE(object.HasError());
}

TEST(FileInterfaceDefaults, FourCharacterCodes) {
  // The first character goes into the lowest byte: G, S, E, C are 47, 53, 45, 43, which read from
  // the top make 0x43455347.
  EXPECT_EQ(FileRequestCode("GSEC"), 0x43455347u);
  EXPECT_EQ(FileRequestCode("STME"), 0x454D5453u);
}

TEST(FileInterfaceDefaults, DirectoryDefaultsReplaceTheStoredError) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  // Stores a different error first, so that the next check can tell whether GetVolumeLabel
  // replaces it.
  dir.OpenI(u"missing", true);
  ASSERT_EQ(dir.GetErrorCode(), 0x40011u);

  char16_t label[4] = {u'x', u'y', u'z', 0};
  dir.GetVolumeLabel(label, 0);
  EXPECT_EQ(label[0], u'x');  // size 0: the buffer is not touched
  EXPECT_EQ(dir.GetErrorCode(), 0x4000Eu);
  EXPECT_EQ(FunctionOf(dir.GetError()), "GetVolumeLabel");
  EXPECT_EQ(FileOf(dir.GetError()), "core/file/dir");
  // With room in the buffer the default body writes an empty string, besides storing the error.
  dir.GetVolumeLabel(label, 4);
  EXPECT_EQ(label[0], 0);

  // Calls through the o_dir side and reads the error through the directory itself, which shows
  // that both sides share one stored error.
  o_dir& writable = dir;
  writable.SetDOSAttributes(u"x", 1);
  EXPECT_EQ(dir.GetErrorCode(), 0x4000Eu);
  EXPECT_EQ(FunctionOf(dir.GetError()), "SetDOSAttributes");
  EXPECT_EQ(FileOf(dir.GetError()), "core/include/file/dir");
}

TEST(FileInterfaceDefaults, ResolveSymLinksWithoutLinks) {
  test::ScratchDir scratch;
  posix_dir dir(scratch.path());
  // The size 5 counts the four letters and the terminating NUL.
  the_identifier entry(u"name", "name", 5);
  // Both halves of the result are new objects that belong to the caller, hence the deletes below.
  dir_and_identifier resolved = dir.ResolveSymLinks(&entry);
  ASSERT_NE(resolved.first, nullptr);
  ASSERT_NE(resolved.second, nullptr);
  EXPECT_EQ(filetest::U8(resolved.first->GetFullPath()), scratch.path() + "/");
  EXPECT_STREQ(static_cast<the_identifier*>(resolved.second)->GetRawName(), "name");
  delete resolved.first;
  delete resolved.second;

  // Without an identifier the caller still gets a directory to delete, but no second object.
  resolved = dir.ResolveSymLinks(nullptr);
  EXPECT_NE(resolved.first, nullptr);
  EXPECT_EQ(resolved.second, nullptr);
  delete resolved.first;
}

TEST(FileInterfaceDefaults, FixedAnswersOfPosixDirectories) {
  posix_dir dir("/");
  // Asks through the base interface, as a caller that knows only i_dir would.
  i_dir& base = dir;
  EXPECT_EQ(base.GetCapabilities(), 131u);
  EXPECT_TRUE(base.IsSeparator(u'/'));
  EXPECT_FALSE(base.IsSeparator(u'\\'));
  EXPECT_EQ(base.GetSeparator(), u'/');
  EXPECT_TRUE(base.IsCaseSensitive());
}

TEST(FileIdentifier, EmptyIdentifiersShareOneBlock) {
  the_identifier a(nullptr, nullptr, 0);
  the_identifier b(u"", "", 0);
  EXPECT_TRUE(a.SharesEmptyBlock());
  EXPECT_TRUE(b.SharesEmptyBlock());
  // Compares addresses, not text: a null name and an empty one lead to the same block.
  EXPECT_EQ(a.GetName(), b.GetName());
  EXPECT_EQ(a.GetRawName(), nullptr);

  // Raw bytes alone are enough to need a block of its own, even with no name.
  the_identifier rawOnly(nullptr, "x", 2);
  EXPECT_FALSE(rawOnly.SharesEmptyBlock());
}

TEST(FileIdentifier, CloneSharesNameAndRawBytes) {
  file_identifier* clone = nullptr;
  {
    // The size 6 is c, a, f, the two bytes of the accented letter, and the NUL. The inner scope
    // destroys the original before the clone is read again.
    the_identifier original(u"caf\u00e9", "caf\xc3\xa9", 6);
    clone = original.Clone();
    // Equal addresses show that the clone refers to the same bytes and did not copy them.
    EXPECT_EQ(static_cast<the_identifier*>(clone)->GetRawName(), original.GetRawName());
  }
  // The block outlives the original.
  auto* identifier = static_cast<the_identifier*>(clone);
  EXPECT_EQ(std::u16string(identifier->GetName()), u"caf\u00e9");
  EXPECT_STREQ(identifier->GetRawName(), "caf\xc3\xa9");
  delete clone;
}

TEST(FileIdentifier, RawBytesWithoutNulAreTerminated) {
  // Only the first two bytes belong to the raw name, so XYZ must not appear and the terminator has
  // to be added.
  the_identifier entry(u"ab", "abXYZ", 2);
  EXPECT_STREQ(entry.GetRawName(), "ab");
}

// Counts destructions in an int owned by the test, as the sink itself is gone by the time of the
// check. That int has to outlive the sink.
class counting_sink : public notification_sink {
 public:
  explicit counting_sink(int* destroyed) : destroyed_(destroyed) {}
  ~counting_sink() override { ++*destroyed_; }
  void Notify(i_dir*) override {}

 private:
  int* destroyed_;
};

TEST(NotificationSink, LastReleaseDestroys) {
  int destroyed = 0;
  // A new sink already carries one reference, so after AddRef it takes two releases to destroy it.
  // Release deletes the object, so it has to come from new, and the test must not delete it.
  auto* sink = new counting_sink(&destroyed);
  sink->AddRef();
  sink->Release();
  EXPECT_EQ(destroyed, 0);
  sink->Release();
  EXPECT_EQ(destroyed, 1);
}

}  // namespace

namespace {

TEST(FileIdentifierConcurrency, ClonesLiveAndDieOnManyThreads) {
  auto* original = new the_identifier(u"shared", "shared", 7);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The four threads copy and drop references to one block at the same time, 1000 times each. A
    // lost count would free the block too early or never.
    threads.emplace_back([original] {
      for (int i = 0; i < 1000; ++i) {
        std::unique_ptr<file_identifier> clone(original->Clone());
        EXPECT_STREQ(static_cast<the_identifier*>(clone.get())->GetRawName(), "shared");
        // Also creates and destroys users of the shared empty block from all the threads.
        the_identifier empty(nullptr, nullptr, 0);
      }
    });
  }
  // The threads use the original through a plain pointer, so they have to end before it is
  // deleted.
  for (std::thread& thread : threads) thread.join();
  delete original;
}

TEST(PosixDirConcurrency, CurrentDirectoryIsCapturedOnceForAllThreads) {
  // Has its full size before the threads start. Each thread writes just its own element, so no
  // lock is needed and nothing moves.
  std::vector<std::string> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&seen, t] {
      std::unique_ptr<posix_dir> dir;
      posix_dir::OpenCurrentDir(dir);
      seen[t] = dir->GetPath();
    });
  }
  // The results may be read only after the joins. Then each path has to equal the first one.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& path : seen) EXPECT_EQ(path, seen[0]);
}

}  // namespace
