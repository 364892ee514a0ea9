#include "core/file/zipfile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/core/file/memory_file.h"
#include "support/process.h"

namespace {

constexpr char kFixtures[] = "tests/oracles/zip_fixtures.py";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}


std::string FixturePath(const test::ScratchDir& scratch, const std::string& kind) {
  return scratch.file("fixture-" + std::to_string(std::hash<std::string>()(kind)) + ".zip");
}

// Makes the archives of the given kinds in one run of the oracle; FixturePath names them.
void MakeFixtures(const test::ScratchDir& scratch, const std::vector<std::string>& kinds) {
  std::string args = "make";
  for (const auto& kind : kinds) args += " " + test::ShellQuote(kind) + " " + test::ShellQuote(FixturePath(scratch, kind));
  EXPECT_EQ(test::RunPython(kFixtures, args).status, 0);
}

std::string Fixture(const test::ScratchDir& scratch, const std::string& kind) {
  MakeFixtures(scratch, {kind});
  return FixturePath(scratch, kind);
}

struct DirDeleter {
  void operator()(i_dir* dir) const { delete dir; }
};
using DirPtr = std::unique_ptr<si_dir, DirDeleter>;
using FilePtr = std::unique_ptr<ri_file>;

DirPtr OpenZip(const std::string& bytes, test::MemoryFile** file = nullptr) {
  auto* archive = new test::MemoryFile(bytes);
  if (file) *file = archive;
  si_dir* dir = nullptr;
  CreateZipDir(&dir, archive);
  return DirPtr(dir);
}

DirPtr OpenZipFile(const std::string& path) { return OpenZip(ReadBytes(path)); }

struct ReadResult {
  std::string data;
  uint32_t code = 0;
};

// Reads in pieces until a read delivers nothing, as a caller that does not know the size would.
ReadResult ReadToEnd(ri_file& file, size_t piece = 4096) {
  ReadResult result;
  std::vector<char> buffer(piece);
  for (;;) {
    uint64_t got = 0;
    file.Read(buffer.data(), buffer.size(), &got);
    result.data.append(buffer.data(), got);
    if (got == 0 || file.HasError()) break;
  }
  result.code = file.GetErrorCode();
  return result;
}

// Two hex digits per unit (the low byte of a UTF-16 unit, which is a widened name byte here).
template <class Unit>
std::string HexUnits(std::basic_string_view<Unit> name) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (Unit unit : name) {
    out += digits[(unit >> 4) & 0xF];
    out += digits[unit & 0xF];
  }
  return out.empty() ? "-" : out;
}
std::string Hex(std::u16string_view name) { return HexUnits(name); }
std::string Hex(std::string_view data) { return HexUnits(data); }

// Our listing in the oracle's form: hex(name) size compressed-size crc32-of-what-we-read.
std::string Listing(si_dir& dir) {
  std::string out;
  std::unique_ptr<i_dir::iterator> entry(dir.GetIterator());
  if (!entry) return "no iterator";
  for (; !entry->HasError(); entry->Next()) {
    FilePtr file(dir.OpenI(entry.get(), false));
    if (!file) return "cannot open " + Hex(entry->GetName());
    const ReadResult read = ReadToEnd(*file);
    if (read.code != 0) return "read error " + std::to_string(read.code) + " in " + Hex(entry->GetName());
    const auto crc = crc32(0, reinterpret_cast<const Bytef*>(read.data.data()), static_cast<uInt>(read.data.size()));
    out += Hex(entry->GetName()) + " " + std::to_string(entry->GetSize()) + " " +
           std::to_string(entry->GetAllocatedSize()) + " " + std::to_string(crc) + "\n";
    EXPECT_EQ(entry->GetKind(), 0u);
  }
  EXPECT_EQ(entry->GetErrorCode(), 0x40002u);
  return out;
}

std::string PythonListing(const std::string& path) {
  const auto listed = test::RunPython(kFixtures, "list " + test::ShellQuote(path));
  EXPECT_EQ(listed.status, 0);
  return listed.output;
}

std::string Shell(const std::string& command) {
  const auto run = test::RunCommand(command);
  EXPECT_EQ(run.status, 0) << command;
  return run.output;
}

