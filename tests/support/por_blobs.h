#pragma once
// Blobs of units written out byte by byte, as a peer sends them: the shapes that are costly for a sorted
// holder or a partner lookup. Shared by the Por tests and the peer-units benchmark, which must build the
// very same bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace porblob {

using Bytes = std::vector<unsigned char>;

inline void PutU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// A name: 0x0D, the byte count, then the text's bytes as UTF-16 code units (each byte a unit).
inline void PutName(Bytes& b, const std::string& name) {
  b.push_back(0x0D);
  PutU32(b, static_cast<std::uint32_t>(name.size() * 2));
  for (char c : name) {
    b.push_back(static_cast<unsigned char>(c));
    b.push_back(0);
  }
}

inline void PutNilUnit(Bytes& b) { b.insert(b.end(), {0x55, 0x00, 0x45}); }

inline void PutInt32Unit(Bytes& b, int value) {
  b.insert(b.end(), {0x55, 0x07});
  PutU32(b, static_cast<std::uint32_t>(value));
  b.push_back(0x45);
}

inline std::string Digits(long long i) {
  char text[24];
  std::snprintf(text, sizeof text, "%08lld", i);
  return text;
}

inline std::vector<int> Range(int n, bool descending) {
  std::vector<int> order;
  for (int i = 0; i < n; ++i) order.push_back(descending ? n - 1 - i : i);
  return order;
}

// A composite whose properties, named by eight digits, hold nil; in the order given.
inline Bytes NamedNils(const std::vector<int>& order) {
  Bytes b{0x55, 0x43};
  for (int i : order) {
    b.push_back(0x50);
    PutName(b, Digits(i));
    PutNilUnit(b);
  }
  b.push_back(0x45);
  return b;
}

// Nil with traits "t" holding the int32 values given, in that order.
inline Bytes SameNamedTraits(const std::vector<int>& values) {
  Bytes b{0x55, 0x00};
  for (int v : values) {
    b.push_back(0x54);
    PutName(b, "t");
    PutInt32Unit(b, v);
  }
  b.push_back(0x45);
  return b;
}

// Nil with two traits "n", each a nil with traits "m" = 0..k-1; the second also has "z" = nil.
inline Bytes NestedTraitSets(int k) {
  Bytes b{0x55, 0x00};
  for (int second = 0; second < 2; ++second) {
    b.push_back(0x54);
    PutName(b, "n");
    b.insert(b.end(), {0x55, 0x00});
    for (int i = 0; i < k; ++i) {
      b.push_back(0x54);
      PutName(b, "m");
      PutInt32Unit(b, i);
    }
    if (second == 1) {
      b.push_back(0x54);
      PutName(b, "z");
      PutNilUnit(b);
    }
    b.push_back(0x45);
  }
  b.push_back(0x45);
  return b;
}

}  // namespace porblob
