#include "enterprise/common/por/name.h"

#include <cstring>
#include <utility>

namespace Por {

namespace Util {

std::uint64_t HashName(const void* bytes, std::int32_t length) {
  const auto* data = static_cast<const unsigned char*>(bytes);
  std::uint64_t hash = 0;
  for (std::int32_t i = 0; i < length; ++i) {
    hash ^= (hash << 6) + (hash >> 2) + 0x9E3779B9u + data[i];
  }
  return hash;
}

}  // namespace Util

Name::Name() noexcept : text_("") {}

Name::Name(std::string text) : owned_(std::move(text)), text_(owned_.c_str()) {}

Name Name::Borrowed(const char* text, std::uint64_t hash) noexcept {
  return Name(BorrowTag{}, text != nullptr ? text : "", hash);
}

Name::Name(const Name& other) : text_("") { Assign(other); }

Name::Name(Name&& other) noexcept : text_("") { Take(other); }

Name& Name::operator=(const Name& other) {
  if (this != &other) Assign(other);
  return *this;
}

Name& Name::operator=(Name&& other) noexcept {
  if (this != &other) Take(other);
  return *this;
}

void Name::Assign(const Name& other) {
  // An owned text is copied and the copy pointed at; a borrowed one keeps its pointer.
  if (other.OwnsText()) {
    owned_ = other.owned_;
    text_ = owned_.c_str();
  } else {
    owned_.clear();
    text_ = other.text_;
  }
  hash_ = other.hash_;
}

void Name::Take(Name& other) noexcept {
  // The owned text moves; the pointer is set again, since a short text lives inside the string object.
  const bool owned = other.OwnsText();
  owned_ = std::move(other.owned_);
  text_ = owned ? owned_.c_str() : other.text_;
  hash_ = other.hash_;
  other.owned_.clear();
  other.text_ = "";
  other.hash_ = 0;
}

int CompareNames(const Name& left, const Name& right) noexcept {
  // strcmp compares the bytes as unsigned char.
  return std::strcmp(left.GetText(), right.GetText());
}

}  // namespace Por
