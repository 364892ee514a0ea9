// The backup stream: CommonBackupFile writes the chunks every platform writes; the restore chunk processor
// rebuilds an entry from them.
#include "core/file/backup.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/common/assert.h"
#include "core/common/guid.h"
#include "core/common/messages.h"

namespace {

constexpr const char kSource[] = "core/file/backup";
// WriteExactly gives this as the source of its error, not this file's own name.
constexpr const char kFileHeaderSource[] = "core/include/file/file";
#define BACKUP_SITE(function, line) FileSite(kSource, function, line)

namespace Msg = Common::Msg;

// The stream is little-endian whatever the host is: 0x1234 is stored as 34 12 00 00.
void PutUint32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
void PutUint64(uint8_t* out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t GetUint32(const uint8_t* in) {
  uint32_t value = 0;
  // Starts from the highest byte, so that each shift makes room for the next lower one.
  for (int i = 3; i >= 0; --i) value = value << 8 | in[i];
  return value;
}
uint64_t GetUint64(const uint8_t* in) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | in[i];
  return value;
}

// ---- the backup error record: the UTF-16 text record with the wide fields "path" and "name" behind the
// text field, each copied behind the header (neither is ever a catalogue text).

const uint64_t* BackupValues(const Common::ErrorRecord* record) {
  // The two values lie straight behind the fixed text record, in the space MakeBackupError
  // requests as 2 * sizeof(uint64_t). Index 0 is the path, index 1 the name.
  return reinterpret_cast<const uint64_t*>(reinterpret_cast<const Common::TextErrorRecord*>(record) + 1);
}

const char16_t* BackupWideField(const Common::ErrorRecord* record, const char* name) {
  const int index = std::strcmp(name, "path") == 0 ? 0 : std::strcmp(name, "name") == 0 ? 1 : -1;
  // Names other than the two stored here, "$module" among them, go to the default lookup.
  if (index < 0) return Common::GetDefaultErrorWideField(record, name);
  return static_cast<const char16_t*>(Common::ResolveErrorRecordValue(record, BackupValues(record)[index]));
}

const char* BackupFieldNames(const Common::ErrorRecord*) { return "path,name,$module"; }

// The table ties the record to its functions; only the wide-field lookup and the list of names are
// specific to backup errors, so a new field needs a change in both.
const Common::ErrorRecordType kBackupErrorRecordType = {
    Common::FreeErrorRecordBlock,       Common::CloneErrorRecordBlock,      Common::GetUtf16ErrorRecordText,
    Common::GetDefaultErrorNumberField, Common::GetDefaultErrorAnsiField,   BackupWideField,
    BackupFieldNames};

size_t Length16(const char16_t* text) {
  size_t length = 0;
  // A null text counts as empty.
  if (text) {
    while (text[length]) ++length;
  }
  return length;
}

// Builds one block with both texts copied in, so the error does not depend on the caller's
// strings. For the path "/a" and the name "b" the trailing part is 6 + 4 = 10 bytes, and the
// second value is 6 higher than the first.
Common::Error MakeBackupError(const char16_t* path, const char16_t* name, Common::Error reason) {
  const char16_t* texts[2] = {path, name};
  size_t trailing = 0;
  for (const char16_t* text : texts) {
    if (text) trailing += (Length16(text) + 1) * sizeof(char16_t);
  }
  const Common::AllocatedErrorRecord block =
      Common::AllocateTextErrorRecord(kBackupErrorRecordType, kFileErrorBackup, Common::GetMessageText(Msg::FILE_BACKUP_ERROR),
                                      BACKUP_SITE("CommonBackupFile", 103), 2 * sizeof(uint64_t), trailing);
  if (!block.record) return Common::Error::AdoptNew(nullptr);  // the fallback record, never success
  uint64_t* values = reinterpret_cast<uint64_t*>(block.headerExtra);
  uint64_t offset = block.trailingOffset;
  uint8_t* out = block.trailing;
  for (int i = 0; i < 2; ++i) {
    // A null text took no room in the sum above, so it must not move the offset either.
    if (!texts[i]) continue;
    const size_t bytes = (Length16(texts[i]) + 1) * sizeof(char16_t);
    std::memcpy(out, texts[i], bytes);
    // An offset is stored rather than a pointer; BackupWideField resolves it against the record it
    // is given.
    values[i] = offset;
    out += bytes;
    offset += bytes;
  }
  Common::Error error = Common::Error::Adopt(&block.record->header);
  // The failure that stopped the backup stays available as the reason behind this error.
  Common::SetErrorReason(error, std::move(reason));
  return error;
}

// Without a callback nothing can be canceled.
bool IsCanceled(BackupCallback* callback) { return callback && callback->IsCanceled(); }

Common::Error Canceled(const char* function, uint32_t line) {
  return MakeFileError(kFileErrorCanceled, Msg::FILE_CANCELED, BACKUP_SITE(function, line));
}

Common::Error Corrupted(const char* function, uint32_t line) {
  return MakeFileError(kFileErrorCorrupted, Msg::FILE_CORRUPTED, BACKUP_SITE(function, line));
}

}  // namespace

// Makes a short write an error: if the file took fewer bytes but reported nothing, the disk is
// taken to be full. An error the file has already set is kept.
void WriteExactly(o_file& file, const void* buffer, uint64_t size) {
  uint64_t transferred = 0;
  file.Write(buffer, size, &transferred);
  if (transferred < size && !file.HasError()) {
    file.SetError(kFileErrorDiskFull, Msg::FILE_DISK_FULL, FileSite(kFileHeaderSource, "Write", 41));
  }
}