// Archives written by Python and by the zip tool: stored, deflated, data descriptors, directory records,
// empty members; names, sizes and data agree with Python's reading of the same file.
TEST(ZipReader, AgreesWithPythonOnArchivesOfBothWriters) {
  test::ScratchDir scratch;
  std::vector<std::string> archives = {Fixture(scratch, "mixed"), Fixture(scratch, "descriptors")};
  const std::string tree = scratch.file("tree");
  Shell("mkdir -p " + tree + "/sub && cd " + tree + " && seq 1 20000 > sub/numbers.txt && head -c 5000 /dev/zero"
        " > zeros && : > empty && printf abc > abc");
  archives.push_back(scratch.file("deflated.zip"));
  Shell("cd " + tree + " && zip -q -X -r " + archives.back() + " .");
  archives.push_back(scratch.file("stored.zip"));
  Shell("cd " + tree + " && zip -q -X -0 -r " + archives.back() + " .");
  archives.push_back(scratch.file("streamed.zip"));  // written to a pipe: data descriptors
  Shell("cd " + tree + " && zip -q -X -fz- - sub/numbers.txt abc | cat > " + archives.back());
  archives.push_back(scratch.file("commented.zip"));
  Shell("cd " + tree + " && zip -q -X " + archives.back() + " abc && echo 'an archive comment' | zip -q -z " +
        archives.back());
  for (const auto& path : archives) {
    SCOPED_TRACE(path);
    DirPtr dir = OpenZipFile(path);
    ASSERT_TRUE(dir);
    EXPECT_EQ(Listing(*dir), PythonListing(path));
  }
}

