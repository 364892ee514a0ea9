#pragma once
// Directories of the file layer, their listings (iterators), entry identifiers and change-notification
// sinks. Failures are stored errors, as everywhere in the file layer (see file.h). Names are NUL-terminated
// UTF-16 strings; results that are objects are new objects owned by the caller, or null on failure.
//
// A host is compiled against the order of the virtual operations, not against this header: keep every
// declaration (destructors included) where it is.
#include <atomic>
#include <cstdint>
#include <utility>

#include "core/include/file/file.h"

// Kinds of directory entries, shared by the iterators, CreateDeviceNode and the backup stream.
enum file_kind : uint32_t {
  kFileKindRegular = 0,  // and every type not listed
  kFileKindCharDevice = 1,
  kFileKindBlockDevice = 2,
  kFileKindFifo = 3,
  kFileKindSocket = 4,
  kFileKindSymLink = 5,
  kFileKindDirectory = 128,
};

// The opaque name of a directory entry.
class file_identifier {
 public:
  virtual ~file_identifier();
  // A copy the caller owns, or null when memory is exhausted.
  virtual file_identifier* Clone() const = 0;
};

// The identifier of the POSIX layer: the entry's UTF-16 name and the raw bytes the operating system uses for
// it, in one shared, reference-counted block. Identifiers made from an empty name and no raw bytes share
// one static block that is never freed.
class the_identifier : public file_identifier {
 public:
  // A null name is the empty name. `raw` holds `rawSize` bytes (no raw name when rawSize is 0).
  the_identifier(const char16_t* name, const char* raw, uint32_t rawSize);
  the_identifier(const the_identifier& other);
  the_identifier& operator=(const the_identifier&) = delete;
  ~the_identifier() override;
  file_identifier* Clone() const override;

  const char16_t* GetName() const;
  // The raw name bytes, or null when the identifier has none.
  const char* GetRawName() const;

  // True when this identifier uses the shared block of empty identifiers.
  bool SharesEmptyBlock() const;

 private:
  struct block;
  block* block_;
};

class i_dir;

// Implemented by the user of EnableNotification; reference counted. Releasing the last reference destroys
// the sink through its virtual (deleting) destructor.
class notification_sink {
 public:
  notification_sink() = default;
  notification_sink(const notification_sink&) = delete;
  notification_sink& operator=(const notification_sink&) = delete;

  virtual void Notify(i_dir* changed) = 0;
  virtual ~notification_sink();

  void AddRef() { references_.fetch_add(1); }
  void Release() {
    if (references_.fetch_sub(1) == 1) delete this;
  }
  uint64_t GetReferenceCount() const { return references_.load(); }

 private:
  std::atomic<uint64_t> references_{1};  // the creator's reference
};

// The caller's access-rights record of Create, CreateDir and SetAccessRights; the POSIX layer reads only the
// permission bits.
struct access_rights {
  uint32_t reserved;
  uint32_t unix_permissions;
};

using dir_and_identifier = std::pair<i_dir*, file_identifier*>;

// A directory opened for reading.
class i_dir : public virtual file_object {
 public:
  class iterator;

  // The share-lock flag of the open operations: false = the implementation may take a whole-file share lock
  // at open; true = no lock at open and the file's range locks are live.
  virtual ri_file* OpenI(const char16_t* name, bool shareLock) = 0;
  virtual ri_file* OpenI(iterator* entry, bool shareLock) = 0;
  virtual ri_file* OpenI(const file_identifier* entry, bool shareLock) = 0;
  virtual i_dir* OpenDir(const char16_t* name) = 0;
  virtual i_dir* OpenDir(iterator* entry) = 0;
  virtual i_dir* OpenDir(const file_identifier* entry) = 0;
  // Opens the directory part of *path and advances *path to its last component.
  virtual i_dir* OpenDirOfPath(const char16_t** path) = 0;
  virtual i_dir* CloneDir();
  virtual i_dir* OpenSpecialDir(int32_t id);
  virtual iterator* GetIterator() = 0;
  virtual iterator* GetIterator(const char16_t* name) = 0;
  virtual iterator* GetIterator(const file_identifier* entry) = 0;
  virtual iterator* GetSelfIterator() = 0;
  // Owned by the directory; null by default.
  virtual const char16_t* GetFullPath();
  // 0: the same directory; 1: `other` lies inside this one; 2: otherwise.
  virtual int32_t Contains(i_dir* other) = 0;
  virtual int32_t CompareIdentifiers(const file_identifier* first, const file_identifier* second) = 0;
  virtual uint32_t GetCapabilities();
  virtual void GetDriveSize(uint64_t* total, uint64_t* free, uint64_t* available);
  virtual void GetVolumeLabel(char16_t* buffer, int32_t size);
  virtual bool IsSeparator(char16_t c);
  virtual char16_t GetSeparator();
  virtual bool IsCaseSensitive();
  void IOCTL(void* request) override;
  // A sink starts watching this directory; null stops it.
  virtual void EnableNotification(notification_sink* sink);
  virtual void ResumeNotification();
  virtual dir_and_identifier ResolveSymLinks(const file_identifier* entry);
  // Kept for the order of the table; nothing calls them.
  virtual uint64_t ReservedOperation1();
  virtual std::pair<uint64_t, uint64_t> ReservedOperation2();
  virtual uint64_t ReservedOperation3();
  ~i_dir() override;
};

