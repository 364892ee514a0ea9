// The shared library's own translation unit. Everything it exports comes from the library code linked into
// it whole; the version script beside this file decides what the host can see.
#include "platform/host/type_registry.h"
#include "xidl/type_checkin.h"

// The second entry point, beside CreateProxy: offers the host's registry every data type with its factory.
// The registry must be live; it is not tested.
extern "C" __attribute__((visibility("default"))) void CheckInXIDLTypes(XidlTypeRegistry* registry) {
  Xidl::CheckInTypes(*registry);
}
