// The virtual appliance manager (component 231) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/virtual_appliance_common.h"

namespace {

using namespace VirtualApplianceManagement;

TEST(VirtualApplianceManager, Slots) {
  EXPECT_EQ(xidltest::SlotOf(&VirtualApplianceManager::SaveState), 2u);
}

TEST(VirtualApplianceManager, SaveStateSendsNoArgument) {
  xidltest::ExpectRequests<VirtualApplianceManager>(
      {{1, "SaveState", 1, [](VirtualApplianceManager& m) { return m.SaveState(); }, ""}});
}

TEST(VirtualApplianceManager, FailuresAreTheResult) {
  xidltest::HostProxy<VirtualApplianceManager> m;
  xidltest::ExpectCallFailsWithTheReplyResult<VirtualApplianceManager>(
      m, "VirtualApplianceManager", "SaveState", "", [](VirtualApplianceManager& api) { return api.SaveState(); });
  m.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(m.api->SaveState().GetCode(), 0x4000Fu);
}

}  // namespace