// ---- backup

Common::Error WriteSmallChunk(BackupChunkSink& sink, int32_t kind, const void* content, uint64_t size) {
  // The writer belongs to this function from here on, so each later exit has to delete it. When
  // none is created, the reason is held by the sink.
  BackupChunkWriter* writer = sink.CreateChunk(kind);
  if (!writer) return sink.TakeError();
  std::unique_ptr<raw_data> buffer = writer->Allocate(size);
  if (!buffer) {
    delete writer;
    return MakeFileError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, BACKUP_SITE("WriteChunk", 0));
  }
  std::memcpy(buffer->Content(), content, size);
  // Tells the writer how much of the buffer is filled.
  buffer->size = size;
  writer->Write(buffer);
  // The buffer came from the writer, so it is released before the writer is deleted.
  buffer.reset();
  // The error has to be taken out while the writer still exists.
  Common::Error error = writer->HasError() ? writer->TakeError() : Common::Error();
  delete writer;
  return error;
}

// Copies the data piece by piece into a chunk that the caller created and will delete.
// Cancellation is checked both before the read and before the write, so a request made during a
// slow read stops the piece from being written.
Common::Error BackupPlainStream(ri_file& data, BackupChunkWriter& chunk, BackupContext& context) {
  uint64_t total = 0;
  for (;;) {
    if (IsCanceled(context.callback)) return Canceled("BackupPlainStream", 242);
    std::unique_ptr<raw_data> buffer = chunk.Allocate(kBackupPieceSize);
    if (!buffer) return MakeFileError(kFileErrorNoMemory, Msg::FILE_NO_MEMORY, BACKUP_SITE("BackupPlainStream", 246));
    uint64_t got = 0;
    data.Read(buffer->Content(), kBackupPieceSize, &got);
    if (data.HasError()) return data.TakeError();
    // Reading nothing without an error is the end of the data. An empty file therefore leaves a
    // data chunk without content.
    if (got == 0) return Common::Error();
    // The last piece is usually shorter than the buffer.
    buffer->size = got;
    if (IsCanceled(context.callback)) return Canceled("BackupPlainStream", 258);
    chunk.Write(buffer);
    buffer.reset();
    if (chunk.HasError()) return chunk.TakeError();
    if (context.callback) {
      // Progress is the running total of bytes written so far, not the size of this piece.
      total += got;
      context.callback->ReportProgress(total);
    }
  }
}

// Writes the chunks in a fixed order: attributes, data, times, Unix record. The restore side
// creates the item at the first chunk that tells its kind, so a directory is already known from
// its attributes. A null data pointer means that the entry has no data to store; a null entry or
// sink is an error.
Common::Error CommonBackupFile(ri_file* data, i_dir::iterator* entry, BackupContext& context) {
  if (!entry) return MakeFileError(kFileErrorOpen, Msg::FILE_OPEN_ERROR, BACKUP_SITE("CommonBackupFile", 113));
  if (!context.sink) return MakeFileError(kFileErrorWrite, Msg::FILE_WRITE_ERROR, BACKUP_SITE("CommonBackupFile", 117));
  BackupChunkSink& sink = *context.sink;
  uint32_t attributes = entry->GetDOSAttributes();
  const uint32_t kind = entry->GetKind();
  // Without an attribute word only the directory bit is derived, from the kind. The comparison is
  // signed, so a kind of all ones is -1 and does not count as a directory.
  if (attributes == kNoAttributeWord) attributes = static_cast<int32_t>(kind) > 127 ? kDirectoryAttribute : 0;

  auto writeData = [&]() -> Common::Error {
    BackupChunkWriter* writer = sink.CreateChunk(kChunkData);
    if (!writer) return sink.TakeError();
    Common::Error error = BackupPlainStream(*data, *writer, context);
    delete writer;
    return error;
  };
  // In this mode the data chunk stands alone, without attributes, times or Unix record; an entry
  // without data then writes nothing and succeeds.
  if (context.Flags() & kBackupDataOnly) return data ? writeData() : Common::Error();

  uint8_t word[4];
  PutUint32(word, attributes);
  if (Common::Error error = WriteSmallChunk(sink, kChunkAttributes, word, sizeof word)) return error;
  if (data) {
    if (Common::Error error = writeData()) return error;
  }
  if (!(attributes & kDirectoryAttribute)) {
    const uint64_t modification = entry->GetModificationTime();
    const uint64_t creation = entry->GetCreationTime();
    // Two zeros mean that no time is known, and the chunk is left out. If just one is known, both
    // are written and the other stays zero.
    if (modification || creation) {
      uint8_t times[16];
      PutUint64(times, modification);
      PutUint64(times + 8, creation);
      if (Common::Error error = WriteSmallChunk(sink, kChunkTimes, times, sizeof times)) return error;
    }
  }
  const uint32_t mode = entry->GetUnixMode();
  // Devices, links and the other kinds in this range need the record even without a mode, since it
  // alone tells the restore what to create. Other kinds get one only when a mode is known.
  if ((kind >= kFileKindCharDevice && kind <= kFileKindSymLink) || mode != 0xFFFFFFFFu) {
    // Fixed part: size at 0, kind at 4, owner at 8, group at 12, mode at 16. What depends on the
    // kind starts at 20.
    std::basic_string<uint8_t> record(kUnixRecordHeaderSize, 0);
    PutUint32(&record[4], kind);
    PutUint32(&record[8], entry->GetUnixOwner());
    PutUint32(&record[12], entry->GetUnixGroup());
    PutUint32(&record[16], mode);
    if (kind == kFileKindCharDevice || kind == kFileKindBlockDevice) {
      record.resize(kUnixRecordDeviceSize);
      PutUint32(&record[20], entry->GetDeviceMajor());
      PutUint32(&record[24], entry->GetDeviceMinor());
    } else if (kind == kFileKindSymLink) {
      const char16_t* target = entry->GetLinkTarget();
      // The length field holds 16 bits; a longer target cannot be recorded whole.
      const size_t length = std::min<size_t>(Length16(target), 0xFFFF);
      // 20 bytes of header, 2 of length, the units and a 2-byte NUL, which resize leaves as zeros.
      // The target "ab" gives 28 bytes, with the units at 22 to 25. The restore relies on that
      // NUL.
      record.resize(24 + 2 * length);
      record[20] = static_cast<uint8_t>(length);
      record[21] = static_cast<uint8_t>(length >> 8);
      for (size_t i = 0; i < length; ++i) {
        record[22 + 2 * i] = static_cast<uint8_t>(target[i]);
        record[23 + 2 * i] = static_cast<uint8_t>(target[i] >> 8);
      }
    }
    // The size counts the whole record, itself included, so it can be filled in only after the
    // variable part is in place.
    PutUint32(&record[0], static_cast<uint32_t>(record.size()));
    if (Common::Error error = WriteSmallChunk(sink, kChunkUnix, record.data(), record.size())) return error;
  }
  return Common::Error();
}