TEST(ZipReader, FindsTheArchiveInAnElfFile) {
  test::ScratchDir scratch;
  const std::string zip = Fixture(scratch, "comment:0");
  const std::string commented = Fixture(scratch, "comment:10");
  const std::string elfTool = std::string(VANTREL_PYTHON) + " " + VANTREL_SOURCE_DIR + "/" + kFixtures;
  const std::string host = scratch.file("host");
  Shell("cp /bin/true " + host);
  struct Case {
    std::string name;
    std::string command;  // makes scratch/elf
    bool opens;
  };
  const std::string out = scratch.file("elf");
  const Case cases[] = {
      {"ELF64 section", elfTool + " elf 64 " + zip + " " + out, true},
      {"ELF32 section", elfTool + " elf 32 " + zip + " " + out + " 100000", true},
      // Far from the end of the file only the section table finds it.
      {"section only", elfTool + " elf 64 " + zip + " " + out + " 100000", true},
      {"comment, section only", elfTool + " elf 64 " + commented + " " + out + " 100000", false},
      {"comment, near the end", elfTool + " elf 64 " + commented + " " + out, true},
      {"appended", "cat " + host + " " + zip + " > " + out, true},
      {"objcopy section", "objcopy --add-section .zip=" + zip + " " + host + " " + out, true},
      {"objcopy section, far from the end",
       "head -c 100000 /dev/zero > " + scratch.file("pad") + " && objcopy --add-section .zip=" + zip +
           " --add-section .pad=" + scratch.file("pad") + " " + host + " " + out, true},
      {"no archive", "cp " + host + " " + out, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell(c.command);
    DirPtr dir = OpenZipFile(out);
    ASSERT_EQ(dir != nullptr, c.opens);
    if (!dir) continue;
    FilePtr file(dir->OpenI(u"member.txt", false));
    ASSERT_TRUE(file);
    EXPECT_EQ(ReadToEnd(*file).data, "member of a commented archive");
  }
}

TEST(ZipReader, RefusesBrokenElfTablesWithoutReadingOutsideThem) {
  test::ScratchDir scratch;
  const std::string zip = Fixture(scratch, "comment:0");
  for (const char* kind : {"shentsize", "shstrndx", "shname", "zipbeyond", "strtabbeyond", "noname", "tablebeyond"}) {
    SCOPED_TRACE(kind);
    const std::string out = scratch.file(kind);
    ASSERT_EQ(test::RunPython(kFixtures, std::string("badelf ") + kind + " " + zip + " " + out).status, 0);
    EXPECT_FALSE(OpenZipFile(out));
  }
  const std::string good = scratch.file("good");
  ASSERT_EQ(test::RunPython(kFixtures, "badelf none " + zip + " " + good).status, 0);
  EXPECT_TRUE(OpenZipFile(good));
}

TEST(ZipReader, EndRecordIsSoughtInTheLast65535Bytes) {
  test::ScratchDir scratch;
  MakeFixtures(scratch, {"comment:65513", "comment:65514", "comment:65535", "comment:1000"});
  EXPECT_TRUE(OpenZipFile(FixturePath(scratch, "comment:65513")));
  EXPECT_FALSE(OpenZipFile(FixturePath(scratch, "comment:65514")));
  EXPECT_FALSE(OpenZipFile(FixturePath(scratch, "comment:65535")));
  EXPECT_TRUE(OpenZipFile(FixturePath(scratch, "comment:1000")));
}

TEST(ZipReader, RefusesMalformedArchives) {
  test::ScratchDir scratch;
  MakeFixtures(scratch, {"disk", "cd_disk", "counts", "cd_beyond", "name_beyond", "count_beyond", "truncated",
                         "emptycomment", "base", "local_signature", "local_method", "local_size", "local_offset",
                         "compressed_size", "local_name_length", "method", "data", "deflate_data", "deflate_crc",
                         "short_deflate"});
  // Refused as a whole.
  for (const char* kind : {"disk", "cd_disk", "counts", "cd_beyond", "name_beyond", "count_beyond", "truncated",
                           "emptycomment"}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(OpenZipFile(FixturePath(scratch, kind)));
  }
  for (size_t size = 0; size < 24; ++size) EXPECT_FALSE(OpenZip(std::string(size, 'P')));
  const std::string base = ReadBytes(FixturePath(scratch, "base"));
  EXPECT_FALSE(OpenZip(base.substr(0, 23)));
  EXPECT_FALSE(OpenZip(base.substr(0, base.size() - 1)));

  // The archive opens; its second member fails at open or while it is read.
  struct Case {
    const char* kind;
    uint32_t openCode;  // the member's error after OpenI
    uint32_t readCode;  // after reading it to its end
  };
  const Case cases[] = {
      {"local_signature", 0x4000D, 0},   {"local_method", 0x4000D, 0},      {"local_size", 0x4000D, 0},
      {"local_offset", 0x4000D, 0},      {"compressed_size", 0x4000D, 0},   {"local_name_length", 0x4000D, 0},
      {"method", 0x4000E, 0},            {"data", 0, 0x4000D},              {"deflate_data", 0, 0x4000D},
      {"deflate_crc", 0, 0x4000D},       {"short_deflate", 0, 0x4000D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    DirPtr dir = OpenZipFile(FixturePath(scratch, c.kind));
    ASSERT_TRUE(dir);
    FilePtr first(dir->OpenI(u"a.txt", false));
    ASSERT_TRUE(first);
    EXPECT_EQ(ReadToEnd(*first).code, 0u);
    FilePtr second(dir->OpenI(u"b.txt", false));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetErrorCode(), c.openCode);
    if (c.openCode != 0) {
      EXPECT_EQ(ReadToEnd(*second).data, "");
      continue;
    }
    EXPECT_EQ(ReadToEnd(*second, 7).code, c.readCode);
  }
}

// The central records must fill exactly the size the end record gives the directory: bytes after the last
// record that the size counts are refused, as Python's reader refuses them, however few they are (45 is one
// short of a record's fixed part). Without them the same archive opens and reads as Python reads it.
TEST(ZipReader, RefusesStrayBytesCountedInTheCentralDirectory) {
  test::ScratchDir scratch;
  MakeFixtures(scratch, {"stray:0", "stray:1", "stray:2", "stray:45"});
  {
    const std::string path = FixturePath(scratch, "stray:0");
    DirPtr dir = OpenZipFile(path);
    ASSERT_TRUE(dir);
    EXPECT_EQ(Listing(*dir), PythonListing(path));
  }
  for (const char* kind : {"stray:1", "stray:2", "stray:45"}) {
    SCOPED_TRACE(kind);
    const std::string path = FixturePath(scratch, kind);
    EXPECT_FALSE(OpenZipFile(path));
    const auto python = test::RunPython(kFixtures, "list " + test::ShellQuote(path));
    EXPECT_EQ(python.status, 1);
    EXPECT_EQ(python.output.rfind("refused: ", 0), 0u) << python.output;
  }
}

// The checksum is compared when the last byte is delivered, so an exact read of the size sees it too.
TEST(ZipReader, ChecksumIsComparedAtTheEndOfTheData) {
  test::ScratchDir scratch;
  for (const char* kind : {"deflate_crc", "data"}) {
    SCOPED_TRACE(kind);
    DirPtr dir = OpenZipFile(Fixture(scratch, kind));
    ASSERT_TRUE(dir);
    FilePtr file(dir->OpenI(u"b.txt", false));
    ASSERT_TRUE(file);
    std::string data(file->GetSize(), '\0');
    file->i_file::Read(data.data(), data.size());
    EXPECT_EQ(file->GetErrorCode(), 0x4000Du);
  }
  DirPtr dir = OpenZipFile(Fixture(scratch, "mixed"));
  ASSERT_TRUE(dir);
  FilePtr file(dir->OpenI(u"text.txt", false));
  ASSERT_TRUE(file);
  std::string data(file->GetSize(), '\0');
  file->i_file::Read(data.data(), data.size());
  EXPECT_EQ(file->GetErrorCode(), 0u);
  uint64_t got = 1;
  EXPECT_EQ(file->Read(data.data(), 1, &got), 0u);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(file->GetErrorCode(), 0u);
}

TEST(ZipReader, LooksNamesUpWhole) {
  test::ScratchDir scratch;
  DirPtr dir = OpenZipFile(Fixture(scratch, "mixed"));
  ASSERT_TRUE(dir);
  const std::pair<std::u16string, bool> cases[] = {
      {u"de/vantrel.msg", true},       {u"DE/Vantrel.MSG", true},       {u"de\\vantrel.msg", true},
      {u"de/vantrel.ms", false},       {u"de/vantrel.msgx", false},     {u"de", false},
      {u"back\\slash.txt", false},     {u"back/slash.txt", false},      {u"\u00fcber.txt", false},
      {u"\u00c3\u00bcber.txt", true},  {u"BG/", true},                  {u"", false},
  };
  for (const auto& [name, found] : cases) {
    SCOPED_TRACE(Hex(name));
    FilePtr file(dir->OpenI(name.c_str(), false));
    EXPECT_EQ(file != nullptr, found);
    EXPECT_EQ(dir->GetErrorCode(), found ? 0u : 0x40002u);
  }
}

TEST(ZipReader, DirectoryOperations) {
  test::ScratchDir scratch;
  DirPtr dir = OpenZipFile(Fixture(scratch, "mixed"));
  ASSERT_TRUE(dir);

  std::unique_ptr<i_dir> view(dir->OpenDir(u"."));
  ASSERT_TRUE(view);
  EXPECT_EQ(dir->OpenDir(u"de"), nullptr);
  EXPECT_EQ(dir->GetErrorCode(), 0x4000Eu);
  const char16_t* path = u"de/vantrel.msg";
  std::unique_ptr<i_dir> pathView(dir->OpenDirOfPath(&path));
  ASSERT_TRUE(pathView);
  EXPECT_EQ(pathView->GetErrorCode(), 0x4000Eu);  // the view took the error over
  EXPECT_EQ(dir->GetErrorCode(), 0u);
  EXPECT_EQ(dir->Contains(dir.get()), 0);
  EXPECT_EQ(dir->Contains(view.get()), 2);
  for (auto* unsupported : {+[](si_dir& d) { return d.GetSelfIterator() == nullptr; },
                            +[](si_dir& d) { return d.OpenSpecialDir(1) == nullptr; },
                            +[](si_dir& d) { d.IOCTL(nullptr); return true; },
                            +[](si_dir& d) { d.EnableNotification(nullptr); return true; }}) {
    dir->ClearError();
    EXPECT_TRUE(unsupported(*dir));
    EXPECT_EQ(dir->GetErrorCode(), 0x4000Eu);
  }

  // Iterators, identifiers and the entries they open.
  std::unique_ptr<i_dir::iterator> entry(dir->GetIterator(u"bg/"));
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->GetSize(), 0u);
  EXPECT_EQ(entry->GetKind(), 0u);
  std::unique_ptr<file_identifier> bg(entry->GetIdentifier());
  entry->Next();
  EXPECT_EQ(std::u16string(entry->GetName()), u"random.bin");
  std::unique_ptr<file_identifier> random(entry->GetIdentifier());
  std::unique_ptr<file_identifier> randomCopy(random->Clone());
  EXPECT_EQ(dir->CompareIdentifiers(random.get(), randomCopy.get()), 0);
  EXPECT_NE(dir->CompareIdentifiers(random.get(), bg.get()), 0);
  std::unique_ptr<i_dir::iterator> again(view->GetIterator(bg.get()));
  ASSERT_TRUE(again);
  EXPECT_EQ(std::u16string(again->GetName()), u"bg/");
  FilePtr byId(view->OpenI(random.get(), false));
  ASSERT_TRUE(byId);
  EXPECT_EQ(ReadToEnd(*byId).data.size(), 200000u);
  FilePtr fresh(view->OpenI(random.get(), false));
  fresh->Rewind();
  EXPECT_EQ(fresh->GetErrorCode(), 0x4000Eu);

  EXPECT_EQ(dir->OpenI(static_cast<const file_identifier*>(nullptr), false), nullptr);
  EXPECT_EQ(dir->GetErrorCode(), 0x40007u);
  EXPECT_EQ(dir->GetIterator(static_cast<const file_identifier*>(nullptr)), nullptr);
  EXPECT_EQ(dir->GetErrorCode(), 0x40011u);
  std::unique_ptr<i_dir::iterator> all(dir->GetIterator());
  while (!all->HasError()) all->Next();
  EXPECT_EQ(all->GetErrorCode(), 0x40002u);
  EXPECT_EQ(dir->OpenI(all.get(), false), nullptr);
  EXPECT_EQ(dir->GetErrorCode(), 0x40007u);

  // An open entry keeps the archive alive.
  FilePtr late(view->OpenI(u"text.txt", false));
  ASSERT_TRUE(late);
  entry.reset();
  again.reset();
  all.reset();
  dir.reset();
  view.reset();
  pathView.reset();
  EXPECT_EQ(ReadToEnd(*late).data.size(), 1428890u);
  EXPECT_EQ(late->GetErrorCode(), 0u);
}

