#pragma once
// Common::Error: the one error value of the library. An error is a pointer to a chain of reference-counted,
// immutable records; the head describes the failure as the caller sees it, each further record (its
// reason) the cause of the one before. A null chain is the empty error: code 0, success.
//
// Record block layout (one allocation, `new uint8_t[]`): an ErrorRecord header, for text-bearing types a
// 64-bit text field right behind it (TextErrorRecord), then whatever the record type appends. A stored
// value (the text field, or a derived type's extra field) below the record's size is an offset within the
// block; any other value is the address of data outside it (a catalogue text).
//
// Building a record type of your own that extends the UTF-16 text record (file paths, Por errors):
//   - reuse FreeErrorRecordBlock, CloneErrorRecordBlock and GetUtf16ErrorRecordText in your
//     ErrorRecordType, and answer names you do not know with the GetDefaultError*Field getters;
//   - allocate the block with AllocateTextErrorRecord, which lays out header, your header extra bytes, the
//     text (referenced when it is a current catalogue text, else copied) and your trailing bytes;
//   - hand the block to Error::AdoptNew, which turns a null block (memory exhausted) into the fallback
//     record; plain Adopt would turn it into the empty error, i.e. success.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace Common {

// Where an error was raised. The strings are stored by pointer, so they must outlive every record:
// string literals at raising sites, interned copies for records read from a peer.
struct SourceLocation {
  uint64_t lineTag = 0;          // a constant chosen per raising site
  const char* file = nullptr;    // source path of the raising site, e.g. "core/common/error"
  const char* function = nullptr;
  uint32_t line = 0;
};

struct ErrorRecordType;

// The fixed header every record starts with.
struct ErrorRecord {
  std::atomic<uint64_t> refCount;
  uint32_t code;                 // never 0
  ErrorRecord* reason;           // owns one reference, or null
  const ErrorRecordType* type;
  uint64_t lineTag;
  const char* file;
  const char* function;
  uint32_t line;
  uint32_t size;                 // whole block in bytes; the POSIX type keeps errno here instead
};

// Header of the text-bearing record types.
struct TextErrorRecord {
  ErrorRecord header;
  uint64_t text;                 // 0: no text; < header.size: offset in the block; else an address
};

// The seven operations of a kind of record, in this order.
struct ErrorRecordType {
  void (*Free)(ErrorRecord* record);
  ErrorRecord* (*Clone)(const ErrorRecord* record);  // refCount 1, no reason; null when out of memory
  void (*GetText)(std::u16string& out, const ErrorRecord* record);
  uint64_t (*GetNumberField)(const ErrorRecord* record, const char* name);
  const char* (*GetAnsiField)(const ErrorRecord* record, const char* name);
  const char16_t* (*GetWideField)(const ErrorRecord* record, const char* name);
  const char* (*GetFieldNames)(const ErrorRecord* record);
};

// Codes of facility 0 that mark records of this file.
inline constexpr uint32_t kPosixErrorCode = 0xFFF1;
inline constexpr uint32_t kFallbackErrorCode = 0xFFF2;

class Error;  // at the end of this file

// Makes a POSIX record (code 0xFFF1, the errno value) the reason of the error's head record; see error.cpp.
void AddPosixError(Error& error, uint32_t errnoValue) noexcept;
// Makes `reason` the reason of the error's head record in the same way (a head held by `error` alone is
// changed in place, a shared one is cloned first). An empty error becomes `reason`; an empty reason
// changes nothing.
void SetErrorReason(Error& error, Error reason) noexcept;

// Drops one reference of a chain, freeing every record whose count reaches zero (a loop, no recursion).
void ReleaseErrorRecord(ErrorRecord* record) noexcept;
// Takes one more reference of a record (not null).
inline void RetainErrorRecord(ErrorRecord* record) noexcept { record->refCount.fetch_add(1); }

// The static record (code 0xFFF2, plain) used when a block cannot be allocated; never freed.
ErrorRecord* GetFallbackErrorRecord() noexcept;

// The process-wide empty error.
const Error& GetNoError() noexcept;

// Default field getters: every record names the module that raised it as "$module".
uint64_t GetDefaultErrorNumberField(const ErrorRecord* record, const char* name);
const char* GetDefaultErrorAnsiField(const ErrorRecord* record, const char* name);
const char16_t* GetDefaultErrorWideField(const ErrorRecord* record, const char* name);

