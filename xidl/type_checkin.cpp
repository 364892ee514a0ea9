#include "xidl/type_checkin.h"

#include <memory>
#include <string>

#include "core/common/messages.h"
#include "enterprise/common/por/serialize/por_serializer.h"

namespace Xidl {

void CheckInTypes(XidlTypeRegistry& registry) {
  for (size_t i = 0; i < kCheckInCount; ++i) {
    const CheckInEntry& entry = kCheckInTable[i];
    registry.CheckInType(std::string(entry.name), entry.factory);
  }
}

Por::Construction::UnitPtr BuildTypeUnit(Por::Construction::UnitFactory& factory, uint64_t version,
                                         const TypeTraitsList& traits,
                                         void (*write)(Serialization::Serializer&, const void*), const void* value) {
  // Declared first so it is destroyed last: ending the root hands the unit over, and on a failure the
  // partial unit must outlive the scope and the serializer that still refer to it.
  Por::Construction::UnitPtr unit;
  std::unique_ptr<Serialization::Serializer> serializer;
  Por::Serialization::CreatePORSerializer(serializer, factory, &unit);
  {
    const ElementDescriptor root("Root", version, traits);
    ElementScope scope(*serializer, root);
    write(*serializer, value);
    // Closing the root hands the unit over: a failure there is the factory's, not a build without a unit.
    scope.CloseOrThrow();
  }
  serializer.reset();
  // The root closed without a unit: only a writer that caught an error of the serializer (which then builds
  // nothing more) and went on leaves it so.
  if (!unit) {
    throw Por::Serialization::MakeSerializationError(Common::Msg::POR_SERIALIZE_NO_VALUE,
                                                     {0x3A94D16E0B7C52F8ULL, "xidl/type_checkin", "BuildTypeUnit", 0},
                                                     "Root");
  }
  return unit;
}

}  // namespace Xidl
