// The key function of Common::Error: defining it here puts the class's virtual table and type information
// into this library, and nowhere else.
#include "core/common/error.h"

namespace Common {

void Error::DummyVirtualMethod() {}

}  // namespace Common