// A failing read of the archive file becomes the reason of the read error; the file is left clean.
TEST(ZipReader, ReadFailuresCarryTheArchiveFileErrorAsReason) {
  test::ScratchDir scratch;
  const std::string bytes = ReadBytes(Fixture(scratch, "mixed"));
  const size_t textAt = bytes.find("text.txt");  // the local header's name, before the data
  test::MemoryFile* archive = nullptr;
  DirPtr dir = OpenZip(bytes, &archive);
  ASSERT_TRUE(dir);
  archive->FailAt(textAt + 100);
  FilePtr file(dir->OpenI(u"text.txt", false));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetErrorCode(), 0u);
  EXPECT_EQ(ReadToEnd(*file).code, 0x40001u);
  EXPECT_EQ(file->GetError().GetReason().GetCode(), test::MemoryFile::kInjectedCode);
  EXPECT_EQ(archive->GetErrorCode(), 0u);

  archive->FailAt(textAt - 10);
  FilePtr header(dir->OpenI(u"text.txt", false));
  ASSERT_TRUE(header);
  EXPECT_EQ(header->GetErrorCode(), 0x40001u);
  archive->FailAt(~0ull);
  FilePtr other(dir->OpenI(u"locales", false));
  ASSERT_TRUE(other);
  EXPECT_EQ(ReadToEnd(*other).data, "en,de");

  // At construction: every failure is a null archive.
  for (size_t at : {size_t{0}, bytes.size() - 10, bytes.rfind("PK\x01\x02", std::string::npos, 4)}) {
    auto* failing = new test::MemoryFile(bytes);
    failing->FailAt(at);
    si_dir* out = nullptr;
    CreateZipDir(&out, failing);
    EXPECT_EQ(out != nullptr, at == 0) << at;  // the ELF probe fails, the plain search does not
    delete out;
  }
}