namespace {

// The directory's own open by name: the data of whatever stands under the name when it runs.
class open_by_name final : public backup_entry_opener {
 public:
  explicit open_by_name(i_dir& directory) : directory_(directory) {}
  Common::Error Open(i_dir::iterator& look, bool data, backup_entry_view& out) override {
    // The view stays empty, and the caller falls back to its own iterator for the attributes.
    if (!data) return Common::Error();
    data_.reset(directory_.OpenI(&look, true));
    if (!data_) return directory_.TakeError();
    // The view only borrows the reader, which data_ owns, so the opener must outlive every use of
    // the view.
    out.data = data_.get();
    return Common::Error();
  }

 private:
  i_dir& directory_;
  std::unique_ptr<ri_file> data_;
};

}  // namespace

Common::Error CommonBackupFile(i_dir& directory, const file_identifier* entry, BackupContext& context) {
  // Lives on the stack until the backup returns, which keeps the opened data valid throughout.
  open_by_name opener(directory);
  return CommonBackupFile(directory, entry, context, opener);
}

Common::Error CommonBackupFile(i_dir& directory, const file_identifier* entry, BackupContext& context,
                               backup_entry_opener& opener) {
  // A null entry stands for the directory itself.
  std::unique_ptr<i_dir::iterator> look(entry ? directory.GetIterator(entry) : directory.GetSelfIterator());
  if (!look) return directory.TakeError();
  const uint32_t kind = look->GetKind();
  // Data is opened for regular files alone; the directory itself, links and devices are stored
  // through their metadata.
  const bool data =
      entry && (kind == kFileKindRegular || kind == kFileKindAlsoRegular) && !(context.Flags() & kBackupNoData);
  backup_entry_view view;
  if (Common::Error error = opener.Open(*look, data, view)) return error;
  // Attributes supplied by the opener take precedence over those of the iterator found by name.
  Common::Error error = CommonBackupFile(view.data, view.attributes ? view.attributes : look.get(), context);
  if (error.GetCode() == 0) return Common::Error();
  // The inner error says what failed; this wrapper adds which entry it was. The iterator must
  // still be alive here, as it supplies the name.
  return MakeBackupError(directory.GetFullPath(), look->GetName(), std::move(error));
}

// ---- restore

