/*
 * Implements an error value that owns one reference to a shared, counted record, where null means
 * no error. A record is one heap block: a fixed header, for text records followed by their text
 * and extra data. The function table in its type frees, clones and describes it. Constructors
 * build records through NewBlock and take a static fallback when memory runs out. Records link to
 * their cause through reason, and SetErrorReason changes that link in place only while nobody else
 * holds the record, otherwise on a clone.
 */
#include "core/common/error.h"

#include <cstring>
#include <new>

#include "core/common/catalogue.h"
#include "core/common/module_name.h"

namespace Common {

// Records cross to peer libraries by layout, so the header must stay exactly this.
static_assert(offsetof(ErrorRecord, code) == 8 && offsetof(ErrorRecord, reason) == 16 &&
              offsetof(ErrorRecord, type) == 24 && offsetof(ErrorRecord, lineTag) == 32 &&
              offsetof(ErrorRecord, file) == 40 && offsetof(ErrorRecord, function) == 48 &&
              offsetof(ErrorRecord, line) == 56 && offsetof(ErrorRecord, size) == 60 &&
              sizeof(ErrorRecord) == 64 && offsetof(TextErrorRecord, text) == 64 && sizeof(TextErrorRecord) == 72);
static_assert(sizeof(Error) == 16);

namespace {

constexpr uint32_t kPlainHeaderSize = sizeof(ErrorRecord);
constexpr uint32_t kTextHeaderSize = sizeof(TextErrorRecord);
constexpr size_t kMaxRecordSize = 0xFFFFFFF0u;  // `size` is 32 bits

// The alignment must be a power of two; AlignUp(75, 8) is 82 with the low three bits cleared, 80.
constexpr size_t AlignUp(size_t n, size_t a) { return (n + a - 1) & ~(a - 1); }

// Allocates a zeroed block with the header filled in; null when memory is exhausted or it would not fit
// the 32-bit size.
ErrorRecord* NewBlock(size_t size, const ErrorRecordType& type, uint32_t code, const SourceLocation& location) {
  if (size > kMaxRecordSize) return nullptr;
  uint8_t* block = new (std::nothrow) uint8_t[size];
  if (!block) return nullptr;
  // Clears the whole block before the header is built, so extra and trailing areas reach the
  // caller as zeros.
  std::memset(block, 0, size);
  auto* record = new (block) ErrorRecord;
  record->refCount.store(1);
  record->code = code;
  record->reason = nullptr;
  record->type = &type;
  record->lineTag = location.lineTag;
  record->file = location.file;
  record->function = location.function;
  record->line = location.line;
  record->size = static_cast<uint32_t>(size);
  return record;
}

// Takes a reference for the caller, to match the release its Error will do. The record's own
// starting count of 1 is never given up, so balanced use cannot bring it to zero.
ErrorRecord* FallbackReference() {
  ErrorRecord* fallback = GetFallbackErrorRecord();
  RetainErrorRecord(fallback);
  return fallback;
}

// A text is referenced only when it lies in the current catalogue; texts of earlier catalogues are copied.
bool IsCatalogueText(const void* text) { return GetCurrentCatalogue().Contains(text); }

// Lays out header, extra bytes, copied text and trailing bytes in one block. With a UTF-16 text of
// 4 characters, 8 extra and 16 trailing bytes, the text starts at 72 + 8 = 80, takes 10 bytes with
// its NUL and ends at 90; the trailing part starts at 96 and the size is 112. On failure the
// result is null and parts stays untouched.
template <typename Char>
ErrorRecord* NewTextRecord(const ErrorRecordType& type, uint32_t code, const Char* text,
                           const SourceLocation& location, size_t headerExtra, size_t trailing,
                           AllocatedErrorRecord* parts) {
  const size_t extraStart = kTextHeaderSize;
  size_t textStart = AlignUp(extraStart + headerExtra, alignof(Char));
  size_t textBytes = 0;
  bool copy = text && !IsCatalogueText(text);
  if (copy) textBytes = (std::char_traits<Char>::length(text) + 1) * sizeof(Char);
  size_t trailingStart = trailing ? AlignUp(textStart + textBytes, 8) : textStart + textBytes;
  ErrorRecord* record = NewBlock(trailingStart + trailing, type, code, location);
  if (!record) return nullptr;
  auto* textRecord = reinterpret_cast<TextErrorRecord*>(record);
  auto* block = reinterpret_cast<uint8_t*>(record);
  if (copy) {
    std::memcpy(block + textStart, text, textBytes);
    // Stored as an offset from the start of the block, not as a pointer, so the field stays right
    // in a byte-for-byte clone.
    textRecord->text = textStart;
  } else {
    // A catalogue text is stored by its address; a null text becomes 0, which resolves to null
    // again.
    textRecord->text = reinterpret_cast<uintptr_t>(text);
  }
  if (parts) {
    parts->record = textRecord;
    parts->headerExtra = block + extraStart;
    parts->trailing = block + trailingStart;
    parts->trailingOffset = static_cast<uint32_t>(trailingStart);
  }
  return record;
}

void GetAnsiText(std::u16string& out, const ErrorRecord* record) {
  out.clear();
  auto* text = static_cast<const unsigned char*>(
      ResolveErrorRecordValue(record, reinterpret_cast<const TextErrorRecord*>(record)->text));
  if (!text) return;
  // Bytes are widened one by one: these texts are treated as Latin-1, never decoded as UTF-8.
  for (; *text; ++text) out.push_back(static_cast<char16_t>(*text));
}

void GetEmptyText(std::u16string& out, const ErrorRecord*) { out.clear(); }

// In these records size holds an errno value, not a byte count, so CloneErrorRecordBlock, which
// copies size bytes, cannot be used. The block is always a plain header, and the errno value is
// carried over in size.
ErrorRecord* ClonePosixRecord(const ErrorRecord* record) {
  uint8_t* block = new (std::nothrow) uint8_t[kPlainHeaderSize];
  if (!block) return nullptr;
  auto* clone = new (block) ErrorRecord;
  clone->refCount.store(1);
  clone->code = record->code;
  clone->reason = nullptr;
  clone->type = record->type;
  clone->lineTag = record->lineTag;
  clone->file = record->file;
  clone->function = record->function;
  clone->line = record->line;
  clone->size = record->size;
  return clone;
}

void GetPosixText(std::u16string& out, const ErrorRecord* record) {
  out.clear();
  // strerror_r may return a static text and leave this buffer alone, so only its result is read.
  char buffer[256];
  // The GNU strerror_r: thread-safe and gives the same text as strerror.
  const char* text = strerror_r(static_cast<int>(record->size), buffer, sizeof buffer);
  if (!text) return;
  for (auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) out.push_back(static_cast<char16_t>(*p));
}

uint64_t GetPosixNumberField(const ErrorRecord* record, const char* name) {
  // The field gives the errno value; the code in the header is kPosixErrorCode for each record
  // AddPosixError makes.
  if (name && std::strcmp(name, "code") == 0) return record->size;
  return GetDefaultErrorNumberField(record, name);
}

const char* GetPosixFieldNames(const ErrorRecord*) { return "code,$module"; }

// The fallback record must be usable before any constructor runs and is never freed.
ErrorRecord g_fallbackRecord{{1}, kFallbackErrorCode, nullptr, &kPlainErrorRecordType, 0, nullptr, nullptr, 0,
                             kPlainHeaderSize};

// The plain and text record types differ only in how they give their text. Built at compile time: the
// fallback record points at the plain one before any constructor runs.
constexpr ErrorRecordType TextRecordType(void (*getText)(std::u16string& out, const ErrorRecord* record)) {
  return {FreeErrorRecordBlock,     CloneErrorRecordBlock,    getText,     GetDefaultErrorNumberField,
          GetDefaultErrorAnsiField, GetDefaultErrorWideField, GetModuleFieldNames};
}

constexpr SourceLocation kAddPosixErrorLocation{0x6A1D0C3E5B7F2941ull, "core/common/error", "AddPosixError", 346};

}  // namespace

constinit const ErrorRecordType kPlainErrorRecordType = TextRecordType(GetEmptyText);
constinit const ErrorRecordType kAnsiTextErrorRecordType = TextRecordType(GetAnsiText);
constinit const ErrorRecordType kUtf16TextErrorRecordType = TextRecordType(GetUtf16ErrorRecordText);
// Freeing does not look at size, so the common function serves here too; cloning, text and the
// "code" field need their own because of the errno value kept there.
const ErrorRecordType kPosixErrorRecordType = {
    FreeErrorRecordBlock,       ClonePosixRecord,           GetPosixText,        GetPosixNumberField,
    GetDefaultErrorAnsiField,   GetDefaultErrorWideField,   GetPosixFieldNames,
};

// ---- record-type operations ----

void FreeErrorRecordBlock(ErrorRecord* record) {
  // The header was built by placement new inside a byte array, so it is destroyed by hand and the
  // memory is released as the array it was allocated as.
  record->~ErrorRecord();
  delete[] reinterpret_cast<uint8_t*>(record);
}

ErrorRecord* CloneErrorRecordBlock(const ErrorRecord* record) {
  uint8_t* block = new (std::nothrow) uint8_t[record->size];
  if (!block) return nullptr;
  // The count is skipped: other owners may be changing it right now.
  constexpr size_t kCountSize = sizeof(record->refCount);
  std::memcpy(block + kCountSize, reinterpret_cast<const uint8_t*>(record) + kCountSize, record->size - kCountSize);
  auto* clone = reinterpret_cast<ErrorRecord*>(block);
  // The count was left out of the copy, so a new one is built in place, holding the single
  // reference of the caller.
  new (&clone->refCount) std::atomic<uint64_t>(1);
  // The copied link carries no reference of its own; if it stayed, clone and original would both
  // release the same reason.
  clone->reason = nullptr;
  return clone;
}

void GetUtf16ErrorRecordText(std::u16string& out, const ErrorRecord* record) {
  auto* text = static_cast<const char16_t*>(
      ResolveErrorRecordValue(record, reinterpret_cast<const TextErrorRecord*>(record)->text));
  if (text) {
    out.assign(text);
  } else {
    out.clear();
  }
}

const char* GetModuleFieldNames(const ErrorRecord*) { return "$module"; }

uint64_t GetDefaultErrorNumberField(const ErrorRecord*, const char*) { return 0; }

const char* GetDefaultErrorAnsiField(const ErrorRecord*, const char* name) {
  if (name && std::strcmp(name, "$module") == 0) return kModuleBuildName;
  return nullptr;
}

const char16_t* GetDefaultErrorWideField(const ErrorRecord*, const char*) { return nullptr; }

// Tells offsets from addresses by the record's size: in a record of 112 bytes, 80 means the byte
// 80 after its start, a value of 112 or more is taken as an address, and 0 means no value.
const void* ResolveErrorRecordValue(const ErrorRecord* record, uint64_t value) noexcept {
  if (value == 0) return nullptr;
  if (value < record->size) return reinterpret_cast<const uint8_t*>(record) + value;
  return reinterpret_cast<const void*>(static_cast<uintptr_t>(value));
}

AllocatedErrorRecord AllocateTextErrorRecord(const ErrorRecordType& type, uint32_t code, const char16_t* text,
                                             const SourceLocation& location, size_t headerExtraBytes,
                                             size_t trailingBytes) noexcept {
  AllocatedErrorRecord parts;
  // Bounding both parts first keeps the sums in NewTextRecord from wrapping around; NewBlock then
  // checks the total.
  if (headerExtraBytes > kMaxRecordSize || trailingBytes > kMaxRecordSize) return parts;
  // The result is not needed, since parts receives the record. Rounding up makes 5 extra bytes
  // take 8, so the text then starts at 80.
  NewTextRecord(type, code, text, location, AlignUp(headerExtraBytes, 8), trailingBytes, &parts);
  return parts;
}

// ---- release ----

void ReleaseErrorRecord(ErrorRecord* record) noexcept {
  // Walks the chain of reasons in a loop instead of recursing, so a long chain needs no deep
  // stack. It stops at the first record that someone else still holds, because that record keeps
  // the rest alive.
  while (record) {
    if (record->refCount.fetch_sub(1) != 1) return;
    // Read before Free destroys the record. The reference the record held on its reason is the one
    // the next round gives up.
    ErrorRecord* reason = record->reason;
    record->type->Free(record);
    record = reason;
  }
}

ErrorRecord* GetFallbackErrorRecord() noexcept { return &g_fallbackRecord; }

namespace {
constinit Error g_noError;
}  // namespace

const Error& GetNoError() noexcept { return g_noError; }

// ---- the value ----

Error::Error(uint32_t code, SourceLocation location) noexcept : record_(nullptr) {
  // Code 0 means success, so no record is made; the constructors with a text then ignore the text
  // as well.
  if (code == 0) return;
  record_ = NewBlock(kPlainHeaderSize, kPlainErrorRecordType, code, location);
  // Without memory the value still counts as an error, but carries the fallback's code instead of
  // the one asked for.
  if (!record_) record_ = FallbackReference();
}

Error::Error(uint32_t code, const char* text, SourceLocation location) noexcept : record_(nullptr) {
  if (code == 0) return;
  record_ = NewTextRecord(kAnsiTextErrorRecordType, code, text, location, 0, 0, nullptr);
  if (!record_) record_ = FallbackReference();
}

Error::Error(uint32_t code, const char16_t* text, SourceLocation location) noexcept : record_(nullptr) {
  if (code == 0) return;
  record_ = NewTextRecord(kUtf16TextErrorRecordType, code, text, location, 0, 0, nullptr);
  if (!record_) record_ = FallbackReference();
}

Error::Error(const Error& other) noexcept : record_(other.record_) {
  if (record_) RetainErrorRecord(record_);
}

Error& Error::operator=(const Error& other) noexcept {
  ErrorRecord* incoming = other.record_;
  // Retaining before releasing matters when both sides share a record, or when the new one is a
  // reason held only by the old: the release below could otherwise free it.
  if (incoming) RetainErrorRecord(incoming);
  ErrorRecord* old = record_;
  record_ = incoming;
  ReleaseErrorRecord(old);
  return *this;
}

Error& Error::operator=(Error&& other) noexcept {
  // Moving a value onto itself would clear its own pointer below and lose the error.
  if (this != &other) {
    ErrorRecord* old = record_;
    record_ = other.record_;
    other.record_ = nullptr;
    ReleaseErrorRecord(old);
  }
  return *this;
}

Error::~Error() { ReleaseErrorRecord(record_); }

// Takes over the caller's reference without adding one; null gives a value without error.
Error Error::Adopt(ErrorRecord* record) noexcept {
  Error error;
  error.record_ = record;
  return error;
}

// For the result of an allocation: null means that memory ran out and becomes the fallback, where
// Adopt would turn it into no error.
Error Error::AdoptNew(ErrorRecord* record) noexcept { return Adopt(record ? record : FallbackReference()); }

// The reference passes to the caller, who must adopt or release it; this value is left without
// error.
ErrorRecord* Error::Detach() noexcept {
  ErrorRecord* record = record_;
  record_ = nullptr;
  return record;
}

std::u16string Error::GetText() const {
  std::u16string text;
  GetText(text);
  return text;
}

void Error::GetText(std::u16string& out) const {
  if (record_) {
    record_->type->GetText(out, record_);
  } else {
    out.clear();
  }
}

Error Error::GetReason() const noexcept {
  if (!record_ || !record_->reason) return Error();
  // The returned value gets a reference of its own, so it outlives this error.
  RetainErrorRecord(record_->reason);
  return Adopt(record_->reason);
}

uint64_t Error::GetNumberField(const char* name) const noexcept {
  return record_ ? record_->type->GetNumberField(record_, name) : 0;
}
const char* Error::GetAnsiField(const char* name) const noexcept {
  return record_ ? record_->type->GetAnsiField(record_, name) : nullptr;
}
const char16_t* Error::GetWideField(const char* name) const noexcept {
  return record_ ? record_->type->GetWideField(record_, name) : nullptr;
}
const char* Error::GetFieldNames() const noexcept {
  return record_ ? record_->type->GetFieldNames(record_) : nullptr;
}

// ---- AddPosixError ----

void AddPosixError(Error& error, uint32_t errnoValue) noexcept {
  ErrorRecord* posix = NewBlock(kPlainHeaderSize, kPosixErrorRecordType, kPosixErrorCode, kAddPosixErrorLocation);
  if (posix) {
    // Replaces the byte size that NewBlock stored; the functions of the POSIX type read the errno
    // value from here.
    posix->size = errnoValue;
  } else {
    posix = FallbackReference();
  }

  // If error is empty, the POSIX record becomes the error itself instead of a reason.
  SetErrorReason(error, Error::Adopt(posix));
}

// Consumes the reference in reason on each path. An empty reason leaves error as it was, and an
// empty error becomes the reason.
void SetErrorReason(Error& error, Error reason) noexcept {
  ErrorRecord* cause = reason.Detach();
  if (!cause) return;
  ErrorRecord* head = error.Detach();
  if (!head) {
    error = Error::Adopt(cause);
    return;
  }
  // A fallback taken through FallbackReference counts at least 2, because of its standing
  // reference, so the static record is not changed here but cloned below.
  if (head->refCount.load() == 1) {
    // Ours alone: the reason link may be replaced in place.
    ReleaseErrorRecord(head->reason);
    head->reason = cause;
    error = Error::Adopt(head);
    return;
  }
  // Other holders must keep the cause they saw. If two values share A with reason B and one is
  // given C, that one gets a clone of A with reason C, while the other still sees A and B.
  ErrorRecord* clone = head->type->Clone(head);
  if (!clone) {
    // Without memory for the clone the new cause is dropped, and error keeps its record with the
    // old reason.
    ReleaseErrorRecord(cause);
    error = Error::Adopt(head);
    return;
  }
  clone->reason = cause;
  // Gives up only this value's reference, and only after the clone has been made from the record.
  ReleaseErrorRecord(head);
  error = Error::Adopt(clone);
}

}  // namespace Common
