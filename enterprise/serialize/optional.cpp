#include "enterprise/serialize/optional.h"

#include "core/common/messages.h"

namespace Core {

void ThrowOptionalValueIsNull() {
  throw Common::Error(kOptionalValueIsNull, Common::GetMessageText(Common::Msg::OPTIONAL_VALUE_IS_NULL),
                      Common::SourceLocation{0, "include/enterprise/common/optional", "Get", 71});
}

}  // namespace Core
