#pragma once
// The type check-in: every described data type, in the check-in order, with the factory that builds its
// default value as a Por unit. The table is generated from xidl/checkin.order and the descriptions; the
// factories are instances of one template over the type's writer.
#include <cstddef>
#include <cstdint>

#include "enterprise/common/por/unit_factory.h"
#include "enterprise/serialize/forms.h"
#include "platform/host/type_registry.h"

namespace Xidl {

// One row of the check-in table.
struct CheckInEntry {
  uint32_t position;        // in the check-in order, from 1
  const char* name;         // the qualified type name, the value of the root's "Is" trait
  uint64_t version;         // the module version on the root element
  XidlTypeFactory factory;
  // The type's writer over a freshly default-constructed value, without the root element around it.
  void (*writeDefault)(Serialization::Serializer& serializer);
  // The default value draws a new GUID or the current time on every construction, so two units differ.
  bool drawsFresh;
};

extern const CheckInEntry kCheckInTable[];
extern const size_t kCheckInCount;

// Offers every row of the table to the registry, in order; a new name string per call, gone when the call
// returns. Nothing is caught: an exception of the registry ends the walk and leaves to the caller.
void CheckInTypes(XidlTypeRegistry& registry);

// Writes `value` through `write` under the element "Root" with the version and the trait list, into a new
// unit of `factory`, and returns it: never null. Any failure, a failed allocation or a Common::Error of the
// writer, of the serializer or of closing the root, leaves after the root is closed, the serializer and
// any partial unit gone; a root closed without a unit leaves as a Common::Error (0xFA0019) as well.
Por::Construction::UnitPtr BuildTypeUnit(Por::Construction::UnitFactory& factory, uint64_t version,
                                         const TypeTraitsList& traits,
                                         void (*write)(Serialization::Serializer&, const void*), const void* value);

template <typename T>
void WriteErased(Serialization::Serializer& serializer, const void* value) {
  Serialization::XidlStruct<T>::Write(serializer, *static_cast<const T*>(value));
}

// The factory of T: the process-wide unit factory first, then the default value, which lives for the call.
// Nothing is caught: a failure (std::bad_alloc among them) reaches the caller, and as the factory keeps no
// state, the next call builds the same unit.
template <typename T, uint64_t Version>
Por::Construction::UnitPtr TypeFactory() {
  auto& factory = *Por::Construction::InMemoryUnitFactory::GetInstance();
  const T value{};
  return BuildTypeUnit(factory, Version, Serialization::XidlStruct<T>::Traits(), &WriteErased<T>, &value);
}

template <typename T>
void WriteDefault(Serialization::Serializer& serializer) {
  const T value{};
  Serialization::XidlStruct<T>::Write(serializer, value);
}

}  // namespace Xidl