namespace RestoreHelpers {

// The prefix and two hex digits for each of 8 random bytes make 22 characters; a byte 0xA5 adds
// "a5". With 64 random bits a clash with an existing name is very unlikely.
std::u16string NewStagingName() {
  uint8_t bytes[8];
  Common::FillRandom(bytes, sizeof bytes);
  static const char kDigits[] = "0123456789abcdef";
  std::u16string name = u".rstr-";
  for (uint8_t byte : bytes) {
    name.push_back(static_cast<char16_t>(kDigits[byte >> 4]));
    name.push_back(static_cast<char16_t>(kDigits[byte & 15]));
  }
  return name;
}

RestoreItem::~RestoreItem() {
  // The file is closed first, so that the entry is not removed while this item still holds it
  // open.
  delete FileTarget;
  FileTarget = nullptr;
  if (IsToBeRemoved()) {
    directory->Remove(EntryName());
    // A destructor has nobody to report to, and the error must not be left for the directory's
    // next user.
    directory->ClearError();
  }
}

// Replaces the item's error by the outcome of this step: success, or the one code the caller
// ignores, also clears an earlier error. An ignoredCode of 0 ignores nothing, as 0 already means
// success.
bool RestoreItem::Accept(Common::Error failure, uint32_t ignoredCode) {
  const uint32_t code = failure.GetCode();
  if (code == 0 || code == ignoredCode) {
    error = Common::Error();
    return true;
  }
  error = std::move(failure);
  return false;
}

bool RestoreItem::TakeDirectoryError(uint32_t ignoredCode) { return Accept(directory->TakeError(), ignoredCode); }

// Unlike Accept, this keeps an earlier error and does not clear it on success. The finishing steps
// use it so that a later step cannot hide the first failure.
bool RestoreItem::Note(Common::Error failure, uint32_t ignoredCode) {
  const uint32_t code = failure.GetCode();
  if (code == 0 || code == ignoredCode) return true;
  if (error.GetCode() == 0) error = std::move(failure);
  return false;
}

RestoreChunkProcessor::~RestoreChunkProcessor() = default;

CommonRestoreChunkProcessor::CommonRestoreChunkProcessor(o_dir* directory, const char16_t* name)
    : item_(new RestoreItem(directory, name)) {}

// Deleting the item also closes its file and, where the item says so, removes an unfinished entry.
CommonRestoreChunkProcessor::~CommonRestoreChunkProcessor() { delete item_; }

// Makes the entry in the directory and returns the directory's error. Regular files get a
// temporary name that PlaceEntry replaces later; other kinds are created directly under their
// final name.
Common::Error CommonRestoreChunkProcessor::CreateEntry(const entry_request& request) {
  o_dir& directory = *item_->directory;
  switch (request.kind) {
    case kFileKindRegular: {
      // Built aside: what stands under the name stays until the data is complete.
      item_->stagingName = NewStagingName();
      o_file* file = directory.Create(item_->stagingName.c_str(), false, nullptr);
      item_->FileTarget = dynamic_cast<ro_file*>(file);
      // The restore has to seek and truncate, which takes an ro_file. A plain output file is
      // deleted and its entry removed at once, so that nothing is left under the temporary name.
      if (file && !item_->FileTarget) {
        delete file;
        directory.Remove(item_->stagingName.c_str());
        directory.ClearError();
        item_->stagingName.clear();
        return MakeFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, BACKUP_SITE("MayCreate", 960));
      }
      // Nothing was created, so PlaceEntry must find no name to rename.
      if (!file) item_->stagingName.clear();
      break;
    }
    case kFileKindDirectory: {
      directory.CreateDir(item_->name, nullptr);
      Common::Error error = directory.TakeError();
      // "Already exists" is an existing directory only when the entry itself is one, not a link to one.
      if (error.GetCode() == kFileErrorExists && EntryKind(item_->name) == kFileKindDirectory) {
        // Finish then leaves the existing directory's permissions alone unless the stream records
        // a mode.
        item_->reused = true;
        return Common::Error();
      }
      return error;
    }
    case kFileKindSymLink: directory.CreateSymLink(item_->name, request.target); break;
    default: {
      // No recorded mode: the node is made with the directory's default instead of all ones.
      const uint32_t mode = request.mode == kNoUnixValue ? kDefaultNodeMode : request.mode;
      directory.CreateDeviceNode(item_->name, request.kind, mode, request.major, request.minor);
      break;
    }
  }
  return directory.TakeError();
}

// May be called by several chunks for the same item: the first call creates it, later ones only
// check that the kind agrees. A directory bit in the attributes followed by a data chunk, for
// example, is a corrupt stream.
bool CommonRestoreChunkProcessor::MayCreate(const entry_request& request) {
  if (item_->kindCreated != -1) {
    if (static_cast<uint32_t>(item_->kindCreated) == request.kind) return true;
    item_->error = Corrupted("MayCreate", 1093);
    return false;
  }
  // CreateEntry itself tells a reused directory from anything else standing under the name.
  const bool ok = item_->Accept(CreateEntry(request), 0);
  // For a regular file, success and an open target must go together, because the data chunks write
  // to that target.
  if (request.kind == kFileKindRegular && (item_->FileTarget != nullptr) != ok) {
    Common::SafeAssert("(FileTarget != 0) == result", kSource, 965);
  }
  // Set only on success, so -1 keeps meaning that no item exists yet.
  if (ok) item_->kindCreated = static_cast<int32_t>(request.kind);
  return ok;
}

Common::Error CommonRestoreChunkProcessor::PlaceEntry() {
  if (item_->stagingName.empty()) return Common::Error();
  // This is the moment the restored file appears under its real name. If the rename fails, the
  // temporary name is kept, since the file still stands there.
  item_->directory->Rename(item_->stagingName.c_str(), item_->name);
  if (item_->directory->HasError()) return item_->directory->TakeError();
  item_->stagingName.clear();
  return Common::Error();
}

std::unique_ptr<i_dir::iterator> CommonRestoreChunkProcessor::LookUp(const char16_t* name) {
  auto* listing = dynamic_cast<i_dir*>(item_->directory);
  // An output directory need not be readable. Callers treat null as "unknown", whether the
  // directory cannot be listed or the entry was not found.
  if (!listing) return nullptr;
  std::unique_ptr<i_dir::iterator> entry(listing->GetIterator(name));
  // A failed lookup is an answer, not an error, and must not be mistaken for the failure of the
  // next operation.
  listing->ClearError();
  return entry;
}

uint32_t CommonRestoreChunkProcessor::EntryKind(const char16_t* name) {
  const std::unique_ptr<i_dir::iterator> entry = LookUp(name);
  return entry ? entry->GetKind() : kNoUnixValue;
}

// If the owner is recorded as 1000 and the group is all ones, the group is read from the entry,
// and 1000 is set together with it.
Common::Error CommonRestoreChunkProcessor::SetEntryOwner(uint32_t owner, uint32_t group) {
  if (owner == kNoUnixValue || group == kNoUnixValue) {
    // The directory's operation takes both: the one not recorded is what the entry has now.
    const std::unique_ptr<i_dir::iterator> entry = LookUp(item_->EntryName());
    if (entry && owner == kNoUnixValue) owner = entry->GetUnixOwner();
    if (entry && group == kNoUnixValue) group = entry->GetUnixGroup();
    // Still unknown: passing all ones on would not name a real owner or group. ApplyUnixOwner
    // ignores this code but reports that the owner was not set.
    if (owner == kNoUnixValue || group == kNoUnixValue) {
      return MakeFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, BACKUP_SITE("SetEntryOwner", 0));
    }
  }
  item_->directory->SetUnixOwner(item_->EntryName(), owner, group);
  return item_->directory->TakeError();
}

