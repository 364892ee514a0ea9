// The network device manager (component 227) end to end through the library and the fake host, and the
// NDAS and iSCSI view writers and readers.
#include <gtest/gtest.h>

#include <functional>

#include "family_checks.h"
#include "xidl/net_device_common.h"

namespace {

using namespace NetDeviceManagement;
using xidltest::ReadBody;
using xidltest::Traits;

using Devices = xidltest::HostProxy<NetDeviceManager>;

std::string AddressWire(const std::string& ip, const std::string& port) {
  return "<IPAddress>" + ip + "</IPAddress><PortNumber>" + port + "</PortNumber>";
}

std::string LogonWire(const std::string& user, const std::string& password) {
  return "<UserName>" + user + "</UserName><Password>" + password + "</Password>";
}

// An iSCSI view with one host, one connected target, one device with a disk and one portal, and its wire
// form from a writer that is not at version 2: only the host items switch it, everything inside stays at 2.
IscsiView SampleIscsiView() {
  IscsiDeviceInfo device{4294967295u, u"dev0", IscsiDiskInfo{u"sda"}};
  IscsiTargetInfo target{true, u"iqn.t", {device}, {{u"10.0.0.2", 3261}}};
  return IscsiView{u"iqn.init", 3260, {IscsiHostInfo{{u"10.0.0.1", 3260}, {target}}}};
}

const std::string kIscsiViewWire =
    "<DefaultInitiatorName>iqn.init</DefaultInitiatorName><DefaultPortNumber>3260</DefaultPortNumber><HostsView>"
    "<vector><item version=\"2\"><HostAddress>" +
    AddressWire("10.0.0.1", "3260") + Traits("NetDeviceManagement::IscsiHostAddress") +
    "</HostAddress><TargetsView><vector><item><IsTargetConnected>1</IsTargetConnected><TargetName>iqn.t</TargetName>"
    "<DevicesList><vector><item><Type>4294967295</Type><DeviceID>dev0</DeviceID><DiskInfo><optional_type>"
    "<is_null>0</is_null><value><DiskSysName>sda</DiskSysName>" +
    Traits("NetDeviceManagement::IscsiDiskInfo") + "</value></optional_type></DiskInfo>" +
    Traits("NetDeviceManagement::IscsiDeviceInfo") + "</item></vector></DevicesList><TargetPortals><vector><item>" +
    AddressWire("10.0.0.2", "3261") + Traits("NetDeviceManagement::IscsiHostAddress") +
    "</item></vector></TargetPortals>" + Traits("NetDeviceManagement::IscsiTargetInfo") +
    "</item></vector></TargetsView>" + Traits("NetDeviceManagement::IscsiHostInfo") + "</item></vector></HostsView>";

TEST(NetDeviceManager, Slots) {
  // The destructor pair first, then the ten methods.
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&NetDeviceManager::GetNdasView), 2u);
  EXPECT_EQ(SlotOf(&NetDeviceManager::LogoutIscsiTarget), 11u);
}

