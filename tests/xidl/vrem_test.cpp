// The Vrem manager (component 229) end to end through the library and the fake host, and the one-click
// recovery settings' writers and readers.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/vrem_common.h"

namespace {

using namespace VremManagement;
using xidltest::Traits;

using Vrem = xidltest::HostProxy<VremManager>;

VremParameters FullParameters() {
  OneClickRecoveryConfig config;
  config.ArchiveName = u"Archive 1";
  config.ArchivePassword = u"ap";
  config.LocationUri = u"bsp://node/vault";
  config.LocationType = 3;
  config.LocationCredentials = {u"lu", u"lp"};
  config.Password = u"pw";
  config.ArchivePasswordLink = {u"au", u"ax"};
  config.PasswordLink = {u"pu", u"px"};
  config.PlanID = Core::Optional<Common::Guid>(Common::Guid("11111111-2222-3333-4444-555555555555"));
  VremParameters parameters;
  parameters.IsOcr = true;
  parameters.Config = Core::Optional<OneClickRecoveryConfig>(config);
  return parameters;
}

std::string Logon(const char* name, const std::string& user, const std::string& password) {
  return std::string("<") + name + " version=\"1\"><UserName>" + user + "</UserName><Password>" + password +
         "</Password>" + Traits("AccessManagement::Logon") + "</" + name + ">";
}

// The wire form of FullParameters() written from a serializer at version 0.
std::string FullParametersWire() {
  return "<IsOcr>1</IsOcr><Config><optional_type><is_null>0</is_null><value version=\"6\">"
         "<ArchiveName>Archive 1</ArchiveName><ArchivePassword>ap</ArchivePassword>"
         "<LocationUri>bsp://node/vault</LocationUri><LocationType>3</LocationType>" +
         Logon("LocationCredentials", "lu", "lp") + "<Password>pw</Password>" + Logon("ArchivePasswordLink", "au", "ax") +
         Logon("PasswordLink", "pu", "px") +
         "<PlanID><optional_type><is_null>0</is_null><value>11111111-2222-3333-4444-555555555555</value>"
         "</optional_type></PlanID>" +
         Traits("VremManagement::OneClickRecoveryConfig") + "</value></optional_type></Config>";
}

TEST(Vrem, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&VremManager::Activate), 2u);
  EXPECT_EQ(SlotOf(&VremManager::RefreshState), 8u);
}