Common::Error CommonRestoreChunkProcessor::SetEntryMode(uint32_t mode) {
  item_->directory->SetUnixPermissions(item_->EntryName(), mode);
  return item_->directory->TakeError();
}

// Does nothing here. Finish calls it when no mode was recorded and the directory was not already
// there.
Common::Error CommonRestoreChunkProcessor::SetEntryDefaultMode() { return Common::Error(); }

// Also a step without effect here; Finish runs it after owner and permissions.
Common::Error CommonRestoreChunkProcessor::SetEntryLateAttributes() { return Common::Error(); }

Common::Error CommonRestoreChunkProcessor::SetEntryTimes(int64_t modification, int64_t creation, int64_t access) {
  struct {
    uint64_t code;
    const char16_t* name;
    int64_t modification, creation, access;
  } block{FileRequestCode("STME"), item_->EntryName(), modification, creation, access};
  // The block is handed over as a bare address, so the request code comes first and the order of
  // the fields must stay as it is.
  item_->directory->IOCTL(&block);
  return item_->directory->TakeError();
}

bool CommonRestoreChunkProcessor::ApplyDOSAttributes(uint32_t attributes) {
  item_->directory->SetDOSAttributes(item_->EntryName(), attributes);
  // A directory without DOS attributes is no reason to fail the restore.
  return item_->Note(item_->directory->TakeError(), kFileErrorNotSupported);
}

bool CommonRestoreChunkProcessor::ApplyUnixOwner(uint32_t owner, uint32_t group) {
  // Nothing was recorded, so nothing can differ, and this counts as set.
  if (owner == kNoUnixValue && group == kNoUnixValue) return true;
  Common::Error failure = SetEntryOwner(owner, group);
  const bool set = failure.GetCode() == 0;
  // A directory that cannot set owners is accepted silently, but the owner is still not the recorded one.
  item_->Note(std::move(failure), kFileErrorNotSupported);
  return set;
}

bool CommonRestoreChunkProcessor::ApplyUnixPermissions(uint32_t mode) {
  return item_->Note(SetEntryMode(mode), kFileErrorNotSupported);
}

bool CommonRestoreChunkProcessor::ApplyDefaultPermissions() {
  return item_->Note(SetEntryDefaultMode(), kFileErrorNotSupported);
}

bool CommonRestoreChunkProcessor::ApplyTimes(uint64_t modification, uint64_t creation, uint64_t access) {
  // A missing modification time is taken from the creation time, and a missing access time from
  // the result. With 0, 500 and 0 all three become 500; with a modification time of 700 and no
  // creation time, creation stays 0.
  const int64_t m = static_cast<int64_t>(modification ? modification : creation);
  const int64_t a = access ? static_cast<int64_t>(access) : m;
  if (item_->FileTarget) {
    struct {
      uint64_t code;
      int64_t modification, creation, access;
    } block{FileRequestCode("SFTM"), m, static_cast<int64_t>(creation), a};
    item_->FileTarget->IOCTL(&block);
    // On the open file even "not supported" counts as a failure, whereas the call by name below
    // lets it pass.
    return item_->Note(item_->FileTarget->TakeError(), 0);
  }
  return item_->Note(SetEntryTimes(m, static_cast<int64_t>(creation), a), kFileErrorNotSupported);
}

// Uses the open file if there is one, otherwise the entry's name. A failure shows only in the
// result and is not stored in the item.
bool CommonRestoreChunkProcessor::ApplyFileFlags(uint32_t flags) {
  Common::Error error;
  if (item_->FileTarget) {
    struct {
      uint64_t code;
      uint64_t flags;
    } block{FileRequestCode("SMUF"), flags};
    item_->FileTarget->IOCTL(&block);
    error = item_->FileTarget->TakeError();
  } else {
    struct {
      uint64_t code;
      const char16_t* name;
      uint64_t flags;
    } block{FileRequestCode("SMFN"), item_->EntryName(), flags};
    item_->directory->IOCTL(&block);
    error = item_->directory->TakeError();
  }
  return error.IsEmpty();
}

Common::Error CommonRestoreChunkProcessor::ReadExactly(i_file& reader, void* buffer, uint64_t size) {
  reader.Read(buffer, size);
  if (!reader.HasError()) return Common::Error();
  // The error is both stored and returned, so the callers in ProcessChunk can simply pass it on.
  item_->error = reader.TakeError();
  return item_->error;
}

Common::Error CommonRestoreChunkProcessor::ProcessWinntStream(i_file*, const windows_stream_header*,
                                                              BackupCallback*) {
  // "Not supported" tells RestoreWindowsStream to handle the stream itself. An empty error would
  // mean that the stream has been dealt with.
  return MakeFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, BACKUP_SITE("ProcessWinntStream", 1350));
}