// Operations of the UTF-16 text record, for types that extend it.
void FreeErrorRecordBlock(ErrorRecord* record);
ErrorRecord* CloneErrorRecordBlock(const ErrorRecord* record);  // copies `size` bytes
void GetUtf16ErrorRecordText(std::u16string& out, const ErrorRecord* record);
const char* GetModuleFieldNames(const ErrorRecord* record);     // "$module"

// The record types of this file.
extern const ErrorRecordType kPlainErrorRecordType;
extern const ErrorRecordType kAnsiTextErrorRecordType;
extern const ErrorRecordType kUtf16TextErrorRecordType;
extern const ErrorRecordType kPosixErrorRecordType;

// Resolves a stored value by the text-field rule: 0 gives null, a value below the record's size the
// address of that offset in the block, anything else the value as an address.
const void* ResolveErrorRecordValue(const ErrorRecord* record, uint64_t value) noexcept;

// A block laid out as: TextErrorRecord header, `headerExtraBytes` (8-byte aligned, zeroed), the text
// (UTF-16 with NUL, 2-byte aligned; omitted when the text is null or lies in the current catalogue),
// `trailingBytes` (8-byte aligned, zeroed). Reference count 1, no reason; `size` covers all of it.
struct AllocatedErrorRecord {
  TextErrorRecord* record = nullptr;  // null when memory is exhausted
  uint8_t* headerExtra = nullptr;     // directly behind the text field
  uint8_t* trailing = nullptr;        // behind the copied text (or behind headerExtra)
  uint32_t trailingOffset = 0;        // offset of `trailing` within the block
};
AllocatedErrorRecord AllocateTextErrorRecord(const ErrorRecordType& type, uint32_t code, const char16_t* text,
                                             const SourceLocation& location, size_t headerExtraBytes = 0,
                                             size_t trailingBytes = 0) noexcept;

// The class comes last, for clang. Its form is the declared ABI a host compiles against: a virtual function
// and a non-virtual destructor, which must stay so. An error is destroyed as what it is, never through a
// pointer to a base (ModuleError, which derives from it, adds no state); yet clang warns wherever the
// destructor of such a class is called unqualified, as std::vector<Common::Error> does for its elements,
// unless the class is declared in a system header. For clang the rest of this file, the class alone, is one.
#if defined(__clang__)
#pragma clang system_header
#endif
// The class itself (its virtual table and type information) belongs to the error class library, which
// defines the key function DummyVirtualMethod; hence default visibility. The library's version script
// keeps our own member definitions out of its exports.
class __attribute__((visibility("default"))) Error {
 public:
  constexpr Error() noexcept : record_(nullptr) {}
  // Code 0 gives the empty error and allocates nothing. Memory exhaustion gives the fallback record.
  Error(uint32_t code, SourceLocation location) noexcept;
  Error(uint32_t code, const char* text, SourceLocation location) noexcept;      // 8-bit text record
  Error(uint32_t code, const char16_t* text, SourceLocation location) noexcept;  // UTF-16 text record
  Error(const Error& other) noexcept;
  Error(Error&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }
  Error& operator=(const Error& other) noexcept;
  Error& operator=(Error&& other) noexcept;
  ~Error();

  // Exists only so that the class carries type information for exception handling.
  virtual void DummyVirtualMethod();

  // Takes over one reference of `record` (null gives the empty error).
  static Error Adopt(ErrorRecord* record) noexcept;
  // Takes over a record just built; null (its block could not be allocated) gives the fallback record.
  static Error AdoptNew(ErrorRecord* record) noexcept;
  // Hands the chain's reference to the caller and leaves this error empty.
  ErrorRecord* Detach() noexcept;

  uint32_t GetCode() const noexcept { return record_ ? record_->code : 0; }
  bool IsEmpty() const noexcept { return record_ == nullptr; }
  explicit operator bool() const noexcept { return record_ != nullptr; }
  std::u16string GetText() const;
  void GetText(std::u16string& out) const;
  // The head record; walk the chain through ErrorRecord::reason.
  const ErrorRecord* GetRecord() const noexcept { return record_; }
  // The chain behind the head (shares it), empty when there is none.
  Error GetReason() const noexcept;

  // The head record's named fields (0 / null when empty or absent).
  uint64_t GetNumberField(const char* name) const noexcept;
  const char* GetAnsiField(const char* name) const noexcept;
  const char16_t* GetWideField(const char* name) const noexcept;
  const char* GetFieldNames() const noexcept;

 private:
  ErrorRecord* record_;
};

}  // namespace Common
