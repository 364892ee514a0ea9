// The VMware appliance parameters: the agent password obscured and marked, every optional empty by default.
#include <gtest/gtest.h>

#include "core/common/text.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/vmware_appliance_types.h"

namespace {

using namespace VMwareManagement;

template <typename T>
std::string Body(const T& value) {
  return xidltest::Written([&](Serialization::Serializer& w) { Serialization::WriteField(w, "V", value); }, 0);
}

const std::string kNull = "<optional_type><is_null>1</is_null></optional_type>";

TEST(VMwareApplianceTypes, DefaultDeploymentParameters) {
  const std::string text = Body(DeployApplianceParameters{});
  EXPECT_NE(text.find("<Host></Host><HostCredentials>" + kNull + "</HostCredentials>"), std::string::npos) << text;
  EXPECT_NE(text.find("<AgentPassword>" + Common::ToUtf8(test::OpenSslObscure(u"").c_str()) +
                      "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits></AgentPassword>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<RootPassword>" + kNull + "</RootPassword>"), std::string::npos) << text;
  EXPECT_NE(text.find("<EnableDrs>" + kNull + "</EnableDrs>"), std::string::npos) << text;
}

TEST(VMwareApplianceTypes, AgentPasswordNeverClear) {
  DeployApplianceParameters p;
  p.AgentPassword = u"Agent-Secret";
  p.EnableHA = Core::Optional<bool>(false);
  const std::string text = Body(p);
  EXPECT_EQ(text.find("Agent-Secret"), std::string::npos) << text;
  EXPECT_NE(text.find("<EnableHA><optional_type><is_null>0</is_null><value>0</value></optional_type></EnableHA>"),
            std::string::npos)
      << text;
  EXPECT_NE(Body(WaitAppliancesOptions{}).find("<AvoidApplianceDeploymentIfPossible>1</AvoidApplianceDeploymentIfPossible>"
                                               "<PreferCurrentAgentToDeployedAppliance>1</PreferCurrentAgentToDeployedAppliance>"),
            std::string::npos);
}

}  // namespace
