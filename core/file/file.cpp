// Default bodies of the file interfaces.
#include "core/common/messages.h"
#include "core/include/file/file.h"

namespace {
constexpr const char kFileObjectSource[] = "core/common/file_object";
constexpr const char kFileSource[] = "core/include/file/file";
}  // namespace

Common::Error MakeFileError(uint32_t code, Common::MessageRef message, const Common::SourceLocation& location) {
  return Common::Error(code, Common::GetMessageText(message), location);
}

Common::Error ChainFileError(Common::Error error, Common::Error reason) {
  Common::ErrorRecord* head = error.Detach();
  // Only a head of our own gets a reason: the shared fallback record (memory exhausted) stays as it is.
  if (!head || reason.IsEmpty() || head == Common::GetFallbackErrorRecord() || head->refCount.load() != 1) {
    return Common::Error::Adopt(head);
  }
  Common::ReleaseErrorRecord(head->reason);
  head->reason = reason.Detach();
  return Common::Error::Adopt(head);
}

Common::Error AppendFileError(Common::Error error, Common::Error further) {
  Common::ErrorRecord* head = error.Detach();
  if (!head || further.IsEmpty()) return Common::Error::Adopt(head);
  // Only records of our own change: the walk stops at a shared one (the fallback record among them).
  const auto owned = [](const Common::ErrorRecord* record) {
    return record->refCount.load() == 1 && record != Common::GetFallbackErrorRecord();
  };
  Common::ErrorRecord* last = head;
  while (owned(last) && last->reason) last = last->reason;
  if (owned(last)) last->reason = further.Detach();
  return Common::Error::Adopt(head);
}

void StoreNotSupported(file_object& object, const char* file, const char* function, uint32_t line) {
  object.SetError(kFileErrorNotSupported, Common::Msg::FILE_NOT_SUPPORTED, FileSite(file, function, line));
}

file_object::~file_object() = default;

void file_object::IOCTL(void* request) {
  if (HasError()) return;
  StoreNotSupported(*this, kFileObjectSource, "IOCTL", 28);
}

Common::Error file_object::TakeError() {
  Common::Error taken = std::move(error_);
  error_ = Common::GetNoError();
  return taken;
}

void file_object::ClearError() { error_ = Common::GetNoError(); }

void file_object::SetError(uint32_t code, Common::MessageRef message, const Common::SourceLocation& location) {
  error_ = MakeFileError(code, message, location);
}

i_file::~i_file() = default;

void i_file::Read(void* buffer, uint64_t size) {
  uint64_t transferred = 0;
  Read(buffer, size, &transferred);
  if (transferred < size && !HasError()) {
    SetError(kFileErrorEndOfFile, Common::Msg::FILE_END_OF_FILE, FileSite(kFileSource, "Read", 27));
  }
}

void o_file::Flush() {}
o_file::~o_file() = default;

sized_file::~sized_file() = default;

void raccess_file::Rewind() { Seek(0); }

uint64_t raccess_file::GetSize() {
  const int64_t position = SeekRelative(0);
  const int64_t size = SeekEnd(0);
  Seek(position);
  return static_cast<uint64_t>(size);
}

raccess_file::~raccess_file() = default;

void raccess_file::Unlock(uint64_t offset, uint64_t length) { StoreNotSupported(*this, kFileSource, "Unlock", 79); }

si_file::~si_file() = default;

ri_file::~ri_file() = default;

void ri_file::LockShared(uint64_t offset, uint64_t length, bool wait) {
  StoreNotSupported(*this, kFileSource, "LockShared", 94);
}

ro_file::~ro_file() = default;

void ro_file::LockExclusive(uint64_t offset, uint64_t length, bool wait) {
  StoreNotSupported(*this, kFileSource, "LockExclusive", 105);
}

rio_file::~rio_file() = default;