// An input file of `prefix` zero bytes, which are not stored, and then `data`: an archive far into a large
// file, with offsets beyond 32 bits, at no cost. It notes in `*largest` the largest read asked of it, and
// refuses a read of more than kMostServed bytes instead of serving it.
class PaddedFile : public ri_file {
 public:
  static constexpr uint64_t kMostServed = uint64_t{1} << 26;

  PaddedFile(uint64_t prefix, const std::string& data, uint64_t* largest)
      : prefix_(prefix), data_(data), largest_(largest) {}

  uint64_t Read(void* buffer, uint64_t size, uint64_t* transferred) override {
    *largest_ = std::max(*largest_, size);
    uint64_t count = 0;
    const uint64_t total = prefix_ + data_.size();
    if (size > kMostServed) {
      SetError(Common::Error(0x40001, u"read too large for the test file", {1, "tests/padded_file", "Read", 1}));
    } else if (!HasError() && position_ < total) {
      count = std::min(size, total - position_);
      auto* out = static_cast<char*>(buffer);
      const uint64_t zeros = position_ < prefix_ ? std::min(count, prefix_ - position_) : 0;
      memset(out, 0, zeros);
      if (count > zeros) memcpy(out + zeros, data_.data() + (position_ + zeros - prefix_), count - zeros);
      position_ += count;
    }
    if (transferred) *transferred = count;
    return count;
  }
  int64_t Seek(int64_t position) override { return position_ = static_cast<uint64_t>(std::max<int64_t>(position, 0)); }
  int64_t SeekRelative(int64_t delta) override { return Seek(static_cast<int64_t>(position_) + delta); }
  int64_t SeekEnd(int64_t offset) override { return Seek(static_cast<int64_t>(prefix_ + data_.size()) + offset); }

