#pragma once
// The file layer over the POSIX file system: files over a descriptor, directories over a path, their
// listings, and the builder that turns a failed system call into a file-layer error.
//
// Paths inside this layer are byte strings in the locale's encoding, exactly as the system calls take them;
// names at the interface are UTF-16 (see core/file/unix/filename_codec.h).
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/include/file/dir.h"

// The error of a failed system call. errno (read on entry) may replace `code` and `message` by a more
// telling file-layer error (ENOENT: 0x40011 "The specified file does not exist.", ...); with `path1` the
// record carries the field "path", with both paths "path1" and "path2" (a `path2` without `path1` is not
// recorded); errno is attached as the reason.
Common::Error MakePosixFileError(uint32_t code, Common::MessageRef message, const char* path1, const char* path2,
                                 Common::SourceLocation location);

// A plain catalogue error without a path, a path error, or a two-path error (fields as above); errno is
// neither mapped nor attached.
Common::Error MakePathError(uint32_t code, Common::MessageRef message, const char* path1, const char* path2,
                            const Common::SourceLocation& location);

// Takes (F_RDLCK, F_WRLCK) or drops (F_UNLCK) a POSIX record lock on a byte range; length 0 runs to the end
// of the file and beyond. Failure: 0x40017 "Failed to lock the file.", errno mapped except for the
// "someone else holds it" answers.
Common::Error DoLockFileHandle(int32_t descriptor, int16_t type, uint64_t offset, uint64_t length, bool wait);

// A file over a descriptor; does not own it (the library creates only posix_file).
class posix_base_file : public rio_file {
 public:
  explicit posix_base_file(int32_t descriptor) : descriptor_(descriptor) {}

  uint64_t Read(void* buffer, uint64_t size, uint64_t* transferred) override;
  ~posix_base_file() override;
  void Write(const void* buffer, uint64_t size, uint64_t* transferred) override;
  void Flush() override;
  int64_t Seek(int64_t position) override;
  int64_t SeekRelative(int64_t delta) override;
  int64_t SeekEnd(int64_t offset) override;
  void Truncate(int64_t length) override;
  void IOCTL(void* request) override;

  using i_file::Read;
  int32_t GetDescriptor() const { return descriptor_; }

 protected:
  int32_t descriptor_;

 private:
  // lseek; a failure stores 0x40005 at "Seek" and gives 0.
  int64_t SeekFrom(int64_t offset, int whence);
};

// A file that owns its descriptor. With range locking off, the lock operations succeed without doing
// anything: the file then holds the whole-file lock its open took, until the descriptor is closed.
class posix_file : public posix_base_file {
 public:
  posix_file(int32_t descriptor, bool rangeLocking) : posix_base_file(descriptor), rangeLocking_(rangeLocking) {}

  ~posix_file() override;
  void LockShared(uint64_t offset, uint64_t length, bool wait) override;
  void LockExclusive(uint64_t offset, uint64_t length, bool wait) override;
  void Unlock(uint64_t offset, uint64_t length) override;

 private:
  void Lock(int16_t type, uint64_t offset, uint64_t length, bool wait);

  bool rangeLocking_;
};

// Change-notification state of one watched directory (owned with the polling thread).
struct posix_watch;

// A directory: one absolute path; every operation joins a name to it and calls the system. Creating one does
// not touch the file system. Unlike files, a directory keeps working after an error: building a path
// resets the stored error.
class posix_dir : public rio_dir {
 public:
  class stat_iterator;
  class iterator;
  class self_iterator;

  explicit posix_dir(std::string path);

  // A new directory for the current directory of the process, captured once on the first call.
  static void OpenCurrentDir(std::unique_ptr<posix_dir>& out);

  ri_file* OpenI(const char16_t* name, bool shareLock) override;
  ri_file* OpenI(i_dir::iterator* entry, bool shareLock) override;
  ri_file* OpenI(const file_identifier* entry, bool shareLock) override;
  posix_dir* OpenDir(const char16_t* name) override;
  posix_dir* OpenDir(i_dir::iterator* entry) override;
  posix_dir* OpenDir(const file_identifier* entry) override;
  posix_dir* OpenDirOfPath(const char16_t** path) override;
  i_dir* CloneDir() override;
  i_dir* OpenSpecialDir(int32_t id) override;
  i_dir::iterator* GetIterator() override;
  i_dir::iterator* GetIterator(const char16_t* name) override;
  i_dir::iterator* GetIterator(const file_identifier* entry) override;
  i_dir::iterator* GetSelfIterator() override;
  const char16_t* GetFullPath() override;
  int32_t Contains(i_dir* other) override;
  int32_t CompareIdentifiers(const file_identifier* first, const file_identifier* second) override;
  uint32_t GetCapabilities() override;
  void GetDriveSize(uint64_t* total, uint64_t* free, uint64_t* available) override;
  bool IsSeparator(char16_t c) override;
  char16_t GetSeparator() override;
  bool IsCaseSensitive() override;
  void IOCTL(void* request) override;
  void EnableNotification(notification_sink* sink) override;
  void ResumeNotification() override;
  ~posix_dir() override;
  o_file* OpenO(const char16_t* name, bool shareLock) override;
  o_file* OpenO(i_dir::iterator* entry, bool shareLock) override;
  o_file* OpenO(const file_identifier* entry, bool shareLock) override;
  rio_file* OpenIO(const char16_t* name, bool shareLock) override;
  rio_file* OpenIO(i_dir::iterator* entry, bool shareLock) override;
  rio_file* OpenIO(const file_identifier* entry, bool shareLock) override;
  rio_file* Create(const char16_t* name, bool shareLock, const access_rights* rights) override;
  void Remove(const char16_t* name) override;
  void Rename(const char16_t* oldName, const char16_t* newName) override;
  void CreateDir(const char16_t* name, const access_rights* rights) override;
  void RemoveDir(const char16_t* name) override;
  void SetAccessRights(const char16_t* name, const access_rights* rights) override;
  void SetUnixOwner(const char16_t* name, uint32_t uid, uint32_t gid) override;
  void SetUnixPermissions(const char16_t* name, uint32_t mode) override;
  void CreateDeviceNode(const char16_t* name, uint32_t kind, uint32_t mode, uint32_t major,
                        uint32_t minor) override;
  void CreateHardLink(const char16_t* newName, const char16_t* existingName) override;
  void CreateSymLink(const char16_t* name, const char16_t* target) override;
  // Opens `path` (locale bytes) with open(2) flags; with shareLock false the whole file is locked, shared
  // for reading and exclusive for writing, for the file's life.
  virtual posix_file* Open(const char* path, int flags, bool shareLock, int mode);
  // A listing over an open directory stream (taken over), standing on its first entry.
  virtual iterator* NewIterator(const char* path, DIR* stream);
  // A single-entry listing of `path`, lstat'ed at once.
  virtual self_iterator* NewSelfIterator(const char* path);