// Every method's request packet, and its descriptor as the channel sees it.
TEST(Vrem, RequestOfEveryMethod) {
  struct Case {
    uint32_t ordinal;
    const char* method;
    uint64_t since;
    std::function<Common::Error(VremManager&)> call;
    std::string body;
  };
  const Case cases[] = {
      {1, "Activate", 1, [](VremManager& m) { return m.Activate(); }, ""},
      {2, "Deactivate", 1, [](VremManager& m) { return m.Deactivate(); }, ""},
      {3, "GetState", 1, [](VremManager& m) { uint32_t s = 7; return m.GetState(s); }, "<state>7</state>"},
      {4, "ActivateWithParameters", 2,
       [](VremManager& m) { return m.ActivateWithParameters(FullParameters()); },
       "<parameters>" + FullParametersWire() + "</parameters>"},
      {5, "Reactivate", 2, [](VremManager& m) { return m.Reactivate(); }, ""},
      {6, "GetParameters", 3,
       [](VremManager& m) { uint32_t s = 2; VremParameters p; return m.GetParameters(s, p); },
       "<state>2</state><parameters><IsOcr>0</IsOcr><Config><optional_type><is_null>1</is_null></optional_type>"
       "</Config></parameters>"},
      {7, "RefreshState", 6, [](VremManager& m) { return m.RefreshState(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    Vrem v;
    ASSERT_NE(v.api, nullptr);
    test::ChannelAnswer answer = test::ReplyWith(Vrem::Reply(c.method, "<extra>1</extra>"));
    answer.keepRequest = true;
    v.channel->Script(answer);
    EXPECT_EQ(c.call(*v.api).GetCode(), 0u);
    EXPECT_EQ(v.channel->LastPacket(), Vrem::Request(c.method, c.body));
    ASSERT_EQ(v.channel->Kept().size(), 1u);
    auto& request = static_cast<Binding::Detail::RequestBase&>(*v.channel->Kept()[0]);
    EXPECT_EQ(request.GetComponentId(), 229u);
    EXPECT_EQ(request.GetMethodOrdinal(), c.ordinal);
    EXPECT_EQ(request.GetInterfaceVersion(), 6u);
    EXPECT_EQ(request.GetMethodVersion(), c.since);
  }
}

TEST(Vrem, GetStateFindsTheStateByNameOrKeepsTheCallersValue) {
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  xidltest::ExpectOutArgumentFromReplies<VremManager, uint32_t>(
      7,
      {
          {"state follows result", Vrem::Reply("GetState", "<state>9</state>"), {}, 9},
          {"another element first: found by name", Vrem::Reply("GetState", "<other/><state>9</state>"), {}, 9},
          {"no state", Vrem::Reply("GetState", "<other/>"), {}, 7},
          {"error result", xidltest::FailedReplyPacket("VremManager", "GetState", failure, "<state>9</state>"),
           failure, 7},
      },
      [](VremManager& m, uint32_t& state) { return m.GetState(state); });
}

TEST(Vrem, GetParametersFindsEachOutArgumentByName) {
  Vrem v;
  ASSERT_NE(v.api, nullptr);
  const std::string parameters = "<parameters>" + FullParametersWire() + "</parameters>";
  v.channel->Script(test::ReplyWith(Vrem::Reply("GetParameters", "<state>4</state>" + parameters)));
  uint32_t state = 0;
  VremParameters read;
  EXPECT_EQ(v.api->GetParameters(state, read).GetCode(), 0u);
  EXPECT_EQ(state, 4u);
  EXPECT_TRUE(read.IsOcr);
  ASSERT_FALSE(read.Config.IsNull());
  EXPECT_EQ(read.Config.Get().ArchiveName, u"Archive 1");
  EXPECT_EQ(read.Config.Get().PasswordLink.Password, u"px");
  EXPECT_EQ(Common::GuidToString(read.Config.Get().PlanID.Get()), "11111111-2222-3333-4444-555555555555");

  v.channel->Script(test::ReplyWith(Vrem::Reply("GetParameters", parameters)));
  uint32_t keptState = 5;
  VremParameters kept;
  EXPECT_EQ(v.api->GetParameters(keptState, kept).GetCode(), 0u);
  EXPECT_EQ(keptState, 5u);  // no state: the caller's value stays, and the parameters are still read
  EXPECT_TRUE(kept.IsOcr);
  ASSERT_FALSE(kept.Config.IsNull());
  EXPECT_EQ(kept.Config.Get().ArchiveName, u"Archive 1");
}

// The readers of the settings, straight on packets: the optional rules of the one-click configuration.
VremParameters Read(const std::string& body, VremParameters start = {}) {
  const std::string packet = xidltest::Packet(body);
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  ReadVremParameters(reader, start);
  return start;
}

TEST(VremParameters, OptionalReadingRules) {
  // A present value without PlanID: Config present, PlanID null, absent fields at their defaults.
  VremParameters p = Read("<Config><optional_type><is_null>0</is_null><value><ArchiveName>n</ArchiveName></value>"
                          "</optional_type></Config>",
                          FullParameters());
  ASSERT_FALSE(p.Config.IsNull());
  EXPECT_EQ(p.Config.Get().ArchiveName, u"n");
  EXPECT_TRUE(p.Config.Get().PlanID.IsNull());
  EXPECT_EQ(p.Config.Get().LocationType, 0u);
  EXPECT_TRUE(p.IsOcr) << "IsOcr missing: kept";

  // "is_null" true: null, whatever was held.
  p = Read("<Config><optional_type><is_null>1</is_null></optional_type></Config>", FullParameters());
  EXPECT_TRUE(p.Config.IsNull());
  // No "Config", or no "optional_type" in it: kept as it was.
  p = Read("<IsOcr>0</IsOcr>", FullParameters());
  EXPECT_FALSE(p.IsOcr);
  ASSERT_FALSE(p.Config.IsNull());
  EXPECT_EQ(p.Config.Get().ArchiveName, u"Archive 1");
  p = Read("<Config/>", FullParameters());
  EXPECT_FALSE(p.Config.IsNull());
  // "is_null" false but no "value": null.
  p = Read("<Config><optional_type><is_null>0</is_null></optional_type></Config>", FullParameters());
  EXPECT_TRUE(p.Config.IsNull());
}

TEST(VremParameters, WrittenAtVersionSixTheValueCarriesNoVersion) {
  Serialization::XMLPacketSerializer writer(2, 0);
  writer.SetVersion(6);
  WriteVremParameters(writer, FullParameters());
  std::vector<uint8_t> bytes;
  writer.GetData(bytes);
  const std::string packet(bytes.begin(), bytes.end());
  std::string expected = FullParametersWire();
  expected.replace(expected.find("<value version=\"6\">"), 19, "<value>");
  EXPECT_EQ(packet, xidltest::Packet(expected));
}

}  // namespace