TEST(NetDeviceManager, RequestOfEveryMethod) {
  const IscsiHostAddress address{u"192.168.1.5", 3260};
  const AccessManagement::Logon logon{u"chap", u"s3cret"};
  const std::string addressWire = "<address>" + AddressWire("192.168.1.5", "3260") + "</address>";
  xidltest::ExpectRequests<NetDeviceManager>({
      {1, "GetNdasView", 1,
       [](NetDeviceManager& m) {
         NdasView view{{NdasInfo{u"N1", u"KEY", {u"d0", u"d1"}}}};
         return m.GetNdasView(view);
       },
       "<view><NdasDeviceList><vector><item version=\"2\"><ID>N1</ID><WriteKey>KEY</WriteKey><DisksNames><vector>"
       "<item>d0</item><item>d1</item></vector></DisksNames>" +
           Traits("NetDeviceManagement::NdasInfo") + "</item></vector></NdasDeviceList></view>"},
      // The write key travels unchanged, after the device id.
      {2, "ConnectNdas", 1, [](NetDeviceManager& m) { return m.ConnectNdas(u"N1", u"W\u00E9&<"); },
       "<ndasID>N1</ndasID><writeKey>W\xC3\xA9&amp;&lt;</writeKey>"},
      {3, "DisconnectNdas", 1, [](NetDeviceManager& m) { return m.DisconnectNdas(u"N1"); }, "<ndasID>N1</ndasID>"},
      {4, "GetIscsiView", 1,
       [](NetDeviceManager& m) {
         IscsiView view = SampleIscsiView();
         return m.GetIscsiView(view);
       },
       "<view>" + kIscsiViewWire + "</view>"},
      {5, "SetIscsiDefaultInitiatorName", 1,
       [](NetDeviceManager& m) { return m.SetIscsiDefaultInitiatorName(u"iqn.x"); },
       "<initiatorName>iqn.x</initiatorName>"},
      {6, "LoginIscsiHost", 1, [&](NetDeviceManager& m) { return m.LoginIscsiHost(address, logon, u"iqn.i"); },
       addressWire + "<credentials>" + LogonWire("chap", "s3cret") + "</credentials><initiatorName>iqn.i</initiatorName>"},
      {7, "RescanIscsiHost", 1, [&](NetDeviceManager& m) { return m.RescanIscsiHost(address); }, addressWire},
      {8, "LogoutIscsiHost", 1, [&](NetDeviceManager& m) { return m.LogoutIscsiHost({u"h", 0}); },
       "<address>" + AddressWire("h", "0") + "</address>"},
      {9, "LoginIscsiTarget", 2, [&](NetDeviceManager& m) { return m.LoginIscsiTarget(u"iqn.t", address, logon); },
       "<targetName>iqn.t</targetName>" + addressWire + "<credentials>" + LogonWire("chap", "s3cret") +
           "</credentials>"},
      {10, "LogoutIscsiTarget", 2, [](NetDeviceManager& m) { return m.LogoutIscsiTarget(u"iqn.t"); },
       "<targetName>iqn.t</targetName>"},
  });
}

TEST(NetDeviceManager, EmptyViewsAreEmptyVectors) {
  xidltest::ExpectRequests<NetDeviceManager>({
      {1, "GetNdasView", 1,
       [](NetDeviceManager& m) {
         NdasView view;
         return m.GetNdasView(view);
       },
       "<view><NdasDeviceList><vector></vector></NdasDeviceList></view>"},
      {4, "GetIscsiView", 1,
       [](NetDeviceManager& m) {
         IscsiView view;
         return m.GetIscsiView(view);
       },
       "<view><DefaultInitiatorName></DefaultInitiatorName><DefaultPortNumber>0</DefaultPortNumber><HostsView>"
       "<vector></vector></HostsView></view>"},
  });
}

