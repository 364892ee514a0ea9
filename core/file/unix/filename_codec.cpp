#include "core/file/unix/filename_codec.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/common/mutex.h"

namespace {

constexpr char16_t kKeptFirst = 0xF880;
constexpr char16_t kKeptLast = 0xF8FF;
constexpr char16_t kKeptBase = 0xF800;

bool IsKeptByte(char16_t unit) { return unit >= kKeptFirst && unit <= kKeptLast; }

// An ICU converter is not thread-safe: every use holds this lock. The pointer itself is atomic because the
// encoding shortcut looks at it without the lock.
Common::Mutex g_codecLock;
std::atomic<UConverter*> g_converter{nullptr};
// Tests only: a named character set in place of the default one. This ICU build always answers UTF-8 for
// the default, whatever ucnv_setDefaultName was told, so the test seam has to name the converter itself.
std::string g_converterNameForTests;

char16_t KeptUnit(unsigned char byte) { return byte >= 0x80 ? static_cast<char16_t>(kKeptBase + byte) : byte; }

// Undecodable bytes become kept units, so every name the system hands out can be named again. Each unit is
// written at its own byte's offset, so that DecodeFileName sees one byte behind every kept unit.
void KeepUndecodableBytes(const void*, UConverterToUnicodeArgs* args, const char* codeUnits, int32_t length,
                          UConverterCallbackReason reason, UErrorCode* error) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  *error = U_ZERO_ERROR;
  for (int32_t i = 0; i < length; ++i) {
    const UChar unit = KeptUnit(static_cast<unsigned char>(codeUnits[i]));
    ucnv_cbToUWriteUChars(args, &unit, 1, i, error);
  }
}

// A kept unit turns back into its byte; any other unencodable character fails the conversion.
void RestoreKeptBytes(const void*, UConverterFromUnicodeArgs* args, const UChar*, int32_t, UChar32 codePoint,
                      UConverterCallbackReason reason, UErrorCode* error) {
  if (reason != UCNV_UNASSIGNED || codePoint < kKeptFirst || codePoint > kKeptLast) return;
  *error = U_ZERO_ERROR;
  const char byte = static_cast<char>(codePoint - kKeptBase);
  ucnv_cbFromUWriteBytes(args, &byte, 1, 0, error);
}

// Under g_codecLock.
UConverter* Converter() {
  UConverter* converter = g_converter.load(std::memory_order_acquire);
  if (converter) return converter;
  UErrorCode error = U_ZERO_ERROR;
  converter = ucnv_open(g_converterNameForTests.empty() ? nullptr : g_converterNameForTests.c_str(), &error);
  if (U_FAILURE(error) || !converter) abort();  // the file layer cannot name any file without it
  ucnv_setToUCallBack(converter, KeepUndecodableBytes, nullptr, nullptr, nullptr, &error);
  ucnv_setFromUCallBack(converter, RestoreKeptBytes, nullptr, nullptr, nullptr, &error);
  if (U_FAILURE(error)) abort();
  g_converter.store(converter, std::memory_order_release);
  return converter;
}

// Appends the converted run; false when it cannot be converted.
bool AppendConverted(std::string& out, const char16_t* run, int32_t length, UConverter* converter) {
  const icu::UnicodeString text(run, length);
  UErrorCode error = U_ZERO_ERROR;
  const int32_t needed = text.extract(nullptr, 0, converter, error);
  if (U_FAILURE(error) && error != U_BUFFER_OVERFLOW_ERROR && error != U_STRING_NOT_TERMINATED_WARNING)
    return false;
  std::vector<char> buffer(static_cast<size_t>(needed) + 1);
  error = U_ZERO_ERROR;
  const int32_t written = text.extract(buffer.data(), needed + 1, converter, error);
  if (U_FAILURE(error)) return false;
  out.append(buffer.data(), static_cast<size_t>(written));
  return true;
}

}  // namespace

void EncodeFileName(std::string& out, const char16_t* name) {
  out.clear();
  if (!name) return;
  size_t length = 0;
  bool plain = true;
  for (; name[length]; ++length)
    if (name[length] >= 0x80 && !IsKeptByte(name[length])) plain = false;
  // Plain names need no converter, which is then not opened at all.
  if (plain && !g_converter.load(std::memory_order_acquire)) {
    for (size_t i = 0; i < length; ++i) out.push_back(static_cast<char>(name[i] & 0xFF));
    return;
  }
  Common::ScopedLock<Common::Mutex> guard(g_codecLock);
  UConverter* converter = Converter();
  size_t i = 0;
  while (i < length) {
    if (IsKeptByte(name[i])) {
      out.push_back(static_cast<char>(name[i] & 0xFF));
      ++i;
      continue;
    }
    size_t end = i;
    while (end < length && !IsKeptByte(name[end])) ++end;
    if (!AppendConverted(out, name + i, static_cast<int32_t>(end - i), converter)) {
      out.clear();
      return;
    }
    i = end;
  }
}

