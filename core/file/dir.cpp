// Default bodies of the directory interfaces, the POSIX layer's entry identifier and notification sinks.
#include <cstring>
#include <new>

#include "core/common/messages.h"
#include "core/include/file/dir.h"

namespace {
constexpr const char kDirSource[] = "core/file/dir";
constexpr const char kDirHeaderSource[] = "core/include/file/dir";
}  // namespace

// ---- identifiers

file_identifier::~file_identifier() = default;

// Header of the shared block; the UTF-16 name with its NUL follows it, then the raw bytes.
struct the_identifier::block {
  std::atomic<uint64_t> references;
  const char* raw;  // the raw bytes within this block, or null

  char16_t* Name() { return reinterpret_cast<char16_t*>(this + 1); }
};

namespace {
// The block every empty identifier shares: its count starts at 1, so it is never freed.
struct empty_identifier_block {
  std::atomic<uint64_t> references{1};
  const char* raw = nullptr;
  char16_t name[1] = {0};
};
empty_identifier_block g_emptyIdentifier;
}  // namespace

the_identifier::the_identifier(const char16_t* name, const char* raw, uint32_t rawSize) {
  size_t nameLength = 0;
  if (name) {
    while (name[nameLength]) ++nameLength;
  }
  if (nameLength == 0 && rawSize == 0) {
    g_emptyIdentifier.references.fetch_add(1);
    block_ = reinterpret_cast<block*>(&g_emptyIdentifier);
    return;
  }
  const size_t nameBytes = (nameLength + 1) * sizeof(char16_t);
  // One byte more than asked: the raw name is used as a C string, so it always ends in a NUL.
  void* memory = ::operator new(sizeof(block) + nameBytes + rawSize + 1);
  block_ = new (memory) block{{1}, nullptr};
  char16_t* storedName = block_->Name();
  if (nameLength) std::memcpy(storedName, name, nameLength * sizeof(char16_t));
  storedName[nameLength] = 0;
  if (rawSize) {
    char* storedRaw = reinterpret_cast<char*>(storedName) + nameBytes;
    std::memcpy(storedRaw, raw, rawSize);
    storedRaw[rawSize] = 0;
    block_->raw = storedRaw;
  }
}

the_identifier::the_identifier(const the_identifier& other) : file_identifier(), block_(other.block_) {
  block_->references.fetch_add(1);
}

the_identifier::~the_identifier() {
  if (block_->references.fetch_sub(1) == 1) {
    block_->~block();
    ::operator delete(block_);
  }
}

file_identifier* the_identifier::Clone() const { return new (std::nothrow) the_identifier(*this); }

const char16_t* the_identifier::GetName() const { return block_->Name(); }
const char* the_identifier::GetRawName() const { return block_->raw; }
bool the_identifier::SharesEmptyBlock() const {
  return block_ == reinterpret_cast<const block*>(&g_emptyIdentifier);
}

notification_sink::~notification_sink() = default;

// ---- i_dir

i_dir* i_dir::CloneDir() { return nullptr; }

i_dir* i_dir::OpenSpecialDir(int32_t id) {
  StoreNotSupported(*this, kDirHeaderSource, "OpenSpecialDir", 178);
  return nullptr;
}

const char16_t* i_dir::GetFullPath() { return nullptr; }

uint32_t i_dir::GetCapabilities() { return 137; }

void i_dir::GetDriveSize(uint64_t* total, uint64_t* free, uint64_t* available) {
  *total = 0;
  *free = 0;
  *available = 0;
  StoreNotSupported(*this, kDirSource, "GetDriveSize", 27);
}

void i_dir::GetVolumeLabel(char16_t* buffer, int32_t size) {
  if (size > 0) buffer[0] = 0;
  StoreNotSupported(*this, kDirSource, "GetVolumeLabel", 35);
}

bool i_dir::IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }
char16_t i_dir::GetSeparator() { return u'\\'; }
bool i_dir::IsCaseSensitive() { return false; }

void i_dir::IOCTL(void* request) { StoreNotSupported(*this, kDirHeaderSource, "IOCTL", 194); }

void i_dir::EnableNotification(notification_sink* sink) {
  StoreNotSupported(*this, kDirHeaderSource, "EnableNotification", 196);
}

void i_dir::ResumeNotification() {}

dir_and_identifier i_dir::ResolveSymLinks(const file_identifier* entry) {
  i_dir* self = OpenDir(u".");
  if (HasError() || !entry) return {self, nullptr};
  file_identifier* clone = entry->Clone();
  if (!clone) {
    delete self;
    SetError(kFileErrorNoMemory, Common::Msg::FILE_NO_MEMORY, FileSite(kDirSource, "ResolveSymLinks", 49));
    return {nullptr, nullptr};
  }
  return {self, clone};
}

