#pragma once
// The element form of a Por unit (a shared pointer to an immutable unit, null meaning no unit) for the
// XIDL forms: the element holding the unit as WriteUnit writes it (unit_serialization.h). It serves
// fields, container entries and request arguments alike.

#include <memory>

#include "enterprise/serialize/forms.h"

namespace Por {
namespace View {
class Unit;
}  // namespace View
}  // namespace Por

namespace Serialization {

template <>
struct NestsWithoutBound<std::shared_ptr<const Por::View::Unit>> : std::true_type {};

template <>
struct Form<std::shared_ptr<const Por::View::Unit>> {
  // A failure to close the element is logged at level 4, not thrown.
  static void Write(Serializer& s, const ElementDescriptor& e, const std::shared_ptr<const Por::View::Unit>& v);
  // The unit replaces the held pointer only when it was read whole.
  static void Read(Deserializer& d, const ElementDescriptor& e, std::shared_ptr<const Por::View::Unit>& v);
};

}  // namespace Serialization
