// The probe manager (component 200) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include "core/common/text.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/probe_common.h"

namespace {

using namespace ProbeManagement;
using xidltest::Traits;

using Manager = xidltest::HostProxy<ProbeManager>;

std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }

std::string Logon(const std::string& name, const std::string& user, const std::string& password) {
  return "<" + name + " version=\"1\"><UserName>" + user + "</UserName><Password>" + password + "</Password>" +
         Traits("AccessManagement::Logon") + "</" + name + ">";
}

std::string Reply(const std::string& method, const std::string& body) {
  return test::ReplyPacket("ProbeManager", method, body);
}

TEST(ProbeManager, SlotsFollowDeclarationNotOrdinals) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&ProbeManager::CheckEmail), 2u);
  EXPECT_EQ(SlotOf(&ProbeManager::CheckSnmpTrace), 3u);
  EXPECT_EQ(SlotOf(&ProbeManager::IsConnectedViaWifi), 10u);
}

TEST(ProbeManager, RequestOfEveryMethod) {
  xidltest::ExpectRequests<ProbeManager>({
      {1, "CheckSnmpTrace", 1,
       [](ProbeManager& m) { return m.CheckSnmpTrace(u"10.0.0.1", u"public", u"trap <1>"); },
       "<address>10.0.0.1</address><community>public</community><message>trap &lt;1></message>"},
      {2, "CheckWinPopup", 1, [](ProbeManager& m) { return m.CheckWinPopup(u"HOST", u""); },
       "<address>HOST</address><message></message>"},
      // The logon's password is written as every logon writes it; only the Pyx password is obscured here.
      {3, "CheckEmail", 1,
       [](ProbeManager& m) {
         return m.CheckEmail(u"a@x.example", u"b@y.example", u"smtp.x.example", 587, {u"mail", u"pw"}, 4294967295u,
                             u"Hello");
       },
       "<from>a@x.example</from><to>b@y.example</to><computer>smtp.x.example</computer><nPort>587</nPort>"
       "<logon><UserName>mail</UserName><Password>pw</Password></logon><encryption>4294967295</encryption>"
       "<message>Hello</message>"},
      {4, "CheckUser", 1,
       [](ProbeManager& m) {
         Core::User user;
         user.UID = u"u-1";
         user.Name = u"ann";
         return m.CheckUser(user, u"dc.example");
       },
       "<data><Name>ann</Name><UID>u-1</UID><HasAdminPrivileges><optional_type><is_null>1</is_null></optional_type>"
       "</HasAdminPrivileges><ProfileID>00000000-0000-0000-0000-000000000000</ProfileID></data>"
       "<address>dc.example</address>"},
      {5, "CheckPyxCredentials", 1,
       [](ProbeManager& m) {
         bool success = true;
         return m.CheckPyxCredentials(u"p\u00e4ss", success);
       },
       "<password>" + Obscured(u"p\u00e4ss") + "</password><success>1</success>"},
      {6, "CheckLocationAccess", 3,
       [](ProbeManager& m) {
         uint32_t granted = 9;
         return m.CheckLocationAccess(u"smb://nas/share", {u"op", u""}, 3, granted);
       },
       "<uri>smb://nas/share</uri><credentials><UserName>op</UserName><Password></Password></credentials>"
       "<accessMode>3</accessMode><granted>9</granted>"},
      {7, "CheckEmail2", 3, [](ProbeManager& m) { return m.CheckEmail2(EmailParameters{}); },
       "<emailParameters><From></From><To></To><Smtp version=\"5\"><Hostname></Hostname><Port>25</Port>" +
           Logon("Logon", "", "") + "<Encryption>0</Encryption>" + Traits("ProbeManagement::SmtpServerParameters") +
           "</Smtp><Pop><optional_type><is_null>1</is_null></optional_type></Pop><Message></Message>"
           "</emailParameters>"},
      {7, "CheckEmail2", 3,
       [](ProbeManager& m) {
         EmailParameters e;
         e.From = u"f";
         e.To = u"t";
         e.Smtp.Hostname = u"smtp";
         e.Smtp.Encryption = 2;
         PopServerParameters pop;
         pop.Hostname = u"pop";
         pop.Logon = {u"u", u"v"};
         e.Pop = Core::Optional<PopServerParameters>(pop);
         e.Message = u"m";
         return m.CheckEmail2(e);
       },
       "<emailParameters><From>f</From><To>t</To><Smtp version=\"5\"><Hostname>smtp</Hostname><Port>25</Port>" +
           Logon("Logon", "", "") + "<Encryption>2</Encryption>" + Traits("ProbeManagement::SmtpServerParameters") +
           "</Smtp><Pop><optional_type><is_null>0</is_null><value version=\"5\"><Hostname>pop</Hostname>"
           "<Port>110</Port>" + Logon("Logon", "u", "v") + Traits("ProbeManagement::PopServerParameters") +
           "</value></optional_type></Pop><Message>m</Message></emailParameters>"},
      {8, "GetPyxParameters", 4,
       [](ProbeManager& m) {
         PyxParameters p;
         p.IsPresent = true;
         p.FreeBytes = 18446744073709551615u;
         return m.GetPyxParameters(p);
       },
       "<pyxParameters><IsPresent>1</IsPresent><IsPasswordProtected>0</IsPasswordProtected>"
       "<FreeBytes>18446744073709551615</FreeBytes></pyxParameters>"},
      // "result" only comes back.
      {9, "IsConnectedViaWifi", 5,
       [](ProbeManager& m) {
         bool result = true;
         return m.IsConnectedViaWifi(result);
       },
       ""},
  });
}