 private:
  uint64_t prefix_;
  const std::string& data_;
  uint64_t* largest_;
  uint64_t position_ = 0;
};

// Every member in directory order, read to its end, as hex(name) hex(data), and its name; `fault` says what
// stopped the walk early.
struct Walk {
  std::vector<std::string> members;
  std::vector<std::u16string> names;
  uint64_t bytes = 0;
  std::string fault;
};

Walk ReadAll(si_dir& dir) {
  Walk walk;
  std::unique_ptr<i_dir::iterator> entry(dir.GetIterator());
  if (!entry) walk.fault = "no iterator";
  for (; entry && !entry->HasError(); entry->Next()) {
    FilePtr file(dir.OpenI(entry.get(), false));
    const ReadResult read = file ? ReadToEnd(*file) : ReadResult{"", dir.GetErrorCode()};
    walk.bytes += read.data.size();
    if (read.code != 0 && walk.fault.empty()) {
      walk.fault = "error " + std::to_string(read.code) + " in " + Hex(entry->GetName());
    }
    walk.members.push_back(Hex(entry->GetName()) + " " + Hex(read.data));
    walk.names.emplace_back(entry->GetName());
  }
  if (entry && entry->GetErrorCode() != 0x40002u) walk.fault = "walk ended with " + std::to_string(entry->GetErrorCode());
  return walk;
}

