// Hand-written parts of the time types (xidl/test_common.xidl).
#include "xidl/test_common.h"

namespace Common {

void WriteOptionalInt64(Serialization::Serializer& serializer, const Core::Optional<int64_t>& value) {
  Serialization::Form<Core::Optional<int64_t>>::WriteInner(serializer, value);
}

}  // namespace Common
