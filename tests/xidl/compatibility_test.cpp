// The compatibility manager (component 17) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/compatibility_common.h"

namespace {

using namespace CompatibilityManagement;

constexpr char kCast[] = "PN23CompatibilityManagement20CompatibilityManagerE";

TEST(CompatibilityManager, ComponentInfoAndSlots) {
  xidltest::HostProxy<CompatibilityManager> m(17, kCast);
  ASSERT_NE(m.api, nullptr);
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&CompatibilityManager::ProcessExternalAction), 2u);
  EXPECT_EQ(SlotOf(&CompatibilityManager_ProxyComponent::GetComponentId), 3u);
}

TEST(CompatibilityManager, RequestHoldsNoArgument) {
  xidltest::ExpectRequests<CompatibilityManager>(
      {17, "CompatibilityManager", 1}, kCast,
      {{1, "ProcessExternalAction", 1, [](CompatibilityManager& m) { return m.ProcessExternalAction(); }, ""}});
}

TEST(CompatibilityManager, FailuresAreTheResult) {
  xidltest::HostProxy<CompatibilityManager> m(17, kCast);
  xidltest::ExpectCallFailsWithTheReplyResult<CompatibilityManager>(
      m, "CompatibilityManager", "ProcessExternalAction", "",
      [](CompatibilityManager& api) { return api.ProcessExternalAction(); });
  m.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(m.api->ProcessExternalAction().GetCode(), 0x4000Fu);
}

}  // namespace
