#pragma once
// The file interfaces: the abstract classes through which the library reaches files, archive members and
// in-memory buffers, and through which a host hands it the streams of a backup or a restore.
//
// No operation throws and none returns an error. Every object keeps a stored Common::Error in its
// file_object base: a failing operation stores an error there and returns a neutral result (null, 0,
// nothing); callers look at the stored error after a call or a sequence of calls. Implementations treat a
// stored error as sticky and refuse further work once one is set.
//
// A host is compiled against the order of the virtual operations, not against this header: keep every
// declaration (destructors included) where it is.
#include <cstdint>
#include <utility>

#include "core/common/error.h"

namespace Common {
struct MessageRef;  // a message of the library's catalogue (core/common/message.h)
}  // namespace Common

class file_object {
 public:
  file_object() = default;
  file_object(const file_object&) = delete;
  file_object& operator=(const file_object&) = delete;

  virtual ~file_object();
  // An object that implements no requests stores 0x4000E, unless an error is stored already.
  virtual void IOCTL(void* request);

  const Common::Error& GetError() const { return error_; }
  uint32_t GetErrorCode() const { return error_.GetCode(); }
  bool HasError() const { return error_.GetCode() != 0; }
  // Moves the stored error out and leaves the empty error in its place.
  Common::Error TakeError();
  void SetError(const Common::Error& error) { error_ = error; }
  void SetError(Common::Error&& error) { error_ = std::move(error); }
  void ClearError();
  // Stores a file-layer error: `code` with the current catalogue's text of `message` at `location`.
  void SetError(uint32_t code, Common::MessageRef message, const Common::SourceLocation& location);

 private:
  Common::Error error_;
};

// A readable stream.
class i_file : public virtual file_object {
 public:
  // Reads up to `size` bytes; `transferred` receives the count, which is also the result.
  virtual uint64_t Read(void* buffer, uint64_t size, uint64_t* transferred) = 0;
  ~i_file() override;

  // The exact read: all of `size` or, when fewer bytes come and no error is stored yet, 0x40002 "The end
  // of the file has been reached.".
  void Read(void* buffer, uint64_t size);
};

// A writable stream.
class o_file : public virtual file_object {
 public:
  virtual void Write(const void* buffer, uint64_t size, uint64_t* transferred) = 0;
  virtual void Flush();
  ~o_file() override;
};

// A stream with a size and a start.
class sized_file : public virtual file_object {
 public:
  virtual void Rewind() = 0;
  virtual uint64_t GetSize() = 0;
  ~sized_file() override;
};

// Random access: positions and byte-range locks.
class raccess_file : public virtual sized_file {
 public:
  void Rewind() override;
  // Remembers the position, seeks to the end for the size and returns to where it was.
  uint64_t GetSize() override;
  ~raccess_file() override;
  virtual int64_t Seek(int64_t position) = 0;
  virtual int64_t SeekRelative(int64_t delta) = 0;
  virtual int64_t SeekEnd(int64_t offset) = 0;
  virtual void Unlock(uint64_t offset, uint64_t length);
};

class si_file : public i_file, public virtual sized_file {
 public:
  ~si_file() override;
};

class ri_file : public si_file, public virtual raccess_file {
 public:
  ~ri_file() override;
  virtual void LockShared(uint64_t offset, uint64_t length, bool wait);
};

class ro_file : public o_file, public virtual raccess_file {
 public:
  ~ro_file() override;
  virtual void Truncate(int64_t length) = 0;
  virtual void LockExclusive(uint64_t offset, uint64_t length, bool wait);
};

class rio_file : public ri_file, public ro_file {
 public:
  ~rio_file() override;
};
