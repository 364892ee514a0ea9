// The six virtualisation agents' control interfaces (components 251, 724, 730, 735, 749 and 776) end to end
// through the library and the fake host, and their configuration records; one table of agents drives it.
#include <gtest/gtest.h>

#include "core/common/text.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/features_agents_common.h"

namespace {

using xidltest::Packet;
using xidltest::Traits;

std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }
const std::string kObscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";

Connectivity::Logon MakeLogon(const char* computer, const std::u16string& user, const std::u16string& password,
                              uint32_t port) {
  Connectivity::Logon logon;
  logon.Computer = computer;
  logon.User = user;
  logon.Password = password;
  logon.Port = port;
  return logon;
}

// The logon's children: user name and password obscured and marked so.
std::string LogonBody(const std::string& computer, const std::u16string& user, const std::u16string& password,
                      uint32_t port) {
  return "<Computer>" + computer + "</Computer><User>" + Obscured(user) + kObscuredTrait + "</User><Password>" +
         Obscured(password) + kObscuredTrait + "</Password><Port>" + std::to_string(port) + "</Port>";
}

// A configuration record as a request argument: the logon switched to version 1.
std::string ConfigBody(bool enabled, const std::string& logon) {
  return std::string("<IsEnabled>") + (enabled ? "1" : "0") + "</IsEnabled><Logon version=\"1\">" + logon +
         Traits("Connectivity::Logon") + "</Logon>";
}

struct AgentCase {
  uint32_t id;
  const char* ns;  // the namespace's last part, as in the cast names
  bool withoutValidation;
};
const AgentCase kAgents[] = {
    {251, "EsxAgent", false}, {724, "HciAgent", false},    {730, "ScaleAgent", false},
    {735, "OVirtAgent", true}, {749, "VeilAgent", true}, {776, "NutanixAgent", true},
};

std::string CastName(const char* ns, const char* cls) {
  return "PN8Features" + std::to_string(std::strlen(ns)) + ns + std::to_string(std::strlen(cls)) + cls + "E";
}

// What every agent must do, for one agent's classes.
template <typename Control, typename Config>
void CheckAgent(const AgentCase& agent) {
  SCOPED_TRACE(agent.id);
  const std::string cast = CastName(agent.ns, "Control");
  const uint32_t methods = agent.withoutValidation ? 5 : 4;
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&Control::GetConfiguration), 2u);
  EXPECT_EQ(SlotOf(&Control::CheckConnection), methods);
  EXPECT_EQ(SlotOf(&Control::CheckConfiguredConnection), methods + 1);

  Config config;
  config.IsEnabled = true;
  config.Logon = MakeLogon("esx-1", u"root", u"s\u00E9cret", 443);
  const std::string configBody = ConfigBody(true, LogonBody("esx-1", u"root", u"s\u00E9cret", 443));
  const Connectivity::Logon probe = MakeLogon("h", u"u", u"p", 22);
  std::vector<xidltest::MethodCase<Control>> cases = {
      {1, "GetConfiguration", 1, [&](Control& c) { Config mine = config; return c.GetConfiguration(mine); },
       "<config>" + configBody + "</config>"},
      {2, "SetConfiguration", 1, [&](Control& c) { return c.SetConfiguration(config); },
       "<config>" + configBody + "</config>"},
      {methods - 1, "CheckConnection", 1, [&](Control& c) { return c.CheckConnection(probe); },
       "<logon>" + LogonBody("h", u"u", u"p", 22) + "</logon>"},
      {methods, "CheckConfiguredConnection", 1, [](Control& c) { return c.CheckConfiguredConnection(); }, ""},
  };
  if constexpr (requires(Control& c) { c.SetConfigurationWithoutValidation(config); }) {
    cases.push_back({3, "SetConfigurationWithoutValidation", 1,
                     [&](Control& c) { return c.SetConfigurationWithoutValidation(config); },
                     "<config>" + configBody + "</config>"});
  }
  EXPECT_EQ(cases.size(), methods);
  xidltest::ExpectRequests<Control>({agent.id, "Control", 1}, cast.c_str(), cases);

  // The reply's "config" is read into the caller's record field by field; without it the record stays.
  struct ReplyCase {
    const char* label;
    std::string body;
    bool enabled;
    std::string computer;
    uint32_t port;
  };
  const ReplyCase replies[] = {
      {"whole", "<config><IsEnabled>1</IsEnabled><Logon><Computer>new</Computer><User>" + Obscured(u"v") +
                    "</User><Port>9</Port></Logon></config>",
       true, "new", 9},
      {"no port", "<config><Logon><Computer>new</Computer></Logon></config>", false, "new", 7},
      {"no logon", "<config><IsEnabled>1</IsEnabled></config>", true, "old", 7},
      {"no config", "", false, "old", 7},
      {"after another element: found by name", "<other/><config><IsEnabled>1</IsEnabled></config>", true, "old", 7},
  };
  for (const ReplyCase& r : replies) {
    SCOPED_TRACE(r.label);
    xidltest::HostProxy<Control> p(agent.id, cast.c_str());
    ASSERT_NE(p.api, nullptr);
    p.channel->Script(test::ReplyWith(test::ReplyPacket("Control", "GetConfiguration", r.body)));
    Config read;
    read.Logon = MakeLogon("old", u"ou", u"op", 7);
    EXPECT_EQ(p.api->GetConfiguration(read).GetCode(), 0u);
    EXPECT_EQ(read.IsEnabled, r.enabled);
    EXPECT_EQ(read.Logon.Computer, r.computer);
    EXPECT_EQ(read.Logon.Port, r.port);
  }
  xidltest::HostProxy<Control> failing(agent.id, cast.c_str());
  xidltest::ExpectCallFailsWithTheReplyResult<Control>(
      failing, "Control", "GetConfiguration", "<config><IsEnabled>1</IsEnabled></config>", [](Control& c) {
        Config kept;
        Common::Error result = c.GetConfiguration(kept);
        EXPECT_FALSE(kept.IsEnabled);
        return result;
      });
}

