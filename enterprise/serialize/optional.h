#pragma once
// Core::Optional: the nullable value of the XIDL types, a one-byte flag followed by the value. What the
// flag byte means follows the shape, since hosts build and read these objects themselves: the
// "optional_type" form (NullableShape) holds a null flag, true while no value is held; the disk models'
// "checked_type" (CheckedShape) and "optional" (FlaggedShape) forms hold `is_init`, true while a value is
// held. A default optional holds no value in every shape. While empty the value stays at its default, so a
// reset optional compares and copies like a fresh one.
#include <cstdint>
#include <type_traits>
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
  // The flag byte's value while a value is held.
  static constexpr bool kHeld = !std::is_same_v<Shape, NullableShape>;

 public:
  Optional() = default;
  Optional(const T& value) : flag_(kHeld), value_(value) {}  // NOLINT: a value converts to its optional
  Optional(T&& value) : flag_(kHeld), value_(std::move(value)) {}  // NOLINT

  bool IsNull() const { return flag_ != kHeld; }
  bool HasValue() const { return flag_ == kHeld; }

  // The held value; an empty optional raises 0xAC0001.
  const T& Get() const {
    if (IsNull()) ThrowOptionalValueIsNull();
    return value_;
  }
  T& Get() {
    if (IsNull()) ThrowOptionalValueIsNull();
    return value_;
  }

  void Set(T value) {
    value_ = std::move(value);
    flag_ = kHeld;
  }
  // Empty again, the value back at its default.
  void Reset() {
    value_ = T{};
    flag_ = !kHeld;
  }

  friend bool operator==(const Optional& a, const Optional& b) {
    return a.HasValue() == b.HasValue() && (a.IsNull() || a.value_ == b.value_);
  }

 private:
  // "is_null" for NullableShape, "is_init" for the other two.
  bool flag_ = !kHeld;
  T value_{};
};

// The optional of the disk model's records, in the "checked_type" form.
template <typename T>
using CheckedOptional = Optional<T, CheckedShape>;

// The optional of the extended disk model's records, in the "optional" form.
template <typename T>
using FlaggedOptional = Optional<T, FlaggedShape>;

}  // namespace Core
