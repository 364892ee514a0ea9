#pragma once
// What every host-view test shares: the kinds a host's declarations spell the same way in every record
// (the GUID, the optional), and the casts by which a host hands its objects to the library and reads the
// library's objects back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace hostview {

// Offsets of members of records that hold strings and shared pointers: the compiler lays them out as for
// any standard-layout record, which is what a host relies on.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// A GUID: 16 stored bytes without alignment; Data1 (4 bytes), Data2 and Data3 (2 each) little-endian, then
// the 8 bytes of Data4.
struct HostGuid {
  uint8_t bytes[16];
};

// The GUID 0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9 as a host stores it, and its text.
inline constexpr HostGuid kHostGuid{
    {0x3D, 0x2C, 0x1B, 0x0A, 0x5F, 0x4E, 0x71, 0x60, 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
inline constexpr char kHostGuidText[] = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";
inline constexpr char kZeroGuidText[] = "00000000-0000-0000-0000-000000000000";

inline bool SameBytes(const HostGuid& a, const HostGuid& b) { return std::memcmp(a.bytes, b.bytes, 16) == 0; }

// Every optional shape: a one-byte flag followed by the value. The "optional_type" shape's flag is a null
// flag (true when empty); the disk models' "checked_type" and "optional" shapes hold `is_init` (true when a
// value is held).
template <typename T>
struct HostOptional {
  bool flag;
  T value;
};
template <typename T>
HostOptional<T> NullableHeld(T value) {
  return {false, value};
}
template <typename T>
HostOptional<T> InitHeld(T value) {
  return {true, value};
}

// A host's object handed to the library as the library's type, and the library's object read as the host's.
// Only once the sizes agree (the tests assert that first), or the library would reach past the object.
template <typename Library, typename Host>
Library& AsLibrary(Host& host) {
  return *reinterpret_cast<Library*>(&host);
}
template <typename Library, typename Host>
const Library& AsLibrary(const Host& host) {
  return *reinterpret_cast<const Library*>(&host);
}
template <typename Host, typename Library>
const Host& AsHost(const Library& library) {
  return *reinterpret_cast<const Host*>(&library);
}
template <typename Host, typename Library>
Host& AsHost(Library& library) {
  return *reinterpret_cast<Host*>(&library);
}

// One member of a layout comparison: its offset in the library's type and in the mirror.
struct MemberOffset {
  const char* name;
  size_t library;
  size_t host;
};

// Size, alignment and every member's offset of the library's type against the mirror.
template <typename Library, typename Host>
void ExpectLayout(std::initializer_list<MemberOffset> members) {
  EXPECT_EQ(sizeof(Library), sizeof(Host)) << "size";
  EXPECT_EQ(alignof(Library), alignof(Host)) << "alignment";
  for (const MemberOffset& m : members) EXPECT_EQ(m.library, m.host) << "offset of " << m.name;
}

}  // namespace hostview

// A row of ExpectLayout for `member` of the library's type `L` and the mirror `H` in scope.
#define HOSTVIEW_MEMBER(member) \
  ::hostview::MemberOffset { #member, offsetof(L, member), offsetof(H, member) }