// Handles one chunk. An error can come back in two ways: as the result, or only in item_->error,
// as when MayCreate refuses; DoRestore checks both. The reader is passed by reference so that a
// branch can take it over.
Common::Error CommonRestoreChunkProcessor::ProcessChunk(uint8_t kind, i_file*& reader, RestoreContext& context) {
  auto fail = [&](Common::Error error) {
    item_->error = error;
    return error;
  };
  switch (kind) {
    case kChunkAttributes: {
      uint8_t word[4];
      if (Common::Error error = ReadExactly(*reader, word, sizeof word)) return error;
      attributes_ = GetUint32(word);
      // A directory can be created right away. Without this bit the kind is still open, and a
      // later chunk decides it.
      if (attributes_ & kDirectoryAttribute) MayCreate({kFileKindDirectory});
      return Common::Error();
    }
    case kChunkWindowsStream:
    case kChunkData: {
      // Data for an item of another kind is a corrupt stream (MayCreate says so), not something to drop.
      if (!MayCreate({kFileKindRegular})) return Common::Error();
      if (!item_->FileTarget) return Common::Error();
      Common::Error result;
      if (kind == kChunkData) {
        // The limit is the largest signed 64-bit value, so in effect the data runs to the end of
        // the chunk.
        result = RestorePlainStream(*reader, *item_->FileTarget, 0x7FFFFFFFFFFFFFFFull, context.callback);
      } else {
        i_file* taken = reader;
        // Ownership moves here: with the caller's pointer null, its own delete does nothing and
        // the reader is deleted only once.
        reader = nullptr;
        result = RestoreWindowsStream(*this, *taken, *item_->FileTarget, context.callback);
        delete taken;
      }
      item_->error = std::move(result);
      if (item_->error.GetCode() == 0) {
        // Flushing brings out write errors that were held back, while they can still fail the
        // restore.
        item_->FileTarget->Flush();
        item_->error = item_->FileTarget->TakeError();
      }
      return Common::Error();
    }
    case kChunkReserved:
      // Acceptable only once an item exists; the chunk's content is not read.
      if (item_->kindCreated == -1) {
        return fail(MakeFileError(kFileErrorNotSupported, Msg::FILE_NOT_SUPPORTED, BACKUP_SITE("ProcessChunk", 1249)));
      }
      return Common::Error();
    case kChunkTimes: {
      if (context.Flags() & kRestoreNoTimes) return Common::Error();
      uint8_t times[16];
      if (Common::Error error = ReadExactly(*reader, times, sizeof times)) return error;
      // Same order as in the backup: modification first, creation 8 bytes later. The times are
      // only remembered, because writing data afterwards would change them again; Finish sets
      // them.
      modificationTime_ = GetUint64(times);
      creationTime_ = GetUint64(times + 8);
      return Common::Error();
    }
    case kChunkUnix: {
      uint8_t head[kUnixRecordHeaderSize];
      if (Common::Error error = ReadExactly(*reader, head, sizeof head)) return error;
      // The size covers the header too, so what follows is size minus the header. A size smaller
      // than the header adds nothing, and Finish then ignores the record.
      const uint32_t size = GetUint32(head);
      // The size comes from the stream: nothing larger than the format can hold is allocated.
      if (size > kUnixRecordMaxSize) return fail(Corrupted("ProcessChunk", 1290));
      unix_ = {size, GetUint32(head + 4), GetUint32(head + 8), GetUint32(head + 12), GetUint32(head + 16)};
      std::basic_string<uint8_t> extra;
      if (size > kUnixRecordHeaderSize) {
        extra.resize(size - kUnixRecordHeaderSize);
        if (Common::Error error = ReadExactly(*reader, extra.data(), extra.size())) return error;
      }
      switch (unix_.kind) {
        case kFileKindRegular:
        case kFileKindAlsoRegular: MayCreate({kFileKindRegular}); break;
        case kFileKindCharDevice:
        case kFileKindBlockDevice:
          // Major and minor number take 4 bytes each.
          if (extra.size() < 8) return fail(Corrupted("ProcessChunk", 1301));
          MayCreate({unix_.kind, unix_.mode, GetUint32(&extra[0]), GetUint32(&extra[4])});
          break;
        case kFileKindFifo:
        case kFileKindSocket: MayCreate({unix_.kind, unix_.mode}); break;
        case kFileKindSymLink: {
          // The target runs from behind the 2-byte length to its NUL, which must lie within the record.
          std::u16string target;
          size_t at = 2;
          bool terminated = false;
          // Two bytes are needed for each unit, so an odd last byte is never read. For "ab" the
          // extra part is 8 bytes: length at 0, the units at 2 and 4, the NUL at 6. The stored
          // length is not used.
          for (; at + 1 < extra.size(); at += 2) {
            const char16_t unit = static_cast<char16_t>(extra[at] | extra[at + 1] << 8);
            if (unit == 0) {
              terminated = true;
              break;
            }
            target.push_back(unit);
          }
          if (!terminated) return fail(Corrupted("ProcessChunk", 1318));
          entry_request request{kFileKindSymLink};
          // The request only points at the text, so target must live until MayCreate returns.
          request.target = target.c_str();
          MayCreate(request);
          break;
        }
        case kFileKindDirectory: MayCreate({kFileKindDirectory}); break;
        default:
          Common::SafeAssert("!\"What type is it? You shall create this item.\"", kSource, 1327);
          // An unknown kind is reported and then treated as a regular file, unless an earlier
          // chunk has already created something.
          if (item_->kindCreated == -1) MayCreate({kFileKindRegular});
          break;
      }
      return Common::Error();
    }
    case kChunkFileFlags: {
      uint8_t word[4];
      if (Common::Error error = ReadExactly(*reader, word, sizeof word)) return error;
      fileFlags_ = GetUint32(word);
      return Common::Error();
    }
    // Chunks of an unknown kind are skipped, not refused.
    default: return Common::Error();
  }
}

