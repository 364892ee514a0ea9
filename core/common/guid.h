#pragma once
// GUIDs, their text form (the one the packets carry) and the random bytes behind new ones.
#include <compare>
#include <cstdint>
#include <string>

namespace Common {

// Byte order of the integer fields in memory.
struct LittleEndian {};

template <typename ByteOrder>
struct GuidTemplate;

// The stored bytes of a GUID: packed, so it has no alignment of its own and follows a narrower member
// directly, wherever records embed it. Its fields are read and written by value only: a reference or
// pointer to one of them may be misaligned.
template <>
struct __attribute__((packed)) GuidTemplate<LittleEndian> {
  uint32_t Data1 = 0;
  uint16_t Data2 = 0;
  uint16_t Data3 = 0;
  uint8_t Data4[8] = {};

  GuidTemplate() = default;
  // The GUID of a text in the text form; the all-zero GUID when it does not parse.
  explicit GuidTemplate(const char* text);

  friend bool operator==(const GuidTemplate&, const GuidTemplate&) = default;
  friend auto operator<=>(const GuidTemplate&, const GuidTemplate&) = default;
};
static_assert(sizeof(GuidTemplate<LittleEndian>) == 16 && alignof(GuidTemplate<LittleEndian>) == 1);

using Guid = GuidTemplate<LittleEndian>;

// Kind 0: a random (version 4) GUID. Any other kind is reported as an assertion and gives false, leaving
// the output unchanged.
bool GenerateGuid(Guid& out, uint64_t kind);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case, no braces.
std::string GuidToString(const Guid& guid);
// Writes the text into a buffer of at least 37 bytes and returns it; a null buffer gives null.
char* GuidToString(const Guid& guid, char* buffer);

// Reads the text form (digits of either case); false, leaving the output unchanged, when it does not parse.
bool ParseGuid(Guid& out, const char* text);

// Fills the buffer with random bytes from the system's random device, or from rand() when the device
// fails (reported as an assertion). Always true.
bool FillRandom(void* buffer, uint32_t size);

}  // namespace Common