  // The directory's absolute path in locale bytes.
  const std::string& GetPath() const { return path_; }

 private:
  // The path of a named entry, or empty (with the error stored) when the name cannot be encoded.
  bool JoinName(const char16_t* name, std::string& out);
  bool PathOf(const char16_t* name, std::string& out, uint32_t emptyCode, Common::MessageRef emptyMessage,
              const char* function);
  // The path of an entry, for the open operations: false (0x40007 stored) when it cannot be formed.
  bool PathFor(const char16_t* name, std::string& out);
  bool PathFor(i_dir::iterator* entry, std::string& out);
  bool PathFor(const file_identifier* entry, std::string& out);
  bool PathOfRawName(const char* raw, std::string& out);
  template <typename Entry>
  posix_file* OpenAt(Entry entry, int flags, bool shareLock);
  template <typename Entry>
  posix_dir* OpenDirAt(Entry entry);
  i_dir::iterator* AdoptSelfIterator(self_iterator* entry, const char* function);

  std::string path_;
  std::u16string fullPath_;    // path_ decoded, with a trailing "/"; filled by GetFullPath
  posix_watch* watch_ = nullptr;
};

// The attribute queries of both listing kinds, answered from an lstat of the current entry.
class posix_dir::stat_iterator : public i_dir::iterator {
 public:
  ~stat_iterator() override;
  file_identifier* GetIdentifier() override;
  const char16_t* GetName() override;
  uint64_t GetSize() override;
  uint64_t GetAllocatedSize() override;
  uint32_t GetKind() override;
  uint64_t GetModificationTime() override;
  uint64_t GetChangeTime() override;
  uint64_t GetAccessTime() override;
  uint32_t GetUnixMode() override;
  bool IsHidden() override;
  uint32_t GetUnixOwner() override;
  uint32_t GetUnixGroup() override;
  uint32_t GetLinkCount() override;
  uint32_t GetDeviceMajor() override;
  uint32_t GetDeviceMinor() override;
  uint64_t GetInode() override;
  const char16_t* GetLinkTarget() override;
  // The current entry's name in locale bytes, or null.
  virtual const char* GetRawName() = 0;
  // The status the answers above come from, as last read (nothing is read again); null when none is held.
  const struct stat64* GetStatus() const { return statValid_ ? &status_ : nullptr; }
  // Refreshes the status of the current entry.
  virtual void StatFile() = 0;
  virtual void AcquireAllocatedSize();

 protected:
  explicit stat_iterator(std::string base) : base_(std::move(base)) {}
  void DoStat(const char* path);
  // StatFile, then `answer` from the status, or `whenError` when an error is stored.
  template <typename T, typename Answer>
  T Stated(T whenError, Answer answer) {
    StatFile();
    return HasError() ? whenError : static_cast<T>(answer(status_));
  }
  void ResetEntryState();

  std::u16string name_;
  std::u16string linkTarget_;
  bool statValid_ = false;
  struct stat64 status_ {};
  std::string linkPath_;
  int64_t linkState_ = 0;     // 0 not read yet, > 0 read, -1 reading failed
  uint64_t allocatedSize_ = 0;
  bool allocatedSizeKnown_ = false;
  std::string base_;
};

// Walks the entries of one directory, skipping "." and "..".
class posix_dir::iterator : public posix_dir::stat_iterator {
 public:
  iterator(const char* path, DIR* stream);
  ~iterator() override;
  void Next() override;
  uint32_t GetKind() override;
  const char* GetRawName() override;
  void StatFile() override;
  void AcquireAllocatedSize() override;

 private:
  DIR* stream_;
  struct dirent64* entry_ = nullptr;
};

// Stands on exactly one path: the directory itself or one named entry. The first Next ends it.
class posix_dir::self_iterator : public posix_dir::stat_iterator {
 public:
  explicit self_iterator(const char* path);
  ~self_iterator() override;
  void Next() override;
  const char* GetRawName() override;
  void StatFile() override;

 private:
  std::string fullPath_;
};
