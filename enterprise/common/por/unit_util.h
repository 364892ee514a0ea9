#pragma once

// Small reads, tests and extensions of units, so that the rest of the object representation need not write
// a visitor for each: trait and kind tests, property lookup, adding traits and properties through a unit
// factory, and the typed value getters.

#include <cstdint>

#include "enterprise/common/por/module_error.h"
#include "enterprise/common/por/types_mismatch.h"
#include "enterprise/common/por/unit_factory.h"
#include "enterprise/common/por/value_type_index.h"

namespace Por {
namespace Util {

// Trait and kind tests; none changes anything.
bool HasAnyTrait(const View::Unit& unit);
bool HasTrait(const View::Unit& unit, const Name& name);
// Some trait of that name has a value equal to `value` (IsValueEqual: traits of the values are ignored).
bool HasTraitWithValue(const View::Unit& unit, const Name& name, const View::Unit& value);
bool IsSameType(const View::Unit& a, const View::Unit& b);
bool IsArray(const View::Unit& unit);
bool IsComposite(const View::Unit& unit);
// An array that carries a trait named "Searchable", of any value.
bool IsSearchableArray(const View::Unit& unit);

// The property of that name, or null.
const View::Property* FindProperty(const View::CompositeValue& composite, const Name& name);
// The same on a unit being built; a unit that is not a composite raises the type-mismatch error (expected
// composite) as a plain Common::Error.
Construction::Property* FindProperty(Construction::Unit& unit, const Name& name);

// These take the value unit from the caller, also when they fail. A null value raises 0xFA000B.
// Any kind of unit takes traits; a trait equal to a held one is dropped.
void AddTrait(Construction::Unit& unit, const Name& name, Construction::UnitPtr value,
              Construction::UnitFactory& factory);
// A trait whose value is a new nil unit.
void AddNilTrait(Construction::Unit& unit, const Name& name, Construction::UnitFactory& factory);
// Only a composite takes properties (one of the same name is replaced); any other kind raises the
// type-mismatch error (expected composite) and the property is destroyed.
void AddProperty(Construction::Unit& unit, const Name& name, Construction::UnitPtr value,
                 Construction::UnitFactory& factory);

// What a typed getter does with a unit of another kind.
namespace TypeMismatchHandlers {
// Raises the type-mismatch error as Por::ModuleError.
struct Throw {
  template <class T>
  [[noreturn]] static const T& Handle(std::uint32_t expected, std::uint32_t actual) {
    throw ModuleError(Detail::MakeTypeMismatchError(expected, actual));
  }
};
// Answers a default-valued T.
struct FailSafe {
  template <class T>
  static const T& Handle(std::uint32_t, std::uint32_t) {
    static const T value{};
    return value;
  }
};
}  // namespace TypeMismatchHandlers

namespace Detail {

template <class T>
struct ComplexKind;
template <>
struct ComplexKind<Blob> {
  static constexpr std::uint32_t value = kBlobKind;
};
template <>
struct ComplexKind<Guid> {
  static constexpr std::uint32_t value = kGuidKind;
};
template <>
struct ComplexKind<String> {
  static constexpr std::uint32_t value = kStringKind;
};
template <>
struct ComplexKind<Common::Error> {
  static constexpr std::uint32_t value = kErrorKind;
};

// Reads the held value of a complex kind by reference (no copy); every other kind goes to the handler.
template <class T, class Handler>
class UnitValueGetter {
 public:
  explicit UnitValueGetter(const T** out) : out_(out) {}
  void operator()(const View::ComplexValue<T>& value) { *out_ = &value.Get(); }
  template <class Other>
  void operator()(const Other& other) {
    *out_ = &Handler::template Handle<T>(ComplexKind<T>::value, GetValueKind(other));
  }

 private:
  const T** out_;
};

}  // namespace Detail

// The held value of a blob, GUID, string or error unit, by reference; the reference lives as the unit does.
template <class T, class Handler = TypeMismatchHandlers::Throw>
const T& GetComplexValue(const View::Unit& unit) {
  const T* result = nullptr;
  Detail::UnitValueGetter<T, Handler> getter(&result);
  View::Detail::UnitVisitorAdaptor<Detail::UnitValueGetter<T, Handler>> adaptor(getter);
  unit.Accept(adaptor);
  if (result == nullptr) return Handler::template Handle<T>(Detail::ComplexKind<T>::value, kNoKind);
  return *result;
}

// The held string of a string unit; another kind raises the type-mismatch error (expected string).
inline const String& GetStringValue(const View::Unit& unit) { return GetComplexValue<String>(unit); }

}  // namespace Util
}  // namespace Por