TEST(NetDeviceManager, ViewsComeBackFromTheReply) {
  const std::string device = "<item><ID>A</ID><DisksNames><vector><item>x</item></vector></DisksNames></item>";
  using Ids = std::vector<std::u16string>;
  xidltest::ExpectOutArgumentFromReplyBodies<NetDeviceManager, NdasView, Ids>(
      "GetNdasView", NdasView{{NdasInfo{u"old", u"", {}}}},
      {
          {"two devices replace the view",
           "<view><NdasDeviceList><vector>" + device + "<item><WriteKey>k</WriteKey><ID>B</ID></item>" +
               "</vector></NdasDeviceList></view>",
           {u"A", u"B"}},
          {"devices end at another element",
           "<view><NdasDeviceList><vector>" + device + "<other/>" + device + "</vector></NdasDeviceList></view>",
           {u"A"}},
          {"an empty vector empties", "<view><NdasDeviceList><vector></vector></NdasDeviceList></view>", {}},
          {"no vector: kept", "<view><NdasDeviceList></NdasDeviceList></view>", {u"old"}},
          {"no view: kept", "", {u"old"}},
      },
      [](NetDeviceManager& m, NdasView& view) { return m.GetNdasView(view); },
      [](const NdasView& view) {
        Ids ids;
        for (const NdasInfo& n : view.NdasDeviceList) ids.push_back(n.ID);
        return ids;
      });

  // The whole iSCSI tree read back, fields found by name.
  Devices d;
  ASSERT_NE(d.api, nullptr);
  d.channel->Script(test::ReplyWith(Devices::Reply("GetIscsiView", "<view>" + kIscsiViewWire + "</view>")));
  IscsiView view;
  EXPECT_EQ(d.api->GetIscsiView(view).GetCode(), 0u);
  ASSERT_EQ(view.HostsView.size(), 1u);
  ASSERT_EQ(view.HostsView[0].TargetsView.size(), 1u);
  const IscsiTargetInfo& target = view.HostsView[0].TargetsView[0];
  EXPECT_TRUE(target.IsTargetConnected);
  ASSERT_EQ(target.DevicesList.size(), 1u);
  EXPECT_EQ(target.DevicesList[0].Type, 4294967295u);
  ASSERT_TRUE(target.DevicesList[0].DiskInfo.HasValue());
  EXPECT_EQ(target.DevicesList[0].DiskInfo.Get().DiskSysName, u"sda");
  ASSERT_EQ(target.TargetPortals.size(), 1u);
  EXPECT_EQ(target.TargetPortals[0].PortNumber, 3261u);
  EXPECT_EQ(view.HostsView[0].HostAddress.IPAddress, u"10.0.0.1");

  Devices failing;
  xidltest::ExpectCallFailsWithTheReplyResult<NetDeviceManager>(
      failing, "NetDeviceManager", "GetIscsiView", "<view>" + kIscsiViewWire + "</view>", [](NetDeviceManager& m) {
        IscsiView kept;
        Common::Error e = m.GetIscsiView(kept);
        EXPECT_TRUE(kept.HostsView.empty());
        return e;
      });
}

TEST(NetDeviceManager, DeviceDiskInfoOptional) {
  struct Case {
    const char* label;
    std::string body;
    bool present;
    std::u16string name;
  };
  const Case cases[] = {
      {"no disk", "<DiskInfo><optional_type><is_null>1</is_null></optional_type></DiskInfo>", false, u""},
      {"not null but no value", "<DiskInfo><optional_type><is_null>0</is_null></optional_type></DiskInfo>", false,
       u""},
      {"a value without a name",
       "<DiskInfo><optional_type><is_null>0</is_null><value></value></optional_type></DiskInfo>", true, u""},
      {"a disk", "<DiskInfo><optional_type><is_null>0</is_null><value><DiskSysName>sdb</DiskSysName></value>"
                 "</optional_type></DiskInfo>",
       true, u"sdb"},
      {"no optional_type: kept", "<DiskInfo></DiskInfo>", true, u"old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const IscsiDeviceInfo read = ReadBody("<Type>7</Type>" + c.body, IscsiDeviceInfo{0, u"", IscsiDiskInfo{u"old"}});
    EXPECT_EQ(read.Type, 7u);
    ASSERT_EQ(read.DiskInfo.HasValue(), c.present);
    if (c.present) {
      EXPECT_EQ(read.DiskInfo.Get().DiskSysName, c.name);
    }
  }
}

TEST(NetDeviceManager, HostItemsSwitchToTheModuleVersionOnlyWhenNeeded) {
  const std::vector<IscsiHostAddress> portals{{u"a", 1}};
  xidltest::ExpectItemVersionSwitch("TargetPortals", portals, 2, [](const std::string& attribute) {
    return "<TargetPortals><vector><item" + attribute + ">" + AddressWire("a", "1") +
           Traits("NetDeviceManagement::IscsiHostAddress") + "</item></vector></TargetPortals>";
  });
  xidltest::ExpectTypeTraits(GetIscsiViewTraits, "NetDeviceManagement::IscsiView");
}

}  // namespace
