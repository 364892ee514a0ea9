#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Por {

namespace Util {
// The hash kept in every name made from a literal; callers pass the literal's length with its NUL.
std::uint64_t HashName(const void* bytes, std::int32_t length);
}  // namespace Util

// The name of a property or trait. It either owns its text or borrows a text that lives for the whole run
// (a literal). Names compare and sort by their texts, byte-wise with bytes taken as unsigned; the hash is
// carried along for the serialized forms but no lookup reads it.
class Name {
 public:
  // The empty text.
  Name() noexcept;

  // A literal: the text is borrowed, the hash is taken over the literal and its NUL. Only for string
  // literals and other arrays that outlive every property and trait named with them.
  template <std::size_t N>
  Name(const char (&literal)[N]) noexcept  // NOLINT(google-explicit-constructor): names are written as literals
      : text_(literal), hash_(Util::HashName(literal, static_cast<std::int32_t>(N))) {}

  // A writable buffer is no literal: its text may change or go away, so it must be given as a string.
  template <std::size_t N>
  Name(char (&buffer)[N]) = delete;

  // An owned text; its hash is 0, as for a name read back from a blob.
  explicit Name(std::string text);

  // A borrowed text with a given hash (for tables of names that live for the whole run).
  static Name Borrowed(const char* text, std::uint64_t hash) noexcept;

  Name(const Name& other);
  Name(Name&& other) noexcept;
  Name& operator=(const Name& other);
  Name& operator=(Name&& other) noexcept;
  ~Name() = default;

  const char* GetText() const noexcept { return text_; }
  std::uint64_t GetHash() const noexcept { return hash_; }
  // True when the text lives in this name's own storage rather than a borrowed literal.
  bool OwnsText() const noexcept { return text_ == owned_.c_str(); }
  bool IsEmpty() const noexcept { return text_[0] == '\0'; }

 private:
  struct BorrowTag {};
  Name(BorrowTag, const char* text, std::uint64_t hash) noexcept : text_(text), hash_(hash) {}
  void Assign(const Name& other);
  void Take(Name& other) noexcept;

  std::string owned_;
  const char* text_;
  std::uint64_t hash_ = 0;
};

// Byte-wise order of the texts: negative, 0 or positive.
int CompareNames(const Name& left, const Name& right) noexcept;

inline bool operator==(const Name& left, const Name& right) noexcept { return CompareNames(left, right) == 0; }
inline bool operator<(const Name& left, const Name& right) noexcept { return CompareNames(left, right) < 0; }

}  // namespace Por
