// The service-calls manager (component 198) end to end through the library and the fake host; the access
// control list's ordered sets and the user record it carries.
#include <gtest/gtest.h>

#include "../enterprise/serialize/whole_containers.h"
#include "family_checks.h"
#include "xidl/core_service_calls_common.h"

namespace {

using namespace Core;
using Exclusion = std::pair<std::string, std::string>;

const Common::Guid kLow("00000001-0000-0000-0000-000000000000");
const Common::Guid kHigh("00000002-0000-0000-0000-000000000000");
const std::string kLowText = "00000001-0000-0000-0000-000000000000";
const std::string kHighText = "00000002-0000-0000-0000-000000000000";

using Calls = xidltest::HostProxy<ServiceCallsManager>;

std::string Pair(const std::string& first, const std::string& second) {
  return "<item><first>" + first + "</first><second>" + second + "</second></item>";
}
std::string Guid(const std::string& text) { return "<item>" + text + "</item>"; }
std::string Acl(const std::string& methods, const std::string& commands, bool allowMethods = false,
                bool allowCommands = false) {
  return std::string("<AllowMethodCalls>") + (allowMethods ? "1" : "0") + "</AllowMethodCalls><MethodExclusions><set>" +
         methods + "</set></MethodExclusions><AllowCommands>" + (allowCommands ? "1" : "0") +
         "</AllowCommands><CommandExclusions><set>" + commands + "</set></CommandExclusions>";
}

template <typename T>
T Read(const std::string& body, T start) {
  const std::string packet = xidltest::Packet(body);
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  reader >> start;
  return start;
}

TEST(ServiceCallsManager, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&ServiceCallsManager::GetConnectedUserInfo), 2u);
  EXPECT_EQ(SlotOf(&ServiceCallsManager::ResetClientSessionID), 5u);
}

// The caller's current user and list travel with the request; the session calls send only the GUID.
TEST(ServiceCallsManager, RequestOfEveryMethod) {
  xidltest::ExpectRequests<ServiceCallsManager>(
      {
          {1, "GetConnectedUserInfo", 1, [](ServiceCallsManager& m) { User u; return m.GetConnectedUserInfo(u); },
           "<info><Name></Name><UID></UID><HasAdminPrivileges><optional_type><is_null>1</is_null></optional_type>"
           "</HasAdminPrivileges><ProfileID>00000000-0000-0000-0000-000000000000</ProfileID></info>"},
          {1, "GetConnectedUserInfo", 1,
           [](ServiceCallsManager& m) {
             User u{u"u-1", u"ann", Core::Optional<bool>(true), kHigh};
             return m.GetConnectedUserInfo(u);
           },
           "<info><Name>ann</Name><UID>u-1</UID><HasAdminPrivileges><optional_type><is_null>0</is_null><value>1"
           "</value></optional_type></HasAdminPrivileges><ProfileID>" + kHighText + "</ProfileID></info>"},
          {2, "GetAcl", 3, [](ServiceCallsManager& m) { AccessControlList acl; return m.GetAcl(acl); },
           "<acl>" + Acl("", "") + "</acl>"},
          {2, "GetAcl", 3,
           [](ServiceCallsManager& m) {
             AccessControlList acl{true, {{"b", "x"}, {"a", "z"}, {"a", "y"}}, false, {kHigh, kLow}};
             return m.GetAcl(acl);
           },
           "<acl>" + Acl(Pair("a", "y") + Pair("a", "z") + Pair("b", "x"), Guid(kLowText) + Guid(kHighText), true) +
               "</acl>"},
          {3, "SetClientSessionID", 4, [](ServiceCallsManager& m) { return m.SetClientSessionID(kLow); },
           "<clientSessionID>" + kLowText + "</clientSessionID>"},
          {4, "ResetClientSessionID", 4, [](ServiceCallsManager& m) { return m.ResetClientSessionID(kHigh); },
           "<clientSessionID>" + kHighText + "</clientSessionID>"},
      });
}

