#include "core/common/guid.h"

#include <cstdio>
#include <cstring>

#include "core/common/assert.h"

namespace Common {

namespace {
constexpr char kTextForm[] = "%08X-%04hX-%04hX-%02X%02X-%02X%02X%02X%02X%02X%02X";
constexpr size_t kTextSize = 37;  // 36 characters and the NUL

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The written form itself (hex digits of either case where kTextForm has them, hyphens where it has
// them; anything may follow), which the scan reads to the same values. Replies carry many GUIDs, and the
// scan costs some thirty times this.
bool ParseWrittenForm(Guid& out, const char* t) {
  uint8_t bytes[16];
  size_t at = 0;
  for (size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return false;
      continue;
    }
    const int high = HexValue(t[i]);
    const int low = high < 0 ? -1 : HexValue(t[i + 1]);
    if (low < 0) return false;
    bytes[at++] = static_cast<uint8_t>(high << 4 | low);
    ++i;
  }
  out.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
              static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  out.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  out.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) out.Data4[i] = bytes[8 + i];
  return true;
}
}  // namespace

GuidTemplate<LittleEndian>::GuidTemplate(const char* text) { ParseGuid(*this, text); }

bool GenerateGuid(Guid& out, uint64_t kind) {
  if (kind != 0) {
    SafeAssert("false", "core/common/guid", 56);
    return false;
  }
  Guid guid;
  FillRandom(&guid, sizeof guid);
  guid.Data3 = static_cast<uint16_t>((guid.Data3 & 0x0FFF) | 0x4000);
  guid.Data4[0] = static_cast<uint8_t>((guid.Data4[0] & 0x3F) | 0x80);
  out = guid;
  return true;
}

char* GuidToString(const Guid& g, char* buffer) {
  if (buffer == nullptr) return nullptr;
  std::snprintf(buffer, kTextSize, kTextForm, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

std::string GuidToString(const Guid& guid) {
  char buffer[kTextSize];
  return GuidToString(guid, buffer);
}

bool ParseGuid(Guid& out, const char* t) {
  if (t == nullptr) {
    SafeAssert("t", "core/common/guid", 88);
    return false;
  }
  if (ParseWrittenForm(out, t)) return true;
  unsigned int data1 = 0;
  unsigned short data2 = 0, data3 = 0;
  unsigned int data4[8] = {};
  int fields = std::sscanf(t, kTextForm, &data1, &data2, &data3, &data4[0], &data4[1], &data4[2], &data4[3],
                           &data4[4], &data4[5], &data4[6], &data4[7]);
  if (fields != 11) return false;
  out.Data1 = data1;
  out.Data2 = data2;
  out.Data3 = data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = static_cast<uint8_t>(data4[i]);
  return true;
}

}  // namespace Common