// A position in a directory listing. An iterator is handed out standing on its first entry; the caller
// reads the entry, calls Next, and stops when the iterator holds an error (0x40002 marks the normal end).
class i_dir::iterator : public virtual file_object {
 public:
  ~iterator() override;
  virtual void Next() = 0;
  virtual file_identifier* GetIdentifier() = 0;
  virtual const char16_t* GetName() = 0;
  virtual uint32_t ReservedOperation1();
  virtual const char16_t* GetLongName();
  virtual uint32_t ReservedOperation2();
  virtual uint64_t GetSize() = 0;
  virtual uint64_t GetAllocatedSize();
  virtual uint32_t GetKind() = 0;
  // Times in milliseconds since 1970-01-01 00:00 UTC.
  virtual uint64_t GetModificationTime();
  virtual uint64_t GetChangeTime();
  virtual uint64_t GetCreationTime();
  virtual uint64_t GetAccessTime();
  // All ones: no DOS attribute word.
  virtual uint32_t GetDOSAttributes();
  virtual uint32_t GetUnixMode();
  virtual bool IsHidden();
  virtual uint32_t GetUnixOwner();
  virtual uint32_t GetUnixGroup();
  virtual uint32_t ReservedOperation3();
  virtual uint32_t GetLinkCount();
  virtual uint32_t GetDeviceMajor();
  virtual uint32_t GetDeviceMinor();
  virtual uint32_t ReservedOperation4();
  virtual uint64_t GetInode();
  virtual const char16_t* GetLinkTarget();
};

class si_dir : public i_dir {
 public:
  i_dir* OpenSpecialDir(int32_t id) override;
  ~si_dir() override;
};

class ri_dir : public si_dir {
 public:
  i_dir* OpenSpecialDir(int32_t id) override;
  ~ri_dir() override;
};

// A directory opened for writing.
class o_dir : public virtual file_object {
 public:
  virtual o_file* OpenO(const char16_t* name, bool shareLock) = 0;
  virtual void Remove(const char16_t* name) = 0;
  virtual void Rename(const char16_t* oldName, const char16_t* newName) = 0;
  virtual void CreateHardLink(const char16_t* newName, const char16_t* existingName);
  virtual void CreateSymLink(const char16_t* name, const char16_t* target);
  virtual void CreateDir(const char16_t* name, const access_rights* rights) = 0;
  virtual void RemoveDir(const char16_t* name) = 0;
  virtual void SetAccessRights(const char16_t* name, const access_rights* rights);
  virtual void SetDOSAttributes(const char16_t* name, uint32_t attributes);
  virtual void SetUnixPermissions(const char16_t* name, uint32_t mode);
  virtual void SetUnixOwner(const char16_t* name, uint32_t uid, uint32_t gid);
  // kind: an entry kind from 0 (regular file) to 4 (socket).
  virtual void CreateDeviceNode(const char16_t* name, uint32_t kind, uint32_t mode, uint32_t major,
                                uint32_t minor);
  void IOCTL(void* request) override;
  virtual o_file* Create(const char16_t* name, bool shareLock, const access_rights* rights) = 0;
  virtual o_dir* OpenDir(const char16_t* name) = 0;
  virtual o_dir* OpenDirOfPath(const char16_t** path) = 0;
  ~o_dir() override;
};

class ro_dir : public o_dir {
 public:
  ro_file* Create(const char16_t* name, bool shareLock, const access_rights* rights) override = 0;
  ~ro_dir() override;
};

// A directory for reading and writing. The o_dir operations that i_dir also has (IOCTL, OpenDir,
// OpenDirOfPath) and Create reach the read-write bodies.
class rio_dir : public ri_dir, public ro_dir {
 public:
  using i_dir::OpenDir;
  using i_dir::OpenDirOfPath;
  using ro_dir::Create;

  i_dir* CloneDir() override;
  i_dir* OpenSpecialDir(int32_t id) override;
  void IOCTL(void* request) override;
  ~rio_dir() override;

  o_file* OpenO(const char16_t* name, bool shareLock) override = 0;
  virtual o_file* OpenO(iterator* entry, bool shareLock) = 0;
  virtual o_file* OpenO(const file_identifier* entry, bool shareLock) = 0;
  virtual rio_file* OpenIO(const char16_t* name, bool shareLock) = 0;
  virtual rio_file* OpenIO(iterator* entry, bool shareLock) = 0;
  virtual rio_file* OpenIO(const file_identifier* entry, bool shareLock) = 0;
  rio_file* Create(const char16_t* name, bool shareLock, const access_rights* rights) override = 0;
  // The o_file / o_dir interfaces of Create, OpenDir and OpenDirOfPath (null stays null).
  virtual o_file* CreateView(const char16_t* name, bool shareLock, const access_rights* rights);
  virtual o_dir* OpenDirView(const char16_t* name);
  virtual o_dir* OpenDirOfPathView(const char16_t** path);
  rio_dir* OpenDir(const char16_t* name) override = 0;
  rio_dir* OpenDirOfPath(const char16_t** path) override = 0;
};