// Archives at and beyond the 65,535 entries of the classic end record, written by Python, and small ones
// that each carry one mark of ZIP64 in classic fields. ZIP64 in every form is refused whole, and so is an
// end record whose count is not the directory's; a classic archive of 65,535 entries, whose count 0xFFFF
// ZIP64 also uses as a placeholder, is read to its last byte. Each archive is tried as it is and again
// after 4 GiB of other data, where bounds on 32-bit offsets no longer refuse it by chance.
TEST(ZipReader, RefusesZip64AndDirectoriesTheCountDoesNotDescribe) {
  test::ScratchDir scratch;
  // One archive grown by Python and closed at each count; the 65,536 one also without its ZIP64 records,
  // which leaves a classic end record that counts 0xFFFF over 65,536 records.
  ASSERT_EQ(test::RunPython(kFixtures, "growing " + test::ShellQuote(scratch.path()) +
                                           " 65534 65535 65536+cut 100000").status, 0);
  struct Row {
    std::string kind;  // a snapshot of the growing archive, or a `make` kind
    size_t members;    // the members read in full, or 0: refused
  };
  const Row rows[] = {
      {"65534", 65534},
      {"65535", 65535},
      {"65536", 0},
      {"100000", 0},
      {"65536-cut", 0},
      {"count_one_less", 0},         // counts 1 of its 2 records
      {"forcezip64", 0},             // a member in ZIP64 form: its central record needs version 4.5
      {"zip64extra", 0},             // a central record with extra field 0x0001, after another block
      {"locator", 0},                // a ZIP64 locator right before a classic end record that is right
      {"zip64_cd_size", 0},          // 0xFFFFFFFF as the central directory's size
      {"zip64_cd_offset", 0},        // ... as its offset
      {"zip64_disk", 0},             // 0xFFFF as the number of this disk
      {"zip64_cd_disk", 0},          // ... as the disk of the central directory
      {"zip64_compressed_size", 0},  // 0xFFFFFFFF as a central record's compressed size
      {"zip64_size", 0},             // ... as its uncompressed size
      {"zip64_local_offset", 0},     // ... as its local header offset
      {"zip64_entry_disk", 0},       // 0xFFFF as a central record's disk
  };
  std::vector<std::string> made;
  for (const auto& row : rows) {
    if (!std::isdigit(static_cast<unsigned char>(row.kind[0]))) made.push_back(row.kind);
  }
  MakeFixtures(scratch, made);
  std::vector<std::string> members;
  {
    std::istringstream listed(ReadBytes(scratch.file("members")));
    for (std::string line; std::getline(listed, line);) members.push_back(line);
  }
  for (const auto& row : rows) {
    const std::string bytes = ReadBytes(std::isdigit(static_cast<unsigned char>(row.kind[0]))
                                            ? scratch.file(row.kind + ".zip")
                                            : FixturePath(scratch, row.kind));
    ASSERT_FALSE(bytes.empty()) << row.kind;
    for (const uint64_t prefix : {uint64_t{0}, uint64_t{1} << 32}) {
      SCOPED_TRACE(row.kind + (prefix ? " after 4 GiB" : ""));
      uint64_t largest = 0;
      si_dir* out = nullptr;
      CreateZipDir(&out, new PaddedFile(prefix, bytes, &largest));
      DirPtr dir(out);
      if (row.members == 0) {
        EXPECT_FALSE(dir) << "opened, listing " << ReadAll(*dir).members.size() << " members of "
                          << ReadAll(*dir).bytes << " bytes";
        // A refusal reads no more than the archive holds (a window of the end record's search aside),
        // whatever size the end record claims.
        EXPECT_LE(largest, std::max<uint64_t>(bytes.size(), 1024));
        continue;
      }
      ASSERT_TRUE(dir);
      const Walk walk = ReadAll(*dir);
      EXPECT_EQ(walk.fault, "");
      ASSERT_EQ(walk.members.size(), row.members);
      const auto [ours, theirs] = std::mismatch(walk.members.begin(), walk.members.end(), members.begin());
      EXPECT_TRUE(ours == walk.members.end()) << "member " << (ours - walk.members.begin()) << ": " << *ours
                                              << " where Python wrote " << *theirs;
      // The lookup by name reaches the last record too.
      FilePtr file(dir->OpenI(walk.names.back().c_str(), false));
      ASSERT_TRUE(file);
      EXPECT_EQ(Hex(walk.names.back()) + " " + Hex(ReadToEnd(*file).data), members[row.members - 1]);
    }
  }
}

TEST(ZipConcurrency, EntriesOfOneArchiveAreReadInParallel) {
  test::ScratchDir scratch;
  const std::string path = Fixture(scratch, "mixed");
  DirPtr dir = OpenZipFile(path);
  ASSERT_TRUE(dir);
  const std::string expected = Listing(*dir);
  // An archive object's error is its own, so one object serves one thread: each thread gets its view
  // here, and the views share only the archive's state.
  std::vector<DirPtr> views;
  for (int t = 0; t < 4; ++t) {
    views.emplace_back(static_cast<si_dir*>(dir->OpenDir(u".")));
    ASSERT_TRUE(views.back());
  }
  std::vector<std::thread> threads;
  for (auto& view : views) {
    threads.emplace_back([&view, &expected] {
      for (int round = 0; round < 3; ++round) EXPECT_EQ(Listing(*view), expected);
    });
  }
  for (auto& thread : threads) thread.join();
}

}  // namespace
