#include "core/common/error_wire.h"

#include <cstring>
#include <new>
#include <set>
#include <string>
#include <string_view>

#include "core/common/mutex.h"
#include "core/common/text.h"

namespace Common {
namespace {

constexpr uint8_t kFormatMarker = 0x01;
constexpr size_t kRecordHead = 12;  // code and line tag
constexpr size_t kFieldHeader = sizeof(TextErrorRecord);

// ---- the field record type: what a chain read from a peer is made of ----
//
// Behind the header: u32 offset of the name list, one u32 value offset per field, the UTF-16 text, the
// name list ("a,b,c" and NUL), the values (type byte then data). A "W" value is preceded by a pad byte when
// needed so its UTF-16 data is aligned.

uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

uint64_t ReadU64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The value of the field `name` when its type byte is `type`: the address behind the type byte, or null.
const uint8_t* FindField(const ErrorRecord* record, const char* name, uint8_t type) {
  if (!name) return nullptr;
  auto* block = reinterpret_cast<const uint8_t*>(record);
  uint64_t textOffset = reinterpret_cast<const TextErrorRecord*>(record)->text;
  if (textOffset < kFieldHeader + 4 || textOffset > record->size) return nullptr;
  // Never look past the table, whatever the list holds.
  uint64_t count = (textOffset - kFieldHeader) / 4 - 1;
  const char* list = reinterpret_cast<const char*>(block + ReadU32(block + kFieldHeader));
  std::string_view wanted(name);
  uint64_t k = 0;
  for (std::string_view rest(list); k < count; ++k) {
    size_t comma = rest.find(',');
    if (rest.substr(0, comma) == wanted) {
      uint32_t offset = ReadU32(block + kFieldHeader + 4 * (k + 1));
      if (offset >= record->size || block[offset] != type) return nullptr;
      return block + offset + 1;
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return nullptr;
}

uint64_t GetFieldNumber(const ErrorRecord* record, const char* name) {
  const uint8_t* value = FindField(record, name, 'N');
  return value ? ReadU64(value) : 0;
}

const char* GetFieldAnsi(const ErrorRecord* record, const char* name) {
  return reinterpret_cast<const char*>(FindField(record, name, 'A'));
}

const char16_t* GetFieldWide(const ErrorRecord* record, const char* name) {
  return reinterpret_cast<const char16_t*>(FindField(record, name, 'W'));
}

const char* GetFieldNames(const ErrorRecord* record) {
  auto* block = reinterpret_cast<const uint8_t*>(record);
  return reinterpret_cast<const char*>(block + ReadU32(block + kFieldHeader));
}

// A location string the interned set had no room for lives in the record's own block; a clone's copy of
// the block must point at its own copy of it.
ErrorRecord* CloneFieldRecord(const ErrorRecord* record) {
  ErrorRecord* clone = CloneErrorRecordBlock(record);
  if (!clone) return nullptr;
  auto* from = reinterpret_cast<const char*>(record);
  auto* to = reinterpret_cast<const char*>(clone);
  auto rebase = [&](const char*& text) {
    if (text && text >= from && text < from + record->size) text = to + (text - from);
  };
  rebase(clone->file);
  rebase(clone->function);
  return clone;
}

const ErrorRecordType kFieldErrorRecordType = {
    FreeErrorRecordBlock, CloneFieldRecord, GetUtf16ErrorRecordText, GetFieldNumber,
    GetFieldAnsi,         GetFieldWide,     GetFieldNames,
};

// ---- writing ----

void AppendString(Buffer& out, std::string_view s) {
  out.Append(s.data(), s.size());
  out.Append(nullptr, 1);
}

void AppendByte(Buffer& out, uint8_t b) { out.Append(&b, 1); }

void WriteRecord(Buffer& out, const ErrorRecord* record) {
  out.Append(&record->code, 4);
  out.Append(&record->lineTag, 8);
  std::u16string text;
  record->type->GetText(text, record);
  std::string utf8;
  Utf16ToUtf8(utf8, text.c_str(), text.size());
  AppendString(out, utf8);

  const char* names = record->type->GetFieldNames(record);
  for (std::string_view rest(names ? names : ""); !rest.empty();) {
    size_t comma = rest.find(',');
    std::string name(rest.substr(0, comma));
    rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
    if (name.empty()) continue;
    AppendString(out, name);
    if (const char* ansi = record->type->GetAnsiField(record, name.c_str())) {
      AppendByte(out, 'A');
      AppendString(out, ansi);
    } else if (const char16_t* wide = record->type->GetWideField(record, name.c_str())) {
      AppendByte(out, 'W');
      AppendString(out, ToUtf8(wide));
    } else {
      uint64_t number = record->type->GetNumberField(record, name.c_str());
      AppendByte(out, 'N');
      out.Append(&number, 8);
    }
  }
  if (record->file) {
    out.Append("$file\0A", 7);
    AppendString(out, record->file);
  }
  if (record->function) {
    out.Append("$func\0A", 7);
    AppendString(out, record->function);
  }
  if (record->line) {
    uint64_t line = record->line;
    out.Append("$line\0N", 7);
    out.Append(&line, 8);
  }
  AppendByte(out, 0);
}

// ---- reading ----

enum class Location { kNone, kFile, kFunc, kLine };

struct FieldSpan {
  std::string_view name;
  uint8_t type = 0;
  const uint8_t* value = nullptr;  // behind the type byte
  size_t length = 0;               // of the value, without the terminating 0 of strings
  Location location = Location::kNone;
};

Location LocationOf(std::string_view name, uint8_t type) {
  if (name == "$file" && type == 'A') return Location::kFile;
  if (name == "$func" && type == 'A') return Location::kFunc;
  if (name == "$line" && type == 'N') return Location::kLine;
  return Location::kNone;
}

// Reads records from [pos, end); every extent is checked against the bytes left.
class ChainReader {
 public:
  ChainReader(const uint8_t* data, size_t size) : pos_(data + 1), end_(data + size) {}

  Error Read() {
    Error head;
    ErrorRecord* tail = nullptr;
    while (static_cast<size_t>(end_ - pos_) > 11) {
      ErrorRecord* record = ReadRecord();
      if (!record) break;
      if (tail) {
        tail->reason = record;
      } else {
        head = Error::Adopt(record);
      }
      tail = record;
    }
    return head;
  }

 private:
  const uint8_t* FindZero(const uint8_t* from) const {
    return static_cast<const uint8_t*>(std::memchr(from, 0, end_ - from));
  }

  // Parses one field at p (not at the end); false when the input is malformed.
  bool ScanField(const uint8_t*& p, FieldSpan& field) const {
    const uint8_t* nameEnd = FindZero(p);
    if (!nameEnd || end_ - nameEnd < 2) return false;
    field.name = std::string_view(reinterpret_cast<const char*>(p), nameEnd - p);
    // Names are joined with "," in the record, so a name holding one cannot come from a sound writer.
    if (field.name.find(',') != std::string_view::npos) return false;
    field.type = nameEnd[1];
    field.value = nameEnd + 2;
    field.location = LocationOf(field.name, field.type);
    const uint8_t* next;
    if (field.type == 'N') {
      if (end_ - field.value < 8) return false;
      field.length = 8;
      next = field.value + 8;
    } else if (field.type == 'A' || field.type == 'W') {
      if (field.value >= end_) return false;
      const uint8_t* zero = FindZero(field.value);
      if (!zero) return false;
      field.length = zero - field.value;
      next = zero + 1;
    } else {
      return false;
    }
    if (next >= end_) return false;
    p = next;
    return true;
  }

  // One record, or null when reading ends here (the incomplete record is discarded).
  ErrorRecord* ReadRecord() {
    uint32_t code = ReadU32(pos_);
    if (code == 0) return nullptr;
    uint64_t lineTag = ReadU64(pos_ + 4);
    const uint8_t* textStart = pos_ + kRecordHead;
    const uint8_t* textEnd = FindZero(textStart);
    if (!textEnd) return nullptr;
    std::u16string text;
    if (!Utf8ToUtf16(text, reinterpret_cast<const char*>(textStart), textEnd - textStart)) return nullptr;

    // First pass: the extent of every field and the name list.
    const uint8_t* fieldsStart = textEnd + 1;
    std::string names;
    size_t count = 0;
    const uint8_t* p = fieldsStart;
    for (;;) {
      if (p >= end_) return nullptr;
      if (*p == 0) break;
      FieldSpan field;
      if (!ScanField(p, field)) return nullptr;
      if (field.location != Location::kNone) continue;
      if (count++) names.push_back(',');
      names.append(field.name);
    }
    const uint8_t* fieldsEnd = p;

    DynamicBuffer block;
    const size_t textOffset = kFieldHeader + 4 * (count + 1);
    block.Append(nullptr, textOffset);
    block.Append(text.c_str(), 2 * (text.size() + 1));
    SetTableEntry(block, 0, block.Size());
    AppendString(block, names);

    // Second pass: the values.
    SourceLocation location;
    // Offsets in the block of location strings the interned set did not take (0: none).
    size_t ownFile = 0, ownFunction = 0;
    size_t k = 0;
    std::u16string wide;
    for (p = fieldsStart; p < fieldsEnd;) {
      FieldSpan field;
      ScanField(p, field);  // succeeded in the first pass
      switch (field.location) {
        case Location::kFile:
          location.file = InternOrKeep(field, block, ownFile);
          continue;
        case Location::kFunc:
          location.function = InternOrKeep(field, block, ownFunction);
          continue;
        case Location::kLine:
          location.line = static_cast<uint32_t>(ReadU64(field.value));
          continue;
        case Location::kNone:
          break;
      }
      if (field.type == 'W') {
        if (!Utf8ToUtf16(wide, Chars(field).data(), field.length)) return nullptr;
        if (block.Size() % 2 == 0) block.Append(nullptr, 1);  // aligns the UTF-16 data behind the type byte
        SetTableEntry(block, ++k, block.Size());
        AppendByte(block, 'W');
        block.Append(wide.c_str(), 2 * (wide.size() + 1));
      } else {
        SetTableEntry(block, ++k, block.Size());
        AppendByte(block, field.type);
        block.Append(field.value, field.type == 'N' ? 8 : field.length + 1);
      }
    }
    if (block.Size() > 0xFFFFFFFFu) return nullptr;
    pos_ = fieldsEnd + 1;

    auto size = static_cast<uint32_t>(block.Size());
    uint8_t* start = block.Release();
    if (ownFile) location.file = reinterpret_cast<const char*>(start + ownFile);
    if (ownFunction) location.function = reinterpret_cast<const char*>(start + ownFunction);
    auto* record = new (start) TextErrorRecord;
    record->header.refCount.store(1);
    record->header.code = code;
    record->header.reason = nullptr;
    record->header.type = &kFieldErrorRecordType;
    record->header.lineTag = lineTag;
    record->header.file = location.file;
    record->header.function = location.function;
    record->header.line = location.line;
    record->header.size = size;
    record->text = textOffset;
    return &record->header;
  }

  // The interned copy of a location string; when the set has no room for it, null, and the string is
  // appended to the record's block at `own` (the block may still move, so the address comes later).
  static const char* InternOrKeep(const FieldSpan& field, DynamicBuffer& block, size_t& own) {
    const std::string text(Chars(field));
    if (const char* interned = InternLocationString(text.c_str())) {
      own = 0;
      return interned;
    }
    own = block.Size();
    AppendString(block, text);
    return nullptr;
  }

  static std::string_view Chars(const FieldSpan& field) {
    return std::string_view(reinterpret_cast<const char*>(field.value), field.length);
  }

  static void SetTableEntry(DynamicBuffer& block, size_t index, size_t value) {
    auto v = static_cast<uint32_t>(value);
    std::memcpy(block.MutableData() + kFieldHeader + 4 * index, &v, 4);
  }

  const uint8_t* pos_;
  const uint8_t* end_;
};

// ---- interned location strings ----

struct CStringLess {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

struct InternedStrings {
  Mutex mutex;
  std::set<const char*, CStringLess> strings;
  size_t bytes = 0;
  ~InternedStrings() {
    for (const char* s : strings) delete[] s;
  }
};

InternedStrings& Interned() {
  static InternedStrings interned;
  return interned;
}

}  // namespace

void DynamicBuffer::Append(const void* data, size_t n) {
  if (n > SIZE_MAX - size_) throw std::bad_alloc();
  size_t needed = size_ + n;
  if (needed > capacity_) {
    size_t grown = capacity_ + capacity_ / 2;
    size_t capacity = grown > needed ? grown : needed;
    auto* block = new uint8_t[capacity];
    if (size_) std::memcpy(block, data_, size_);
    delete[] data_;
    data_ = block;
    capacity_ = capacity;
  }
  if (n) {
    if (data) {
      std::memcpy(data_ + size_, data, n);
    } else {
      std::memset(data_ + size_, 0, n);
    }
  }
  size_ = needed;
}

uint8_t* DynamicBuffer::Release() {
  uint8_t* data = data_;
  data_ = nullptr;
  size_ = capacity_ = 0;
  return data;
}

uint8_t* SerializeError(const Error& error, uint32_t* outSize) {
  DynamicBuffer out;
  AppendByte(out, kFormatMarker);
  for (const ErrorRecord* record = error.GetRecord(); record; record = record->reason) WriteRecord(out, record);
  if (outSize) *outSize = static_cast<uint32_t>(out.Size());
  return out.Release();
}

Error DeserializeError(const uint8_t* data, uint32_t size) {
  if (!data || size == 0 || data[0] != kFormatMarker || size - 1 < kRecordHead) return Error();
  return ChainReader(data, size).Read();
}

const char* InternLocationString(const char* s) {
  if (!s) return nullptr;
  InternedStrings& interned = Interned();
  ScopedLock<Mutex> lock(interned.mutex);
  auto found = interned.strings.find(s);
  if (found != interned.strings.end()) return *found;
  size_t length = std::strlen(s);
  if (length > kMaxInternedLocationLength || interned.strings.size() >= kMaxInternedLocations ||
      interned.bytes + length + 1 > kMaxInternedLocationBytes)
    return nullptr;
  auto* copy = new char[length + 1];
  std::memcpy(copy, s, length + 1);
  try {
    interned.strings.insert(copy);
    interned.bytes += length + 1;
  } catch (...) {
    delete[] copy;
    throw;
  }
  return copy;
}

}  // namespace Common