// Reads chunks until the source has no more, then finishes the item and gives it its name. An
// error before that point returns early, without Finish or PlaceEntry.
Common::Error CommonRestoreChunkProcessor::DoRestore(RestoreContext& context) {
  for (;;) {
    // Catches failures that ProcessChunk left in the item while returning success.
    if (item_->error.GetCode() != 0) return item_->error;
    if (IsCanceled(context.callback)) {
      item_->error = Canceled("DoRestore", 1143);
      return item_->error;
    }
    uint8_t kind = 0;
    // A missing source behaves like an empty stream.
    i_file* reader = context.source ? context.source->NextChunk(&kind) : nullptr;
    if (!reader) break;
    Common::Error error = ProcessChunk(kind, reader, context);
    // Null when ProcessChunk has taken the reader over.
    delete reader;
    if (error.GetCode() != 0) {
      item_->error = error;
      return error;
    }
  }
  if (item_->error.GetCode() != 0) return item_->error;

  // No chunk created anything, so the result is an empty regular file.
  if (item_->kindCreated == -1 && !MayCreate({kFileKindRegular})) return item_->error;
  // The data is complete: from here on a failure is reported, never answered by removing what was
  // restored, and the item takes its name whatever the finish gives.
  Common::Error result = Finish(context);
  // A failed rename outranks an error from Finish, because the item is then not available under
  // its name at all.
  if (Common::Error placement = PlaceEntry()) {
    item_->error = placement;
    return placement;
  }
  item_->placed = true;
  return result;
}

Common::Error CommonRestoreChunkProcessor::Finish(RestoreContext& context) {
  // Every step runs whatever an earlier one gave; the first failure is the item's error.
  if (attributes_ != kNoAttributeWord) ApplyDOSAttributes(attributes_);
  // The stream holds no access time; passing 0 makes it follow the modification time.
  if (modificationTime_ || creationTime_) ApplyTimes(modificationTime_, creationTime_, 0);
  // A record that is absent or shorter than its header says nothing about owner or mode.
  const bool recorded = unix_.size >= kUnixRecordHeaderSize;
  // The owner comes before the permissions, because changing the owner can clear the set-id bits
  // on Unix.
  const bool ownerSet = !recorded || ApplyUnixOwner(unix_.owner, unix_.group);
  // If the owner could not be set, a recorded mode of 04755 is applied as 0755.
  if (recorded && unix_.mode != kNoUnixValue) {
    // Set-user-id and set-group-id are meant for the recorded owner, not for whoever the item belongs to.
    ApplyUnixPermissions(ownerSet ? unix_.mode : unix_.mode & ~kSetIdBits);
  } else if (!item_->reused) {
    ApplyDefaultPermissions();
  }
  item_->Note(SetEntryLateAttributes(), 0);
  // The host is asked only when the stream held a Unix record; otherwise the error stands without
  // a question.
  if (recorded && item_->error.GetCode() != 0) {
    const uint32_t answer = Ask4SecurityWriting(*item_, context);
    // On this answer the restore ends with the error, and the file flags are not applied.
    if (answer == 0) return item_->error;
    if (answer == 2 && context.callback) {
      // The host was told and chose to go on: the entry stays as restored and the restore succeeds.
      // Without a callback nobody was told, so the failure stays the result.
      item_->error = Common::Error();
    } else if (answer == 1) {
      // An answer of 1 is not expected here; it is reported and the error remains.
      Common::SafeAssert("false", kSource, 1184);
    }
  }
  if (fileFlags_ != 0) ApplyFileFlags(fileFlags_);
  return item_->error;
}

// Asks the host whether to go on after a failed finishing step and returns its answer. The message
// names the final path, not the temporary one. If the directory cannot tell its path, the name
// stands alone.
uint32_t Ask4SecurityWriting(RestoreItem& item, RestoreContext& context) {
  if (!context.callback) return 2;
  std::u16string path;
  if (auto* directory = dynamic_cast<i_dir*>(item.directory)) {
    if (const char16_t* full = directory->GetFullPath()) path = full;
  }
  if (item.name) path += item.name;
  Common::Error error = MakeFileError(kFileErrorSecurityWrite, Msg::FILE_SECURITY_WRITE_ERROR,
                                      BACKUP_SITE("Ask4SecurityWriting", 919));
  // The item keeps its own error; Finish decides after the answer whether to drop it.
  Common::SetErrorReason(error, item.error);
  return context.callback->AskOnError(error, path.c_str());
}

namespace {
bool AllZero(const uint8_t* bytes, uint64_t size) {
  for (uint64_t i = 0; i < size; ++i) {
    if (bytes[i]) return false;
  }
  return true;
}

// Moves the target past a hole; a hole at the very end gets its last byte written so the file has its size.
Common::Error SkipHole(ro_file& target, int64_t length) {
  // Only the position moves; nothing is written.
  target.SeekRelative(length);
  return target.HasError() ? target.TakeError() : Common::Error();
}

Common::Error CloseTrailingHole(ro_file& target) {
  static const uint8_t zero = 0;
  // Steps back into the hole so that the byte ends exactly where the hole does: from position 100
  // it writes byte 99, and the file is 100 bytes long.
  target.SeekRelative(-1);
  if (!target.HasError()) WriteExactly(target, &zero, 1);
  return target.HasError() ? target.TakeError() : Common::Error();
}
}  // namespace

