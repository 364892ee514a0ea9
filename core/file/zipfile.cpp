#include "core/file/zipfile.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/common/messages.h"
#include "core/common/mutex.h"

// The archive is outside input: every offset, size and count read from it is checked against what it
// refers to (the file, the central-directory copy, the section table) before it is used.

namespace {

constexpr char kSource[] = "core/file/zipfile";

// Each raising site has its own location id: "ZIP" in the high bytes, the line in the low ones.
#define ZIP_SITE(function) \
  (Common::SourceLocation{0x5A49500000000000ull | __LINE__, kSource, function, __LINE__})

constexpr uint32_t kCodeReadError = 0x40001;
constexpr uint32_t kCodeEndOfFile = 0x40002;
constexpr uint32_t kCodeNoMemory = 0x40006;
constexpr uint32_t kCodeOpenError = 0x40007;
constexpr uint32_t kCodeCorrupted = 0x4000D;
constexpr uint32_t kCodeNotSupported = 0x4000E;
constexpr uint32_t kCodeNotFound = 0x40011;

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr uint32_t kZip64LocatorSize = 20;
constexpr uint32_t kEndRecordSize = 22;
constexpr uint32_t kCentralRecordSize = 46;
constexpr uint32_t kLocalHeaderSize = 30;
constexpr uint32_t kElfHeaderSize = 64;
constexpr uint32_t kInputBufferSize = 32768;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
constexpr uint16_t kFlagDataDescriptor = 1 << 3;
// ZIP64 leaves all ones in a 32-bit size or offset (and in a 16-bit disk number) whose value it keeps in its
// own records, names itself by the version needed 4.5, and keeps an entry's values in extra field 0x0001.
constexpr uint32_t kZip64Placeholder32 = 0xFFFFFFFF;
constexpr uint16_t kZip64Placeholder16 = 0xFFFF;
constexpr uint8_t kZip64Version = 45;
constexpr uint16_t kZip64ExtraId = 0x0001;
// The record is looked for in the last 65,535 bytes, in windows of 1,024 bytes that overlap by 4.
constexpr uint64_t kSearchSpan = 65535;
constexpr uint32_t kSearchWindow = 1024;
constexpr uint64_t kSmallestSearchable = 24;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return static_cast<uint32_t>(Le16(p)) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
uint64_t Le64(const uint8_t* p) { return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

// True when [offset, offset + length) lies within [0, limit).
bool Fits(uint64_t offset, uint64_t length, uint64_t limit) { return offset <= limit && length <= limit - offset; }

// A central-directory record inside the state's copy (checked at construction to lie wholly inside it).
struct CentralRecord {
  const uint8_t* p;
  uint8_t VersionNeeded() const { return p[6]; }  // the low byte is the version, the high one is not used
  uint16_t Method() const { return Le16(p + 10); }
  uint32_t Crc() const { return Le32(p + 16); }
  uint32_t CompressedSize() const { return Le32(p + 20); }
  uint32_t UncompressedSize() const { return Le32(p + 24); }
  uint16_t NameLength() const { return Le16(p + 28); }
  uint16_t ExtraLength() const { return Le16(p + 30); }
  uint16_t DiskStart() const { return Le16(p + 34); }
  const uint8_t* Name() const { return p + kCentralRecordSize; }
  uint32_t LocalHeaderOffset() const { return Le32(p + 42); }
  uint32_t Length() const {
    return kCentralRecordSize + NameLength() + static_cast<uint32_t>(ExtraLength()) + Le16(p + 32);
  }

  // Whether the entry is kept in ZIP64 form.
  bool IsZip64() const {
    return VersionNeeded() == kZip64Version || CompressedSize() == kZip64Placeholder32 ||
           UncompressedSize() == kZip64Placeholder32 || LocalHeaderOffset() == kZip64Placeholder32 ||
           DiskStart() == kZip64Placeholder16 || HasExtraField(kZip64ExtraId);
  }

  // The extra field is a run of blocks: a 16-bit id, a 16-bit data length, the data. A block that overruns
  // the field ends the run.
  bool HasExtraField(uint16_t id) const {
    const uint8_t* block = Name() + NameLength();
    uint32_t left = ExtraLength();
    while (left >= 4) {
      if (Le16(block) == id) return true;
      const uint32_t length = 4u + Le16(block + 2);
      if (length > left) break;
      block += length;
      left -= length;
    }
    return false;
  }
};

struct zip_file_state {
  explicit zip_file_state(ri_file* file) : archive(file) {}

  std::unique_ptr<ri_file> archive;
  uint64_t baseOffset = 0;
  uint32_t entryCount = 0;
  uint32_t centralDirSize = 0;
  std::unique_ptr<uint8_t[]> centralDir;
  Common::Mutex lock;
  uint64_t archiveSize = 0;  // the file's size at construction, against which local headers are checked

  bool HoldsRecord(const uint8_t* record) const {
    return centralDir && record >= centralDir.get() && record < centralDir.get() + centralDirSize;
  }
};

using StatePtr = std::shared_ptr<zip_file_state>;

void StoreError(file_object& target, uint32_t code, Common::MessageRef message,
                const Common::SourceLocation& location) {
  target.SetError(code, message, location);
}

void StoreCorrupted(file_object& target, const Common::SourceLocation& location) {
  StoreError(target, kCodeCorrupted, Common::Msg::FILE_CORRUPTED, location);
}

void StoreNotSupportedAt(file_object& target, const Common::SourceLocation& location) {
  StoreError(target, kCodeNotSupported, Common::Msg::FILE_NOT_SUPPORTED, location);
}

// A failed read or seek of the archive: the archive file's own error is taken out of it (leaving it clean
// for the next step) and becomes the reason of the read error stored in `target`.
void StoreReadError(file_object& target, ri_file& archive, const Common::SourceLocation& location) {
  Common::Error error = MakeFileError(kCodeReadError, Common::Msg::FILE_READ_ERROR, location);
  Common::SetErrorReason(error, archive.TakeError());
  target.SetError(std::move(error));
}

// Raw read at a position; false when the archive file stored an error. `count` gets what came.
bool ReadAt(ri_file& archive, uint64_t position, void* buffer, uint64_t size, uint64_t& count) {
  count = 0;
  archive.Seek(static_cast<int64_t>(position));
  if (archive.HasError()) return false;
  archive.Read(buffer, size, &count);
  return !archive.HasError();
}

// Exact read at a position: a short read is an error (0x40002) of the archive file.
bool ReadExactAt(ri_file& archive, uint64_t position, void* buffer, uint64_t size) {
  archive.Seek(static_cast<int64_t>(position));
  if (!archive.HasError()) archive.i_file::Read(buffer, size);
  return !archive.HasError();
}

// ---- Locating the end-of-central-directory record ----

struct ElfLayout {
  bool is64 = false;
  uint64_t sectionTable = 0;  // e_shoff
  uint16_t entrySize = 0;     // e_shentsize
  uint16_t count = 0;         // e_shnum
  uint16_t names = 0;         // e_shstrndx
};

struct SectionHeader {
  uint32_t name;
  uint64_t offset;
  uint64_t size;
};

bool ParseElfHeader(const uint8_t* h, ElfLayout& elf) {
  if (h[0] != 0x7F || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return false;
  if (h[6] != 1 || Le32(h + 20) != 1) return false;  // EI_VERSION, e_version
  if (h[4] == 1) {
    if (h[5] != 1 || Le16(h + 40) < 52) return false;
    elf.is64 = false;
    elf.sectionTable = Le32(h + 32);
    elf.entrySize = Le16(h + 46);
    elf.count = Le16(h + 48);
    elf.names = Le16(h + 50);
  } else if (h[4] == 2) {
    if (Le16(h + 52) < 64) return false;
    elf.is64 = true;
    elf.sectionTable = Le64(h + 40);
    elf.entrySize = Le16(h + 58);
    elf.count = Le16(h + 60);
    elf.names = Le16(h + 62);
  } else {
    return false;
  }
  return elf.entrySize != 0 && elf.count != 0;
}

SectionHeader SectionAt(const uint8_t* table, const ElfLayout& elf, uint32_t index) {
  const uint8_t* s = table + static_cast<size_t>(index) * elf.entrySize;
  if (elf.is64) return {Le32(s), Le64(s + 24), Le64(s + 32)};
  return {Le32(s), Le32(s + 16), Le32(s + 20)};
}

// Reads `size` bytes at `offset` into `out`; a read error stores 0x40001, a short read 0x4000d.
bool ReadElfPart(file_object& self, ri_file& archive, uint64_t offset, uint64_t size, uint8_t* out) {
  uint64_t count = 0;
  if (!ReadAt(archive, offset, out, size, count)) {
    StoreReadError(self, archive, ZIP_SITE("GetElfZipSection"));
    return false;
  }
  if (count != size) {
    StoreCorrupted(self, ZIP_SITE("GetElfZipSection"));
    return false;
  }
  return true;
}

// Finds the ".zip" section; false with an error stored in `self` when there is none or the tables are bad.
bool GetElfZipSection(file_object& self, ri_file& archive, uint64_t fileSize, const ElfLayout& elf,
                      SectionHeader& zip) {
  const uint32_t headerSize = elf.is64 ? 64 : 40;
  const uint64_t tableSize = static_cast<uint64_t>(elf.count) * elf.entrySize;
  if (elf.entrySize < headerSize || elf.names >= elf.count || !Fits(elf.sectionTable, tableSize, fileSize)) {
    StoreCorrupted(self, ZIP_SITE("GetElfZipSection"));
    return false;
  }
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[tableSize]);
  if (!table) {
    StoreError(self, kCodeNoMemory, Common::Msg::FILE_NO_MEMORY, ZIP_SITE("GetElfZipSection"));
    return false;
  }
  if (!ReadElfPart(self, archive, elf.sectionTable, tableSize, table.get())) return false;

  const SectionHeader names = SectionAt(table.get(), elf, elf.names);
  if (!Fits(names.offset, names.size, fileSize)) {
    StoreCorrupted(self, ZIP_SITE("GetElfZipSection"));
    return false;
  }
  std::unique_ptr<uint8_t[]> strings(new (std::nothrow) uint8_t[names.size ? names.size : 1]);
  if (!strings) {
    StoreError(self, kCodeNoMemory, Common::Msg::FILE_NO_MEMORY, ZIP_SITE("GetElfZipSection"));
    return false;
  }
  if (!ReadElfPart(self, archive, names.offset, names.size, strings.get())) return false;

  static constexpr char kName[] = ".zip";  // with its terminating zero, which must lie in the table too
  for (uint32_t i = 0; i < elf.count; ++i) {
    const SectionHeader section = SectionAt(table.get(), elf, i);
    if (section.name >= names.size) {
      StoreCorrupted(self, ZIP_SITE("GetElfZipSection"));
      return false;
    }
    if (names.size - section.name >= sizeof kName && memcmp(strings.get() + section.name, kName, sizeof kName) == 0) {
      zip = section;
      return true;
    }
  }
  StoreCorrupted(self, ZIP_SITE("GetElfZipSection"));
  return false;
}

// The archive of a ".zip" section must end exactly at the section's end (an empty comment).
uint64_t SearchCentralDirInElf(file_object& self, ri_file& archive, const ElfLayout& elf) {
  const uint64_t fileSize = archive.GetSize();
  if (archive.HasError()) {
    StoreReadError(self, archive, ZIP_SITE("SearchCentralDirInElf"));
    return 0;
  }
  SectionHeader zip{};
  if (!GetElfZipSection(self, archive, fileSize, elf, zip)) return 0;
  if (!Fits(zip.offset, zip.size, fileSize) || zip.offset + zip.size < kEndRecordSize) {
    StoreCorrupted(self, ZIP_SITE("SearchCentralDirInElf"));
    return 0;
  }
  const uint64_t position = zip.offset + zip.size - kEndRecordSize;
  uint8_t record[kEndRecordSize];
  uint64_t count = 0;
  if (!ReadAt(archive, position, record, kEndRecordSize, count)) {
    StoreReadError(self, archive, ZIP_SITE("SearchCentralDirInElf"));
    return 0;
  }
  if (count != kEndRecordSize || Le32(record) != kEndSignature || position == 0) {
    StoreCorrupted(self, ZIP_SITE("SearchCentralDirInElf"));
    return 0;
  }
  self.ClearError();
  return position;
}

// Searches the end of a plain file for the record nearest its end.
uint64_t SearchCentralDir(file_object& self, ri_file& archive) {
  const uint64_t size = archive.GetSize();
  if (archive.HasError()) {
    StoreReadError(self, archive, ZIP_SITE("SearchCentralDir"));
    return 0;
  }
  if (size < kSmallestSearchable) {
    StoreCorrupted(self, ZIP_SITE("SearchCentralDir"));
    return 0;
  }
  const uint64_t earliest = size > kSearchSpan + 1 ? size - kSearchSpan : 1;
  uint8_t window[kSearchWindow];
  uint64_t end = size - (kEndRecordSize - 4);  // a record starts at size - 22 at the latest
  for (;;) {
    const uint64_t start = end - earliest >= kSearchWindow ? end - kSearchWindow : earliest;
    const auto length = static_cast<uint32_t>(end - start);
    if (!ReadExactAt(archive, start, window, length)) {
      StoreReadError(self, archive, ZIP_SITE("SearchCentralDir"));
      return 0;
    }
    for (uint32_t i = length - 4 + 1; i-- > 0;) {
      if (Le32(window + i) == kEndSignature) {
        self.ClearError();
        return start + i;
      }
    }
    if (start == earliest) break;
    end = start + 4;
  }
  StoreCorrupted(self, ZIP_SITE("SearchCentralDir"));
  return 0;
}

// The record's file offset, or 0 with the last failure stored in `self`. An ELF file is first searched by
// its ".zip" section; every failure there falls back to the plain search.
uint64_t LocateEndRecord(file_object& self, ri_file& archive) {
  uint8_t header[kElfHeaderSize];
  uint64_t count = 0;
  archive.Rewind();
  if (!archive.HasError()) archive.Read(header, sizeof header, &count);
  ElfLayout elf;
  if (archive.HasError()) {
    StoreReadError(self, archive, ZIP_SITE("SearchCentralDirInElf"));
  } else if (count == sizeof header && ParseElfHeader(header, elf)) {
    if (const uint64_t position = SearchCentralDirInElf(self, archive, elf)) return position;
  } else {
    StoreCorrupted(self, ZIP_SITE("SearchCentralDirInElf"));
  }
  return SearchCentralDir(self, archive);
}

// ---- Names ----

std::u16string WidenName(const CentralRecord& record) {
  const uint8_t* name = record.Name();
  return std::u16string(name, name + record.NameLength());
}

char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Letters match in either case; a requested "\" matches a stored "/"; a stored "\" matches nothing.
bool NameMatches(const char16_t* requested, const CentralRecord& record) {
  const uint8_t* stored = record.Name();
  const uint16_t length = record.NameLength();
  for (uint16_t i = 0; i < length; ++i) {
    const char16_t want = requested[i];
    const char16_t have = stored[i];
    if (want == 0 || have == u'\\') return false;
    if (want == u'\\') {
      if (have != u'/') return false;
    } else if (AsciiLower(want) != AsciiLower(have)) {
      return false;
    }
  }
  return requested[length] == 0;
}

// ---- Objects ----

class zip_identifier : public file_identifier {
 public:
  zip_identifier(const uint8_t* record, uint32_t remaining) : record_(record), remaining_(remaining) {}
  ~zip_identifier() override {}
  file_identifier* Clone() const override { return new (std::nothrow) zip_identifier(record_, remaining_); }

  const uint8_t* record() const { return record_; }
  uint32_t remaining() const { return remaining_; }

 private:
  const uint8_t* record_;
  uint32_t remaining_;
};

// Walks the central-directory copy; it does not keep the archive alive.
class zip_iterator : public i_dir::iterator {
 public:
  zip_iterator(const uint8_t* record, uint32_t remaining) : record_(record), remaining_(remaining) { LoadName(); }
  ~zip_iterator() override {}

  void Next() override {
    if (HasError()) return;
    if (remaining_ > 1) {
      record_ += CentralRecord{record_}.Length();
      --remaining_;
      LoadName();
    } else {
      StoreError(*this, kCodeEndOfFile, Common::Msg::FILE_END_OF_FILE, ZIP_SITE("Next"));
    }
  }
  file_identifier* GetIdentifier() override { return new (std::nothrow) zip_identifier(record_, remaining_); }
  const char16_t* GetName() override { return name_.c_str(); }
  uint64_t GetSize() override { return CentralRecord{record_}.UncompressedSize(); }
  uint64_t GetAllocatedSize() override { return CentralRecord{record_}.CompressedSize(); }
  // Every record is an ordinary file, directory records ("bg/") included.
  uint32_t GetKind() override { return kFileKindRegular; }

  const uint8_t* record() const { return record_; }
  uint32_t remaining() const { return remaining_; }

 private:
  void LoadName() { name_ = WidenName(CentralRecord{record_}); }

  const uint8_t* record_;
  uint32_t remaining_;
  std::u16string name_;
};

// One entry, read sequentially; it keeps the archive alive.
class file_in_zip : public ri_file {
 public:
  file_in_zip(StatePtr state, const uint8_t* record) : state_(std::move(state)), record_(record) {
    const CentralRecord central{record_};
    size_ = central.UncompressedSize();
    localHeader_ = central.LocalHeaderOffset() + state_->baseOffset;
    if (central.Method() != kMethodStored && central.Method() != kMethodDeflated) {
      StoreNotSupportedAt(*this, ZIP_SITE("ReadLocalHeader"));
      return;
    }
    if (!ReadLocalHeader(central)) return;
    compressedLeft_ = central.CompressedSize();
    uncompressedLeft_ = central.UncompressedSize();
    if (central.Method() == kMethodDeflated) {
      input_.reset(new (std::nothrow) uint8_t[kInputBufferSize]);
      inflater_.reset(new (std::nothrow) z_stream{});
      if (!input_ || !inflater_ || inflateInit2(inflater_.get(), -MAX_WBITS) != Z_OK) {
        inflater_.reset();
        StoreError(*this, kCodeNoMemory, Common::Msg::FILE_NO_MEMORY, ZIP_SITE("file_in_zip"));
      }
    }
  }

  ~file_in_zip() override {
    if (inflater_) inflateEnd(inflater_.get());
  }

  uint64_t Read(void* buffer, uint64_t size, uint64_t* transferred) override {
    Common::ScopedLock<Common::Mutex> guard(state_->lock);
    uint64_t count = 0;
    if (size != 0 && !HasError()) count = ReadLocked(static_cast<uint8_t*>(buffer), size);
    if (transferred) *transferred = count;
    return count;
  }

  void Rewind() override {
    if (!HasError()) StoreNotSupportedAt(*this, ZIP_SITE("Rewind"));
  }
  uint64_t GetSize() override { return size_; }
  // Entries are sequential streams.
  int64_t Seek(int64_t) override { return NotSeekable(); }
  int64_t SeekRelative(int64_t) override { return NotSeekable(); }
  int64_t SeekEnd(int64_t) override { return NotSeekable(); }

 private:
  int64_t NotSeekable() {
    StoreNotSupportedAt(*this, ZIP_SITE("Seek"));
    return 0;
  }

  // Reads and checks the local header; the data must lie inside the archive file.
  bool ReadLocalHeader(const CentralRecord& central) {
    Common::ScopedLock<Common::Mutex> guard(state_->lock);
    ri_file& archive = *state_->archive;
    uint8_t header[kLocalHeaderSize];
    if (!Fits(localHeader_, kLocalHeaderSize, state_->archiveSize)) {
      StoreCorrupted(*this, ZIP_SITE("ReadLocalHeader"));
      return false;
    }
    if (!ReadExactAt(archive, localHeader_, header, kLocalHeaderSize)) {
      StoreReadError(*this, archive, ZIP_SITE("ReadLocalHeader"));
      return false;
    }
    const bool descriptor = (Le16(header + 6) & kFlagDataDescriptor) != 0;
    const bool sound = Le32(header) == kLocalSignature && Le16(header + 8) == central.Method() &&
                       (descriptor || (Le32(header + 14) == central.Crc() &&
                                       Le32(header + 18) == central.CompressedSize() &&
                                       Le32(header + 22) == central.UncompressedSize()));
    dataPosition_ = localHeader_ + kLocalHeaderSize + Le16(header + 26) + Le16(header + 28);
    if (!sound || !Fits(dataPosition_, central.CompressedSize(), state_->archiveSize)) {
      StoreCorrupted(*this, ZIP_SITE("ReadLocalHeader"));
      return false;
    }
    return true;
  }

  uint64_t ReadLocked(uint8_t* buffer, uint64_t size) {
    const CentralRecord central{record_};
    if (uncompressedLeft_ == 0) {
      if (crc_ != central.Crc()) StoreCorrupted(*this, ZIP_SITE("Read"));
      return 0;
    }
    const auto want = static_cast<uint32_t>(std::min<uint64_t>(size, uncompressedLeft_));
    uint64_t count = 0;
    ri_file& archive = *state_->archive;
    if (!inflater_) {
      if (!ReadAt(archive, dataPosition_, buffer, std::min(compressedLeft_, want), count)) {
        StoreReadError(*this, archive, ZIP_SITE("Read"));
        return 0;
      }
      dataPosition_ += count;
      compressedLeft_ -= static_cast<uint32_t>(count);
    } else {
      z_stream& z = *inflater_;
      z.next_out = buffer;
      z.avail_out = want;
      int status = Z_OK;
      do {
        if (z.avail_in == 0 && compressedLeft_ > 0) {
          uint64_t got = 0;
          if (!ReadAt(archive, dataPosition_, input_.get(), std::min(compressedLeft_, kInputBufferSize), got)) {
            StoreReadError(*this, archive, ZIP_SITE("Read"));
            return 0;
          }
          compressedLeft_ -= static_cast<uint32_t>(got);
          dataPosition_ += got;
          z.next_in = input_.get();
          z.avail_in = static_cast<uInt>(got);
        }
        status = inflate(&z, Z_SYNC_FLUSH);
      } while (status == Z_OK && z.avail_out != 0);
      count = want - z.avail_out;
    }
    if (count == 0) {
      StoreCorrupted(*this, ZIP_SITE("Read"));
      return 0;
    }
    uncompressedLeft_ -= static_cast<uint32_t>(count);
    crc_ = static_cast<uint32_t>(crc32(crc_, buffer, static_cast<uInt>(count)));
    // The checksum is compared as soon as the last byte is delivered, so that a reader that asks for
    // exactly the entry's size (as the exact read does) learns of corrupt data too.
    if (uncompressedLeft_ == 0 && crc_ != central.Crc()) StoreCorrupted(*this, ZIP_SITE("Read"));
    return count;
  }

  StatePtr state_;
  const uint8_t* record_;
  struct InflaterDeleter {
    void operator()(z_stream* z) const { delete z; }
  };
  std::unique_ptr<z_stream, InflaterDeleter> inflater_;
  std::unique_ptr<uint8_t[]> input_;
  uint64_t localHeader_ = 0;
  uint64_t dataPosition_ = 0;
  uint32_t crc_ = 0;
  uint32_t compressedLeft_ = 0;
  uint32_t uncompressedLeft_ = 0;
  uint64_t size_ = 0;
};

class zip_file_impl : public virtual si_dir {
 public:
  explicit zip_file_impl(ri_file* archive) : state_(std::make_shared<zip_file_state>(archive)) {
    if (!archive) {
      StoreCorrupted(*this, ZIP_SITE("zip_file_impl"));
      return;
    }
    Construct(*archive);
  }

  // A view on the same archive.
  explicit zip_file_impl(StatePtr state) : state_(std::move(state)) {}
  ~zip_file_impl() override {}

  ri_file* OpenI(const char16_t* name, bool shareLock) override {
    iterator* entry = GetIterator(name);
    if (!entry) return nullptr;
    ri_file* file = OpenI(entry, shareLock);
    delete entry;
    return file;
  }

  ri_file* OpenI(iterator* entry, bool) override {
    auto* position = dynamic_cast<zip_iterator*>(entry);
    if (!position || position->HasError() || !state_->HoldsRecord(position->record())) {
      StoreError(*this, kCodeOpenError, Common::Msg::FILE_OPEN_ERROR, ZIP_SITE("OpenI"));
      return nullptr;
    }
    return OpenRecord(position->record());
  }

  ri_file* OpenI(const file_identifier* entry, bool) override {
    auto* id = dynamic_cast<const zip_identifier*>(entry);
    if (!id || !state_->HoldsRecord(id->record())) {
      StoreError(*this, kCodeOpenError, Common::Msg::FILE_OPEN_ERROR, ZIP_SITE("OpenI"));
      return nullptr;
    }
    return OpenRecord(id->record());
  }

  i_dir* OpenDir(const char16_t* name) override {
    if (name && name[0] == u'.' && name[1] == 0) return NewView();
    StoreNotSupportedAt(*this, ZIP_SITE("OpenDir"));
    return nullptr;
  }
  i_dir* OpenDir(iterator*) override {
    StoreNotSupportedAt(*this, ZIP_SITE("OpenDir"));
    return nullptr;
  }
  i_dir* OpenDir(const file_identifier*) override {
    StoreNotSupportedAt(*this, ZIP_SITE("OpenDir"));
    return nullptr;
  }
  // The archive has no subdirectories: the whole path is then looked up as one name.
  i_dir* OpenDirOfPath(const char16_t**) override { return NewView(); }
  i_dir* OpenSpecialDir(int32_t) override {
    StoreNotSupportedAt(*this, ZIP_SITE("OpenSpecialDir"));
    return nullptr;
  }

  iterator* GetIterator() override {
    if (!state_->centralDir || state_->entryCount == 0) {
      StoreCorrupted(*this, ZIP_SITE("GetIterator"));
      return nullptr;
    }
    return new (std::nothrow) zip_iterator(state_->centralDir.get(), state_->entryCount);
  }

  iterator* GetIterator(const char16_t* name) override {
    iterator* entry = GetIterator();
    if (!entry) return nullptr;
    auto* position = static_cast<zip_iterator*>(entry);
    for (; !position->HasError(); position->Next()) {
      if (name && NameMatches(name, CentralRecord{position->record()})) {
        ClearError();
        return entry;
      }
    }
    SetError(position->TakeError());
    delete entry;
    return nullptr;
  }

  iterator* GetIterator(const file_identifier* entry) override {
    auto* id = dynamic_cast<const zip_identifier*>(entry);
    if (!id || !state_->HoldsRecord(id->record())) {
      StoreError(*this, kCodeNotFound, Common::Msg::FILE_NOT_FOUND, ZIP_SITE("GetIterator"));
      return nullptr;
    }
    return new (std::nothrow) zip_iterator(id->record(), id->remaining());
  }

  iterator* GetSelfIterator() override {
    StoreNotSupportedAt(*this, ZIP_SITE("GetSelfIterator"));
    return nullptr;
  }

  int32_t Contains(i_dir* other) override { return other == this ? 0 : 2; }

  int32_t CompareIdentifiers(const file_identifier* first, const file_identifier* second) override {
    auto* a = dynamic_cast<const zip_identifier*>(first);
    auto* b = dynamic_cast<const zip_identifier*>(second);
    return a && b && a->record() == b->record() && a->remaining() == b->remaining() ? 0 : 1;
  }

  void IOCTL(void*) override { StoreNotSupportedAt(*this, ZIP_SITE("IOCTL")); }
  void EnableNotification(notification_sink*) override {
    StoreNotSupportedAt(*this, ZIP_SITE("EnableNotification"));
  }
  void ResumeNotification() override {}

 private:
  void Construct(ri_file& archive) {
    const uint64_t position = LocateEndRecord(*this, archive);
    if (position == 0) return;
    uint8_t record[kEndRecordSize];
    if (!ReadExactAt(archive, position, record, kEndRecordSize)) {
      StoreReadError(*this, archive, ZIP_SITE("zip_file_impl"));
      return;
    }
    const uint16_t entries = Le16(record + 8);
    const uint32_t size = Le32(record + 12);
    const uint32_t offset = Le32(record + 16);
    // Both disk numbers must be 0, which refuses ZIP64's 0xFFFF there too. A count of 0xFFFF is no mark
    // on its own: a classic archive of exactly 65,535 entries holds it as well, so it stands when the
    // directory holds exactly that many records and no ZIP64 locator is present (both checked below).
    if (Le32(record) != kEndSignature || Le16(record + 4) != 0 || Le16(record + 6) != 0 ||
        entries != Le16(record + 10) || entries == 0) {
      StoreCorrupted(*this, ZIP_SITE("zip_file_impl"));
      return;
    }
    bool locator = false;
    if (!HasZip64Locator(archive, position, locator)) {
      StoreReadError(*this, archive, ZIP_SITE("zip_file_impl"));
      return;
    }
    if (locator || size == kZip64Placeholder32 || offset == kZip64Placeholder32) {
      StoreNotSupportedAt(*this, ZIP_SITE("zip_file_impl"));
      return;
    }
    if (static_cast<uint64_t>(offset) + size > position) {
      StoreCorrupted(*this, ZIP_SITE("zip_file_impl"));
      return;
    }
    const uint64_t start = position - size;
    state_->archiveSize = archive.GetSize();
    if (archive.HasError()) {
      StoreReadError(*this, archive, ZIP_SITE("zip_file_impl"));
      return;
    }
    state_->baseOffset = start - offset;
    state_->entryCount = entries;
    state_->centralDirSize = size;
    state_->centralDir.reset(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!state_->centralDir) {
      StoreError(*this, kCodeNoMemory, Common::Msg::FILE_NO_MEMORY, ZIP_SITE("zip_file_impl"));
      return;
    }
    if (!ReadExactAt(archive, start, state_->centralDir.get(), size)) {
      state_->centralDir.reset();
      StoreReadError(*this, archive, ZIP_SITE("zip_file_impl"));
      return;
    }
    switch (CheckRecords()) {
      case Directory::kSound:
        return;
      case Directory::kZip64:
        state_->centralDir.reset();
        StoreNotSupportedAt(*this, ZIP_SITE("zip_file_impl"));
        return;
      case Directory::kBroken:
        state_->centralDir.reset();
        StoreCorrupted(*this, ZIP_SITE("zip_file_impl"));
        return;
    }
  }

  // ZIP64 puts its locator right before the classic record. False when the archive could not be read.
  static bool HasZip64Locator(ri_file& archive, uint64_t position, bool& present) {
    present = false;
    if (position < kZip64LocatorSize) return true;
    uint8_t signature[4];
    if (!ReadExactAt(archive, position - kZip64LocatorSize, signature, sizeof signature)) return false;
    present = Le32(signature) == kZip64LocatorSignature;
    return true;
  }

  enum class Directory { kSound, kZip64, kBroken };

  // One pass over the copy. Every record, with its name, extra field and comment, must lie inside it, so
  // walking and looking up never read past it; none may be in ZIP64 form; and the records must fill the
  // copy exactly, so that the end record's count is the directory's and no entry goes unlisted.
  Directory CheckRecords() const {
    uint64_t offset = 0;
    for (uint32_t i = 0; i < state_->entryCount; ++i) {
      if (!Fits(offset, kCentralRecordSize, state_->centralDirSize)) return Directory::kBroken;
      const CentralRecord record{state_->centralDir.get() + offset};
      if (!Fits(offset, record.Length(), state_->centralDirSize)) return Directory::kBroken;
      if (record.IsZip64()) return Directory::kZip64;
      offset += record.Length();
    }
    return offset == state_->centralDirSize ? Directory::kSound : Directory::kBroken;
  }

  ri_file* OpenRecord(const uint8_t* record) {
    ri_file* file = new (std::nothrow) file_in_zip(state_, record);
    if (!file) {
      StoreError(*this, kCodeNoMemory, Common::Msg::FILE_NO_MEMORY, ZIP_SITE("OpenI"));
      return nullptr;
    }
    ClearError();
    return file;
  }

  // The view takes over this object's error.
  i_dir* NewView() {
    auto* view = new (std::nothrow) zip_file_impl(state_);
    if (!view) {
      StoreError(*this, kCodeNoMemory, Common::Msg::FILE_NO_MEMORY, ZIP_SITE("OpenDir"));
      return nullptr;
    }
    view->SetError(TakeError());
    return view;
  }

  StatePtr state_;
};

}  // namespace

void CreateZipDir(si_dir** out, ri_file* archive) {
  *out = nullptr;
  auto* zip = new (std::nothrow) zip_file_impl(archive);
  if (!zip) {
    delete archive;
    return;
  }
  if (zip->GetErrorCode() != 0) {
    delete zip;
    return;
  }
  *out = zip;
}
