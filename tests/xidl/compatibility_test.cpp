// The compatibility manager (component 17) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/compatibility_common.h"

namespace {

using namespace CompatibilityManagement;

TEST(CompatibilityManager, Slots) {
  EXPECT_EQ(xidltest::SlotOf(&CompatibilityManager::ProcessExternalAction), 2u);
}

TEST(CompatibilityManager, RequestHoldsNoArgument) {
  xidltest::ExpectRequests<CompatibilityManager>(
      {{1, "ProcessExternalAction", 1, [](CompatibilityManager& m) { return m.ProcessExternalAction(); }, ""}});
}

TEST(CompatibilityManager, FailuresAreTheResult) {
  xidltest::HostProxy<CompatibilityManager> m;
  xidltest::ExpectCallFailsWithTheReplyResult<CompatibilityManager>(
      m, "CompatibilityManager", "ProcessExternalAction", "",
      [](CompatibilityManager& api) { return api.ProcessExternalAction(); });
  m.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(m.api->ProcessExternalAction().GetCode(), 0x4000Fu);
}

}  // namespace