TEST(ServiceCallsManager, AclFromTheReply) {
  const AccessControlList start{true, {{"old", "m"}}, true, {kHigh}};
  struct Case {
    const char* label;
    std::string body;
    AccessControlList after;
  };
  const Case cases[] = {
      {"no acl: kept", "", start},
      {"whole list", "<acl>" + Acl(Pair("b", "1") + Pair("a", "2"), Guid(kLowText)) + "</acl>",
       {false, {{"a", "2"}, {"b", "1"}}, false, {kLow}}},
      {"repeated and unordered entries: each once, in order",
       "<acl>" + Acl(Pair("b", "1") + Pair("a", "2") + Pair("b", "1"),
                     Guid(kHighText) + Guid(kLowText) + Guid(kHighText)) + "</acl>",
       {false, {{"a", "2"}, {"b", "1"}}, false, {kLow, kHigh}}},
      {"missing exclusion elements: the sets are kept",
       "<acl><AllowMethodCalls>0</AllowMethodCalls><AllowCommands>0</AllowCommands></acl>",
       {false, {{"old", "m"}}, false, {kHigh}}},
      {"a malformed item empties its set",
       "<acl>" + Acl(Pair("a", "1") + "<item><first>b</first></item>", Guid(kLowText)) + "</acl>",
       {false, {}, false, {kLow}}},
      {"another child ends the items",
       "<acl>" + Acl(Pair("a", "1") + "<other/>" + Pair("b", "2"), Guid(kLowText) + "<other/>" + Guid(kHighText)) +
           "</acl>",
       {false, {{"a", "1"}}, false, {kLow}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Calls calls;
    ASSERT_NE(calls.api, nullptr);
    calls.channel->Script(test::ReplyWith(Calls::Reply("GetAcl", c.body)));
    AccessControlList acl = start;
    EXPECT_EQ(calls.api->GetAcl(acl).GetCode(), 0u);
    EXPECT_EQ(acl.AllowMethodCalls, c.after.AllowMethodCalls);
    EXPECT_EQ(acl.MethodExclusions, c.after.MethodExclusions);
    EXPECT_EQ(acl.AllowCommands, c.after.AllowCommands);
    EXPECT_EQ(acl.CommandExclusions, c.after.CommandExclusions);
  }
}

TEST(ServiceCallsManager, UserFromTheReply) {
  Calls c;
  ASSERT_NE(c.api, nullptr);
  c.channel->Script(test::ReplyWith(Calls::Reply(
      "GetConnectedUserInfo", "<info><Name>bob</Name><HasAdminPrivileges><optional_type><is_null>0</is_null><value>0"
                              "</value></optional_type></HasAdminPrivileges><ProfileID>" + kLowText +
                                  "</ProfileID></info>")));
  User user{u"keep", u"old", {}, kHigh};
  EXPECT_EQ(c.api->GetConnectedUserInfo(user).GetCode(), 0u);
  EXPECT_EQ(user.Name, u"bob");
  EXPECT_EQ(user.UID, u"keep") << "missing: kept";
  ASSERT_FALSE(user.HasAdminPrivileges.IsNull());
  EXPECT_FALSE(user.HasAdminPrivileges.Get());
  EXPECT_EQ(user.ProfileID, kLow);

  Calls failed;
  xidltest::ExpectCallFailsWithTheReplyResult<ServiceCallsManager>(
      failed, "ServiceCallsManager", "GetConnectedUserInfo", "<info><Name>eve</Name></info>",
      [&user](ServiceCallsManager& m) { return m.GetConnectedUserInfo(user); });
  EXPECT_EQ(user.Name, u"bob");
}

TEST(AccessControlList, WriterAndTraits) {
  xidltest::ExpectTypeTraits(&GetAccessControlListTraits, "Core::AccessControlList");
  xidltest::ExpectTypeTraits(&GetUserTraits, "Core::User");
  for (uint64_t version : {0u, 3u, 4u, 5u}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(xidltest::Written([](Serialization::Serializer& s) { WriteAccessControlList(s, {}); }, version),
              xidltest::Packet(Acl("", "")));
  }
  // Strings order byte by byte as unsigned values, a prefix first; GUIDs by Data1 before the later parts.
  const AccessControlList acl{false, {{"ab", ""}, {"a", "z"}, {"a\xFF", "1"}}, true,
                              {Common::Guid("00000001-0000-0000-0000-0000000000FF"),
                               Common::Guid("00000000-FFFF-0000-0000-000000000000")}};
  EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) { WriteAccessControlList(s, acl); }),
            xidltest::Packet(Acl(Pair("a", "z") + Pair("ab", "") + Pair("a\xC3\xBF", "1"),
                                 Guid("00000000-FFFF-0000-0000-000000000000") +
                                     Guid("00000001-0000-0000-0000-0000000000FF"),
                                 false, true)));
}

// A serializer that takes whole containers gets each set with an iterator; the writer adds no "set" itself.
TEST(AccessControlList, WholeSetsGoToAContainerAwareSerializer) {
  serialize_test::WholeContainers whole;
  WriteAccessControlList(whole, {true, {{"b", "2"}, {"a", "1"}}, false, {kHigh, kLow}});
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"set:MethodExclusions", "set:CommandExclusions"}));
  std::vector<uint8_t> bytes;
  whole.inner.GetData(bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            xidltest::Packet("<AllowMethodCalls>1</AllowMethodCalls><whole>" + Pair("a", "1") + Pair("b", "2") +
                             "</whole><AllowCommands>0</AllowCommands><whole>" + Guid(kLowText) + Guid(kHighText) +
                             "</whole>"));
}

TEST(AccessControlList, ReaderKeepsWhatIsMissing) {
  const AccessControlList start{true, {{"a", "1"}}, true, {kLow}};
  const AccessControlList read = Read<AccessControlList>("<AllowCommands>0</AllowCommands>", start);
  EXPECT_TRUE(read.AllowMethodCalls);
  EXPECT_FALSE(read.AllowCommands);
  EXPECT_EQ(read.MethodExclusions, start.MethodExclusions);
  EXPECT_EQ(read.CommandExclusions, start.CommandExclusions);
  const AccessControlList emptied = Read<AccessControlList>(Acl("", "", true, true), start);
  EXPECT_TRUE(emptied.MethodExclusions.empty());
  EXPECT_TRUE(emptied.CommandExclusions.empty());
}

}  // namespace
