#include "core/common/module_name.h"

namespace Common {

const char kModuleBuildName[] = "vantrel_glxa64_42582";

}  // namespace Common