void DecodeFileName(std::u16string& out, const char* bytes) {
  out.clear();
  if (!bytes) return;
  const size_t length = strlen(bytes);
  if (length > static_cast<size_t>(INT32_MAX / 2)) return;
  std::vector<UChar> units;
  std::vector<int32_t> offsets;  // of each unit: where the bytes it was decoded from begin
  size_t produced = 0;
  {
    Common::ScopedLock<Common::Mutex> guard(g_codecLock);
    UConverter* converter = Converter();
    // One conversion over all the bytes, so that every unit has its offset; on the rare charset that gives
    // more than two units per byte, again with more room.
    for (size_t capacity = 2 * length + 2;; capacity *= 2) {
      units.resize(capacity);
      offsets.resize(capacity);
      ucnv_resetToUnicode(converter);
      UErrorCode error = U_ZERO_ERROR;
      UChar* target = units.data();
      const char* source = bytes;
      ucnv_toUnicode(converter, &target, units.data() + capacity, &source, bytes + length, offsets.data(), true,
                     &error);
      if (error == U_BUFFER_OVERFLOW_ERROR && capacity < static_cast<size_t>(INT32_MAX) / 2) continue;
      if (U_FAILURE(error)) return;
      produced = static_cast<size_t>(target - units.data());
      break;
    }
  }
  // A character in U+F880-U+F8FF decoded from valid bytes would encode as one byte, and so name another
  // file: the units decoded from the same bytes as it become the kept units of those bytes instead.
  out.reserve(produced);
  for (size_t at = 0; at < produced;) {
    size_t end = at + 1;
    while (end < produced && offsets[end] == offsets[at]) ++end;
    bool kept = false;
    for (size_t i = at; i < end; ++i) kept |= IsKeptByte(units[i]);
    const int64_t from = offsets[at];
    const int64_t to = end < produced ? offsets[end] : static_cast<int64_t>(length);
    if (kept && from >= 0 && to > from) {
      for (int64_t i = from; i < to; ++i) out.push_back(KeptUnit(static_cast<unsigned char>(bytes[i])));
    } else {
      out.append(reinterpret_cast<const char16_t*>(units.data() + at), end - at);
    }
    at = end;
  }
}

const char* GetFileSystemName(uint32_t type) {
  switch (type) {
    case 0xADF5: return "adfs";
    case 0xADFF: return "affs";
    case 0x42465331: return "befs";
    case 0x1BADFACE: return "bfs";
    case 0x9123683E: return "btrfs";
    case 0xFF534D42: return "cifs";
    case 0x73757245: return "coda";
    case 0x012FF7B7: return "coh";
    case 0x28CD3D45: return "cramfs";
    case 0x1373: return "devfs";
    case 0x00414A53: return "efs";
    case 0x137D: case 0xEF51: case 0xEF53: return "ext2";
    case 0x4244: return "hfs";
    case 0xF995E849: return "hpfs";
    case 0x958458F6: return "hugetlbfs";
    case 0x9660: return "isofs";
    case 0x72B6: return "jffs2";
    case 0x3153464A: return "jfs";
    case 0x137F: case 0x138F: case 0x2468: case 0x2478: return "minix";
    case 0x564C: return "ncpfs";
    case 0x6969: return "nfs";
    case 0x5346544E: return "ntfs";
    case 0x9FA1: return "openprom";
    case 0x9FA0: return "procfs";
    case 0x002F: return "qnx4fs";
    case 0x52654973: return "reiserfs";
    case 0x7275: return "romfs";
    case 0x517B: return "smbfs";
    case 0x012FF7B5: case 0x012FF7B6: return "sysvfs";
    case 0x01021994: return "tmpfs";
    case 0x15013346: return "udf";
    case 0x00011954: return "ufs";
    case 0x9FA2: return "usbfs";
    case 0x4D44: return "vfat";
    case 0xA501FCF5: return "vxfs";
    case 0x012FF7B4: return "xenix";
    case 0x58465342: return "xfs";
    case 0x012FD16D: return "xiafs";
    default: return "";
  }
}

namespace FileNameCodecTesting {

void ResetConverter(const char* converterName) {
  Common::ScopedLock<Common::Mutex> guard(g_codecLock);
  if (UConverter* converter = g_converter.exchange(nullptr)) ucnv_close(converter);
  g_converterNameForTests = converterName ? converterName : "";
}

bool IsConverterOpen() { return g_converter.load() != nullptr; }

}  // namespace FileNameCodecTesting