uint64_t i_dir::ReservedOperation1() { return 0; }
std::pair<uint64_t, uint64_t> i_dir::ReservedOperation2() { return {0, 0}; }
uint64_t i_dir::ReservedOperation3() { return 0; }

i_dir::~i_dir() = default;

// ---- i_dir::iterator

i_dir::iterator::~iterator() = default;
uint32_t i_dir::iterator::ReservedOperation1() { return 0; }
const char16_t* i_dir::iterator::GetLongName() { return GetName(); }
uint32_t i_dir::iterator::ReservedOperation2() { return 0; }
uint64_t i_dir::iterator::GetAllocatedSize() { return GetSize(); }
uint64_t i_dir::iterator::GetModificationTime() { return 0; }
uint64_t i_dir::iterator::GetChangeTime() { return 0; }
uint64_t i_dir::iterator::GetCreationTime() { return 0; }
uint64_t i_dir::iterator::GetAccessTime() { return 0; }
uint32_t i_dir::iterator::GetDOSAttributes() { return 0xFFFFFFFFu; }
uint32_t i_dir::iterator::GetUnixMode() { return 0xFFFFFFFFu; }
bool i_dir::iterator::IsHidden() { return false; }
uint32_t i_dir::iterator::GetUnixOwner() { return 0xFFFFFFFFu; }
uint32_t i_dir::iterator::GetUnixGroup() { return 0xFFFFFFFFu; }
uint32_t i_dir::iterator::ReservedOperation3() { return 0; }
uint32_t i_dir::iterator::GetLinkCount() { return 1; }
uint32_t i_dir::iterator::GetDeviceMajor() { return 0; }
uint32_t i_dir::iterator::GetDeviceMinor() { return 0; }
uint32_t i_dir::iterator::ReservedOperation4() { return 1; }
uint64_t i_dir::iterator::GetInode() { return 0; }
const char16_t* i_dir::iterator::GetLinkTarget() { return nullptr; }

// ---- si_dir, ri_dir

i_dir* si_dir::OpenSpecialDir(int32_t id) {
  StoreNotSupported(*this, kDirHeaderSource, "OpenSpecialDir", 276);
  return nullptr;
}
si_dir::~si_dir() = default;

i_dir* ri_dir::OpenSpecialDir(int32_t id) {
  StoreNotSupported(*this, kDirHeaderSource, "OpenSpecialDir", 290);
  return nullptr;
}
ri_dir::~ri_dir() = default;

// ---- o_dir, ro_dir

void o_dir::CreateHardLink(const char16_t* newName, const char16_t* existingName) {
  StoreNotSupported(*this, kDirHeaderSource, "CreateHardLink", 218);
}

void o_dir::CreateSymLink(const char16_t* name, const char16_t* target) {
  StoreNotSupported(*this, kDirHeaderSource, "CreateSymLink", 223);
}

void o_dir::SetAccessRights(const char16_t* name, const access_rights* rights) {
  StoreNotSupported(*this, kDirHeaderSource, "SetAccessRights", 229);
}

void o_dir::SetDOSAttributes(const char16_t* name, uint32_t attributes) {
  StoreNotSupported(*this, kDirHeaderSource, "SetDOSAttributes", 232);
}

void o_dir::SetUnixPermissions(const char16_t* name, uint32_t mode) {
  StoreNotSupported(*this, kDirHeaderSource, "SetUnixPermissions", 235);
}

void o_dir::SetUnixOwner(const char16_t* name, uint32_t uid, uint32_t gid) {
  StoreNotSupported(*this, kDirHeaderSource, "SetUnixOwner", 238);
}

void o_dir::CreateDeviceNode(const char16_t* name, uint32_t kind, uint32_t mode, uint32_t major, uint32_t minor) {
  StoreNotSupported(*this, kDirHeaderSource, "CreateDeviceNode", 243);
}

void o_dir::IOCTL(void* request) { StoreNotSupported(*this, kDirHeaderSource, "IOCTL", 244); }

o_dir::~o_dir() = default;
ro_dir::~ro_dir() = default;

// ---- rio_dir

i_dir* rio_dir::CloneDir() { return OpenDir(u"."); }

i_dir* rio_dir::OpenSpecialDir(int32_t id) {
  StoreNotSupported(*this, kDirHeaderSource, "OpenSpecialDir", 334);
  return nullptr;
}

void rio_dir::IOCTL(void* request) { i_dir::IOCTL(request); }

rio_dir::~rio_dir() = default;

o_file* rio_dir::CreateView(const char16_t* name, bool shareLock, const access_rights* rights) {
  return Create(name, shareLock, rights);
}

o_dir* rio_dir::OpenDirView(const char16_t* name) { return OpenDir(name); }

o_dir* rio_dir::OpenDirOfPathView(const char16_t** path) { return OpenDirOfPath(path); }
