#pragma once

// The writer that turns a type writer's output into a Por unit tree instead of packet bytes. The type
// factories run a type's writer on it to make the type's default unit:
//
//   Construction::UnitPtr unit;
//   std::unique_ptr<Serialization::Serializer> serializer;
//   CreatePORSerializer(serializer, *Construction::InMemoryUnitFactory::GetInstance(), &unit);
//   {
//     ElementScope root(*serializer, ElementDescriptor("Root", version, traits));
//     *serializer << value;
//     root.CloseOrThrow();  // hands the tree to `unit`
//   }
//   serializer.reset();
//
// Structures become composites, containers arrays, pointers and optionals the unit of their value, each
// marked by traits that tell which shape built it. The serializer answers the PorAwareSerializer cast, so
// Por units written as values are copied into the tree (a null one becomes nil carrying "IsEmpty").

#include <cstdint>
#include <memory>
#include <string>

#include "core/common/error.h"
#include "core/common/message.h"
#include "enterprise/common/por/serialize/por_aware.h"
#include "enterprise/common/por/unit_factory.h"

namespace Por {
namespace Serialization {

// Elements open at once beyond which the serializer refuses to go deeper (0xFA0019), so that the units it
// builds stay shallow enough for the recursive algorithms (compare, print, walk, copy, assign).
inline constexpr std::uint32_t kMaxElementDepth = 1000;

inline constexpr std::uint32_t kErrorSerialization = 0xFA0019;

// An error of the serializer (kErrorSerialization): the catalogue's `message` with the element's name and
// a child's for its placeholders, at `location`.
Common::Error MakeSerializationError(Common::MessageRef message, const Common::SourceLocation& location,
                                     const std::string& element, const std::string& child = std::string());

// Destroys the unit `*result` holds and sets `out` to a new serializer over the factory that delivers its
// unit into `*result`. The factory and `*result` must outlive the serializer. Returns out.
std::unique_ptr<::Serialization::Serializer>& CreatePORSerializer(std::unique_ptr<::Serialization::Serializer>& out,
                                                                Construction::UnitFactory& factory,
                                                                Construction::UnitPtr* result);

}  // namespace Serialization
}  // namespace Por
