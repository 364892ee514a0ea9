#pragma once
// The host's side of a backup and a restore: the objects that carry the chunk stream of one directory entry
// ("BKUP" and "RSTR" directory requests). The host implements them; the library only calls them.
//
// A host is compiled against the order of the virtual operations, not against this header: keep every
// declaration (destructors included) where it is.
#include <cstdint>
#include <memory>

#include "core/common/error.h"
#include "platform/host/file.h"

// A buffer handed from the backup to a chunk writer. The content is `size` bytes at data + offset.
class raw_data {
 public:
  raw_data() = default;
  raw_data(uint8_t* bytes, uint64_t count) : data(bytes), size(count), offset(0), capacity(count) {}
  raw_data(const raw_data&) = delete;
  raw_data& operator=(const raw_data&) = delete;
  virtual ~raw_data() { delete[] data; }

  uint8_t* Content() { return data + offset; }

  uint8_t* data = nullptr;  // allocated with new[], owned
  uint64_t size = 0;        // content bytes
  uint64_t offset = 0;      // where the content starts within data
  uint64_t capacity = 0;    // bytes allocated
};

class RawDataAllocator {
 public:
  // A new buffer whose content area holds `size` bytes; null when memory is exhausted.
  virtual std::unique_ptr<raw_data> Allocate(uint64_t size) = 0;

 protected:
  ~RawDataAllocator() = default;
};

// One chunk of the stream. Its stored error reports a failed write; deleting it completes the chunk.
class BackupChunkWriter : public file_object, public RawDataAllocator {
 public:
  ~BackupChunkWriter() override = default;
  // Appends the buffer's content to the chunk; may take the buffer (leaving `buffer` null).
  virtual void Write(std::unique_ptr<raw_data>& buffer) = 0;
};

// Receives the chunks of a backup; its stored error explains a null CreateChunk.
class BackupChunkSink : public virtual file_object {
 public:
  // A new writer for one chunk of `kind`, owned by the caller; null on failure.
  virtual BackupChunkWriter* CreateChunk(int32_t kind) = 0;
  ~BackupChunkSink() override = default;
};

// Progress, cancellation and the restore's question when owner or mode cannot be set. Optional.
class BackupCallback {
 public:
  virtual ~BackupCallback() = default;  // the two entries the library never calls
  // Backup: the running total of data bytes of the current file; restore: the size of each piece written.
  virtual void ReportProgress(uint64_t bytes) = 0;
  virtual bool IsCanceled() = 0;
  // 0: fail the restore; 2: go on as if it had worked; other answers continue with the file flags.
  virtual uint32_t AskOnError(const Common::Error& error, const char16_t* path) = 0;
};

// Delivers the chunks of a restore, in the order the backup wrote them.
class RestoreChunkSource {
 public:
  virtual ~RestoreChunkSource() = default;
  virtual void Reserved() {}
  // Stores the next chunk's kind and returns a new reader over its content, owned by the caller; null at the
  // end of the stream.
  virtual i_file* NextChunk(uint8_t* kind) = 0;
};

// Backup flags.
enum backup_flags : uint32_t {
  kBackupNoData = 0x4,    // no file data (no chunk 4)
  kBackupDataOnly = 0x8,  // file data only
};

// Restore flags.
enum restore_flags : uint32_t {
  kRestoreNoTimes = 0x2,  // chunk 5 is not read
};

// The three words behind the code of a "BKUP" request block.
struct BackupContext {
  BackupChunkSink* sink;
  BackupCallback* callback;
  uint64_t flags;  // only the low 32 bits are read

  uint32_t Flags() const { return static_cast<uint32_t>(flags); }
};

// The three words behind the code of an "RSTR" request block.
struct RestoreContext {
  RestoreChunkSource* source;
  BackupCallback* callback;
  uint64_t flags;  // only the low 32 bits are read

  uint32_t Flags() const { return static_cast<uint32_t>(flags); }
};
