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
inline void PutU64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// Text and its terminating zero.
inline void PutZeroEnded(Bytes& b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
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

// ---- Error values: records of the error wire form (code, line tag, UTF-8 text, fields, 0), head first.

// One named field of a record: a number ("N"), an 8-bit text ("A") or a UTF-16 one ("W", sent as UTF-8).
struct ErrorField {
  std::string name;
  char type;
  std::uint64_t number = 0;
  std::string text;
};
inline ErrorField NumberField(const std::string& name, std::uint64_t number) { return {name, 'N', number, {}}; }
inline ErrorField AnsiField(const std::string& name, const std::string& text) { return {name, 'A', 0, text}; }
inline ErrorField WideField(const std::string& name, const std::string& text) { return {name, 'W', 0, text}; }

struct ErrorRecordSpec {
  std::uint32_t code;
  std::vector<ErrorField> fields;
  std::string text = "e";
  std::uint64_t lineTag = 0;
};

inline Bytes ErrorWire(const std::vector<ErrorRecordSpec>& chain) {
  Bytes wire{0x01};
  for (const ErrorRecordSpec& record : chain) {
    PutU32(wire, record.code);
    PutU64(wire, record.lineTag);
    PutZeroEnded(wire, record.text);
    for (const ErrorField& field : record.fields) {
      PutZeroEnded(wire, field.name);
      wire.push_back(static_cast<unsigned char>(field.type));
      if (field.type == 'N') {
        PutU64(wire, field.number);
      } else {
        PutZeroEnded(wire, field.text);
      }
    }
    wire.push_back(0x00);
  }
  return wire;
}

// A chain of `records` records of code 0x40001, each with its index as line tag, an empty text and no
// fields (the error wire form bounds no chain).
inline Bytes ErrorChainWire(std::uint32_t records) {
  std::vector<ErrorRecordSpec> chain;
  chain.reserve(records);
  for (std::uint32_t i = 0; i < records; ++i) chain.push_back({0x40001, {}, "", i});
  return ErrorWire(chain);
}

// A unit of the error kind holding the chain.
inline void PutErrorUnit(Bytes& b, const std::vector<ErrorRecordSpec>& chain) {
  const Bytes wire = ErrorWire(chain);
  b.insert(b.end(), {0x55, 0x0E});
  PutU32(b, static_cast<std::uint32_t>(wire.size()));
  b.insert(b.end(), wire.begin(), wire.end());
  b.push_back(0x45);
}

// Errors of code 5 that the error order tells apart only beyond their head code; the i-th of a family.
enum class ErrorFamily {
  kNumberField,     // the head's number field "code" holds i
  kReasonCode,      // a reason of code 1000 + i
  kReasonField,     // a reason of code 7 whose number field "code" holds i
  kWideField,       // the head's UTF-16 field "code" holds i in digits
  kAnsiField,       // the head's 8-bit field "code" holds i in digits
};

// The last field of a list ("$module") takes no part in the order; it is there so that "code" does.
inline std::vector<ErrorRecordSpec> FamilyError(ErrorFamily family, long long i) {
  const ErrorField module = AnsiField("$module", "por");
  switch (family) {
    case ErrorFamily::kNumberField:
      return {{5, {NumberField("code", static_cast<std::uint64_t>(i)), module}}};
    case ErrorFamily::kReasonCode:
      return {{5, {module}}, {static_cast<std::uint32_t>(1000 + i), {module}}};
    case ErrorFamily::kReasonField:
      return {{5, {module}}, {7, {NumberField("code", static_cast<std::uint64_t>(i)), module}}};
    case ErrorFamily::kWideField:
      return {{5, {WideField("code", Digits(i)), module}}};
    case ErrorFamily::kAnsiField:
      return {{5, {AnsiField("code", Digits(i)), module}}};
  }
  return {};
}

// Nil with traits "t", the family's errors `first`, `first` + 1, ... (`count` of them).
inline Bytes ErrorTraits(ErrorFamily family, long long first, long long count) {
  Bytes b{0x55, 0x00};
  for (long long i = first; i < first + count; ++i) {
    b.push_back(0x54);
    PutName(b, "t");
    PutErrorUnit(b, FamilyError(family, i));
  }
  b.push_back(0x45);
  return b;
}

// An array of the family's errors `first` .. `first` + count - 1.
inline void PutErrorElements(Bytes& b, ErrorFamily family, long long first, long long count) {
  for (long long i = first; i < first + count; ++i) PutErrorUnit(b, FamilyError(family, i));
}
inline Bytes ErrorArray(ErrorFamily family, long long first, long long count) {
  Bytes b{0x55, 0x41};
  PutErrorElements(b, family, first, count);
  b.push_back(0x45);
  return b;
}

// An array pattern whose trait "HasIntersection" holds the array of the family's errors `first` ..
// `first` + count - 1.
inline Bytes ErrorIntersectionPattern(ErrorFamily family, long long first, long long count) {
  Bytes b{0x55, 0x41, 0x54};
  PutName(b, "HasIntersection");
  const Bytes operand = ErrorArray(family, first, count);
  b.insert(b.end(), operand.begin(), operand.end());
  b.push_back(0x45);
  return b;
}

}  // namespace porblob
