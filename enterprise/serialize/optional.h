#pragma once
// Core::Optional: the nullable value of the XIDL types, a null flag and the value. The flag is true while
// no value is held; the value then stays at its default, so a reset optional compares and copies like a
// fresh one. The shape tag only chooses the element form it travels in: "optional_type" with "is_null"
// (NullableShape), "checked_type" with "is_init" (CheckedShape) or "optional" with "is_init" (FlaggedShape).
#include <cstdint>
#include <utility>

#include "core/common/error.h"

namespace Core {

inline constexpr uint32_t kOptionalValueIsNull = 0xAC0001;

// Raises 0xAC0001 "The optional value is null.".
[[noreturn]] void ThrowOptionalValueIsNull();

struct NullableShape {};
struct CheckedShape {};
struct FlaggedShape {};

template <typename T, typename Shape = NullableShape>
class Optional {
 public:
  Optional() = default;
  Optional(const T& value) : isNull_(false), value_(value) {}  // NOLINT: a value converts to its optional
  Optional(T&& value) : isNull_(false), value_(std::move(value)) {}  // NOLINT

  bool IsNull() const { return isNull_; }
  bool HasValue() const { return !isNull_; }

  // The held value; an empty optional raises 0xAC0001.
  const T& Get() const {
    if (isNull_) ThrowOptionalValueIsNull();
    return value_;
  }
  T& Get() {
    if (isNull_) ThrowOptionalValueIsNull();
    return value_;
  }

  void Set(T value) {
    value_ = std::move(value);
    isNull_ = false;
  }
  // Null again, the value back at its default.
  void Reset() {
    value_ = T{};
    isNull_ = true;
  }

  friend bool operator==(const Optional& a, const Optional& b) {
    return a.isNull_ == b.isNull_ && (a.isNull_ || a.value_ == b.value_);
  }

 private:
  bool isNull_ = true;
  T value_{};
};

// The optional of the disk model's records, in the "checked_type" form.
template <typename T>
using CheckedOptional = Optional<T, CheckedShape>;

// The optional of the extended disk model's records, in the "optional" form.
template <typename T>
using FlaggedOptional = Optional<T, FlaggedShape>;

}  // namespace Core
