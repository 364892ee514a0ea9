#pragma once
// Hand-written parts of the time types (xidl/test_common.xidl).
#include <cstdint>

#include "enterprise/serialize/optional.h"
#include "enterprise/serialize/serializer.h"

namespace Common {

// "optional_type" holding "is_null" and, when a value is held, "value", inside the element the caller has
// opened: the form of each bound of a Common::TimeInterval.
void WriteOptionalInt64(Serialization::Serializer& serializer, const Core::Optional<int64_t>& value);

}  // namespace Common