TEST(AgentControl, EveryAgent) {
  CheckAgent<Features::EsxAgent::Control, Features::EsxAgent::Config>(kAgents[0]);
  CheckAgent<Features::HciAgent::Control, Features::HciAgent::Config>(kAgents[1]);
  CheckAgent<Features::ScaleAgent::Control, Features::ScaleAgent::Config>(kAgents[2]);
  CheckAgent<Features::OVirtAgent::Control, Features::OVirtAgent::Config>(kAgents[3]);
  CheckAgent<Features::VeilAgent::Control, Features::VeilAgent::Config>(kAgents[4]);
  CheckAgent<Features::NutanixAgent::Control, Features::NutanixAgent::Config>(kAgents[5]);
}

// The six records write alike; only the trait list tells them apart. At version 1 the logon switches nothing.
TEST(AgentConfig, WritersAgreeAndTraitListsNameTheirType) {
  Features::EsxAgent::Config esx;
  Features::NutanixAgent::Config nutanix;
  esx.Logon = nutanix.Logon = MakeLogon("c", u"u", u"p", 1);
  const std::string a = xidltest::Written([&](auto& w) { Features::EsxAgent::WriteConfig(w, esx); });
  const std::string b = xidltest::Written([&](auto& w) { Features::NutanixAgent::WriteConfig(w, nutanix); });
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, Packet(ConfigBody(false, LogonBody("c", u"u", u"p", 1))));
  std::string atOne = ConfigBody(false, LogonBody("c", u"u", u"p", 1));
  atOne.replace(atOne.find("<Logon version=\"1\">"), 19, "<Logon>");
  EXPECT_EQ(xidltest::Written([&](auto& w) { Features::EsxAgent::WriteConfig(w, esx); }, 1), Packet(atOne));
  xidltest::ExpectTypeTraits(&Features::EsxAgent::GetConfigTraits, "Features::EsxAgent::Config");
  xidltest::ExpectTypeTraits(&Features::HciAgent::GetConfigTraits, "Features::HciAgent::Config");
  xidltest::ExpectTypeTraits(&Features::NutanixAgent::GetConfigTraits, "Features::NutanixAgent::Config");
  xidltest::ExpectTypeTraits(&Features::OVirtAgent::GetConfigTraits, "Features::OVirtAgent::Config");
  xidltest::ExpectTypeTraits(&Features::ScaleAgent::GetConfigTraits, "Features::ScaleAgent::Config");
  xidltest::ExpectTypeTraits(&Features::VeilAgent::GetConfigTraits, "Features::VeilAgent::Config");
}

}  // namespace