// Copies data up to limit or the end of the reader, whichever comes first, and leaves out whole
// pieces of zeros. The target must be positioned where the data is to start.
Common::Error RestorePlainStream(i_file& reader, ro_file& target, uint64_t limit, BackupCallback* callback) {
  uint8_t buffer[kBackupPieceSize];
  uint64_t total = 0;
  bool trailingHole = false;
  for (;;) {
    if (IsCanceled(callback)) return Canceled("RestorePlainStream", 283);
    // Never asks for more than the limit still allows, so limit - total cannot wrap below zero.
    const uint64_t wanted = std::min<uint64_t>(kBackupPieceSize, limit - total);
    uint64_t got = 0;
    reader.Read(buffer, wanted, &got);
    if (reader.HasError()) return reader.TakeError();
    if (got == 0) break;
    if (IsCanceled(callback)) return Canceled("RestorePlainStream", 298);
    // A whole piece of zeros is a hole of the backed-up file more often than not: keep it a hole.
    if (got == kBackupPieceSize && AllZero(buffer, got)) {
      if (Common::Error error = SkipHole(target, static_cast<int64_t>(got))) return error;
      trailingHole = true;
    } else {
      WriteExactly(target, buffer, got);
      if (target.HasError()) return target.TakeError();
      // Written data fixes the file's size, so an earlier hole no longer needs closing.
      trailingHole = false;
    }
    total += got;
    if (callback) callback->ReportProgress(got);
    if (total >= limit) break;
  }
  // A seek alone does not lengthen a file. If the last piece was skipped, the size must be set
  // explicitly, or the file would end before the hole.
  if (!trailingHole) return Common::Error();
  // Extending the file to where the data ended keeps the trailing hole a hole.
  const int64_t end = target.SeekRelative(0);
  if (!target.HasError()) target.Truncate(end);
  return target.HasError() ? target.TakeError() : Common::Error();
}

// Reads a sequence of headers, each followed by its name and content, and writes only the file
// data and sparse blocks to the target. The processor sees each header first and may consume the
// stream itself.
Common::Error RestoreWindowsStream(RestoreChunkProcessor& processor, i_file& reader, ro_file& target,
                                   BackupCallback* callback) {
  uint8_t buffer[kBackupPieceSize];
  // position is where the target stands, end is where the last block ended. They differ only after
  // an empty block: 10 bytes at 0 and an empty block at 100 give 10 and 100.
  int64_t position = 0;
  int64_t end = 0;
  for (;;) {
    windows_stream_header header;
    uint64_t got = 0;
    reader.Read(&header, sizeof header, &got);
    if (reader.HasError()) return reader.TakeError();
    if (got == 0) {
      // The stream ended with an empty block that marks the file's size. In the example above 90
      // bytes are skipped and the last one is written.
      if (position < end) {
        if (Common::Error error = SkipHole(target, end - position)) return error;
        return CloseTrailingHole(target);
      }
      return Common::Error();
    }
    // The data broke off inside a header, unlike a clean end, where nothing at all is read.
    if (got < sizeof header) {
      return MakeFileError(kFileErrorEndOfFile, Msg::FILE_END_OF_FILE, BACKUP_SITE("RestoreWindowsStream", 705));
    }
    Common::Error hook = processor.ProcessWinntStream(&reader, &header, callback);
    // The processor has handled this stream and read its content, so the next bytes are another
    // header.
    if (hook.IsEmpty()) continue;
    if (hook.GetCode() != kFileErrorNotSupported) return hook;

    int64_t start = 0;
    int64_t remaining = header.size;
    // Unnamed file data starts at offset 0 and runs for the whole size, as already set above.
    if (header.id == 1 && header.nameSize == 0) {
    } else if (header.id == 9 && header.nameSize == 0) {
      // The size of a sparse block includes its 8-byte offset: 4104 means 4096 bytes of data.
      if (header.size < 8) return Corrupted("RestoreWindowsStream", 728);
      uint8_t offset[8];
      reader.Read(offset, sizeof offset);
      if (reader.HasError()) return reader.TakeError();
      start = static_cast<int64_t>(GetUint64(offset));
      remaining = header.size - 8;
    } else {
      // Neither file data nor a sparse block: skip name and data. A negative size skips nothing.
      uint64_t skip = header.nameSize + static_cast<uint64_t>(std::max<int64_t>(header.size, 0));
      while (skip) {
        if (IsCanceled(callback)) return Canceled("RestoreWindowsStream", 745);
        // The buffer serves as scratch space; the bytes are read only to get past them.
        const uint64_t piece = std::min(skip, kBackupPieceSize);
        reader.Read(buffer, piece);
        if (reader.HasError()) return reader.TakeError();
        skip -= piece;
      }
      continue;
    }
    // Offsets and sizes come from the stream: an overflowing end is as corrupt as an overlapping one.
    if (start < end || remaining < 0 || start > INT64_MAX - remaining) return Corrupted("RestoreWindowsStream", 760);
    // Cannot overflow after the check above, which also keeps the blocks in ascending order.
    const int64_t blockEnd = start + remaining;
    if (remaining == 0) {
      // An empty block writes nothing and leaves position alone, so the gap is skipped by the next
      // block or at the end of the stream.
      end = blockEnd;
      continue;
    }
    if (start > position) {
      // The distance between the blocks becomes a hole.
      if (Common::Error error = SkipHole(target, start - position)) return error;
    }
    end = blockEnd;
    while (remaining) {
      if (IsCanceled(callback)) return Canceled("RestoreWindowsStream", 780);
      const uint64_t piece = std::min<uint64_t>(kBackupPieceSize, static_cast<uint64_t>(remaining));
      reader.Read(buffer, piece);
      if (reader.HasError()) return reader.TakeError();
      if (IsCanceled(callback)) return Canceled("RestoreWindowsStream", 792);
      WriteExactly(target, buffer, piece);
      if (target.HasError()) return target.TakeError();
      if (callback) callback->ReportProgress(piece);
      remaining -= static_cast<int64_t>(piece);
    }
    // The whole block has been written, so the target stands at its end again.
    position = end;
  }
}

}  // namespace RestoreHelpers