TEST(ProbeManager, OutArgumentsFromTheReply) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  // Present, reordered and missing fields of the Pyx parameters.
  m.channel->Script(test::ReplyWith(Reply(
      "GetPyxParameters", "<pyxParameters><FreeBytes>1024</FreeBytes><IsPresent>1</IsPresent></pyxParameters>")));
  PyxParameters p;
  p.IsPasswordProtected = true;
  EXPECT_EQ(m.api->GetPyxParameters(p).GetCode(), 0u);
  EXPECT_TRUE(p.IsPresent);
  EXPECT_TRUE(p.IsPasswordProtected);
  EXPECT_EQ(p.FreeBytes, 1024u);

  m.channel->Script(test::ReplyWith(Reply("GetPyxParameters", "")));
  EXPECT_EQ(m.api->GetPyxParameters(p).GetCode(), 0u);
  EXPECT_EQ(p.FreeBytes, 1024u);

  struct BoolCase {
    const char* label;
    std::string body;
    bool after;
  };
  for (const BoolCase& c : {BoolCase{"false in the reply", "<result>0</result>", false},
                            BoolCase{"no result: the caller's value stays", "", true}}) {
    SCOPED_TRACE(c.label);
    m.channel->Script(test::ReplyWith(Reply("IsConnectedViaWifi", c.body)));
    bool result = true;
    EXPECT_EQ(m.api->IsConnectedViaWifi(result).GetCode(), 0u);
    EXPECT_EQ(result, c.after);
  }

  m.channel->Script(test::ReplyWith(Reply("CheckPyxCredentials", "<success>0</success>")));
  bool success = true;
  EXPECT_EQ(m.api->CheckPyxCredentials(u"x", success).GetCode(), 0u);
  EXPECT_FALSE(success);

  m.channel->Script(test::ReplyWith(Reply("CheckLocationAccess", "<granted>7</granted>")));
  uint32_t granted = 0;
  EXPECT_EQ(m.api->CheckLocationAccess(u"u", {}, 1, granted).GetCode(), 0u);
  EXPECT_EQ(granted, 7u);

  m.channel->Script(test::ReplyWith(Reply(
      "CheckUser", "<data><ProfileID>00000000-0000-0000-0000-0000000000AB</ProfileID><UID>u-2</UID></data>")));
  Core::User user;
  user.Name = u"kept";
  EXPECT_EQ(m.api->CheckUser(user, u"a").GetCode(), 0u);
  EXPECT_EQ(user.UID, u"u-2");
  EXPECT_EQ(user.Name, u"kept");
  EXPECT_EQ(Common::GuidToString(user.ProfileID), "00000000-0000-0000-0000-0000000000AB");
}

TEST(ProbeManager, FailuresAreTheResult) {
  Manager m;
  bool success = true;
  xidltest::ExpectCallFailsWithTheReplyResult<ProbeManager>(
      m, "ProbeManager", "CheckPyxCredentials", "<success>0</success>",
      [&](ProbeManager& api) { return api.CheckPyxCredentials(u"secret", success); });
  EXPECT_TRUE(success);
  m.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(m.api->CheckWinPopup(u"a", u"b").GetCode(), 0x4000Fu);
}

}  // namespace
