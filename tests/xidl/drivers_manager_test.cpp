// The drivers manager (component 213) end to end through the library and the fake host, and the driver and
// kernel-module writers and readers.
#include <gtest/gtest.h>

#include <functional>

#include "family_checks.h"
#include "xidl/drivers_common.h"

namespace {

using namespace DriversManagement;
using xidltest::Packet;
using xidltest::Traits;
using xidltest::Written;

using Drivers = xidltest::HostProxy<DriversManager>;

std::string LogonWire(const std::string& user, const std::string& password) {
  return "<UserName>" + user + "</UserName><Password>" + password + "</Password>";
}

// A location entry as the fallback vector form writes it from a writer that is not at version 2.
std::string LocationItem(const std::string& path, const std::string& user, const std::string& password) {
  return "<item version=\"2\"><Path>" + path + "</Path><Credentials version=\"1\">" + LogonWire(user, password) +
         Traits("AccessManagement::Logon") + "</Credentials>" + Traits("DriversManagement::LinuxModuleLocation") +
         "</item>";
}

TEST(DriversManager, Slots) {
  // The destructor pair first, then the four methods.
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&DriversManager::EnumerateDrivers), 2u);
  EXPECT_EQ(SlotOf(&DriversManager::GetLinuxModulesContent), 5u);
}

TEST(DriversManager, RequestOfEveryMethod) {
  const AccessManagement::Logon logon{u"admin", u"secret"};
  const std::vector<LinuxModuleLocation> locations{{u"/lib/modules", {u"u1", u"p1"}}, {u"/opt/m\u00E9", {}}};
  const std::string locationsWire = "<moduleLocations><vector>" + LocationItem("/lib/modules", "u1", "p1") +
                                    LocationItem("/opt/m\xC3\xA9", "", "") + "</vector></moduleLocations>";
  xidltest::ExpectRequests<DriversManager>(
      {
          // The out vectors (mode 2) are never sent, whatever they hold.
          {1, "EnumerateDrivers", 1,
           [&](DriversManager& m) {
             std::vector<DriverInfo> drivers{{u"old", u"kept"}};
             return m.EnumerateDrivers(u"\\\\server\\drivers", logon, drivers);
           },
           "<path>\\\\server\\drivers</path><credentials>" + LogonWire("admin", "secret") + "</credentials>"},
          {2, "GetDriversContent", 1,
           [&](DriversManager& m) {
             std::vector<DriverContent> content{{u"x", {1}}};
             return m.GetDriversContent(u"/drv", logon, {u"net", u"disk"}, content);
           },
           "<path>/drv</path><credentials>" + LogonWire("admin", "secret") +
               "</credentials><driverIDs><vector><item>net</item><item>disk</item></vector></driverIDs>"},
          {3, "SearchForLinuxModules", 2,
           [&](DriversManager& m) {
             std::vector<LinuxModuleInfo> modules(1), unresolved(2);
             return m.SearchForLinuxModules(locations, modules, unresolved);
           },
           locationsWire},
          {4, "GetLinuxModulesContent", 2,
           [&](DriversManager& m) {
             std::vector<DriverContent> content;
             return m.GetLinuxModulesContent({}, content);
           },
           "<moduleLocations><vector></vector></moduleLocations>"},
      });
}

TEST(DriversManager, EmptyDriverIdsAreAnEmptyVector) {
  xidltest::ExpectRequests<DriversManager>(
      {{2, "GetDriversContent", 1,
        [](DriversManager& m) {
          std::vector<DriverContent> content;
          return m.GetDriversContent(u"", {}, {}, content);
        },
        "<path></path><credentials>" + LogonWire("", "") + "</credentials><driverIDs><vector></vector></driverIDs>"}});
}

TEST(DriversManager, LocationsReachAContainerAwareSerializerWhole) {
  Drivers d;
  const xidltest::WholeWrite whole = xidltest::KeptThroughWholeContainers<DriversManager>(
      d, "DriversManager", "GetLinuxModulesContent", [](DriversManager& m) {
        std::vector<DriverContent> content;
        return m.GetLinuxModulesContent({{u"/a", {u"u", u"p"}}}, content);
      });
  EXPECT_EQ(whole.calls, std::vector<std::string>{"container:moduleLocations"});
  // The iterator's item carries neither version nor traits; the logon inside is still a nested field.
  EXPECT_EQ(whole.packet, xidltest::RequestPacket("DriversManager", "GetLinuxModulesContent",
                                                  "<whole><item><Path>/a</Path><Credentials version=\"1\">" +
                                                      LogonWire("u", "p") + Traits("AccessManagement::Logon") +
                                                      "</Credentials></item></whole>"));
}

std::string DriverItem(const std::string& id, const std::string& description) {
  return "<item><ID>" + id + "</ID><Description>" + description + "</Description></item>";
}

TEST(DriversManager, DriversComeBackFromTheReply) {
  struct Case {
    const char* label;
    std::string body;
    size_t count;
    std::u16string firstId;
  };
  const Case cases[] = {
      {"two drivers", "<drivers><vector>" + DriverItem("a", "A") + DriverItem("b", "B") + "</vector></drivers>", 2,
       u"a"},
      {"reading stops at another element",
       "<drivers><vector>" + DriverItem("a", "A") + "<other/>" + DriverItem("b", "B") + "</vector></drivers>", 1, u"a"},
      {"an item without ID", "<drivers><vector><item><Description>D</Description></item></vector></drivers>", 1, u""},
      {"an empty vector", "<drivers><vector></vector></drivers>", 0, u""},
      {"no vector: kept", "<drivers></drivers>", 1, u"old"},
      {"no drivers: kept", "", 1, u"old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Drivers d;
    ASSERT_NE(d.api, nullptr);
    d.channel->Script(test::ReplyWith(Drivers::Reply("EnumerateDrivers", c.body)));
    std::vector<DriverInfo> drivers{{u"old", u"kept"}};
    EXPECT_EQ(d.api->EnumerateDrivers(u"/", {}, drivers).GetCode(), 0u);
    ASSERT_EQ(drivers.size(), c.count);
    if (c.count) {
      EXPECT_EQ(drivers[0].ID, c.firstId);
    }
  }

  Drivers d;
  xidltest::ExpectCallFailsWithTheReplyResult<DriversManager>(
      d, "DriversManager", "EnumerateDrivers", "<drivers><vector>" + DriverItem("a", "A") + "</vector></drivers>",
      [](DriversManager& m) {
        std::vector<DriverInfo> drivers{{u"old", u"kept"}};
        Common::Error e = m.EnumerateDrivers(u"/", {}, drivers);
        EXPECT_EQ(drivers.size(), 1u);
        EXPECT_EQ(drivers[0].ID, u"old");
        return e;
      });
}

std::string ModuleItem(const std::string& name) {
  return "<item><Name>" + name + "</Name><Platform>x86_64</Platform><KernelVersion>6.1</KernelVersion></item>";
}

// Each out vector is found by its own name: one missing never hides the other, whatever their order.
TEST(DriversManager, ModulesAndUnresolvedModulesAreReadEachByName) {
  struct Case {
    const char* label;
    std::string body;
    std::vector<std::u16string> modules, unresolved;
  };
  const std::string modules = "<modules><vector>" + ModuleItem("ext4") + "</vector></modules>";
  const std::string unresolved = "<unresolvedModules><vector>" + ModuleItem("zfs") + ModuleItem("nvidia") +
                                 "</vector></unresolvedModules>";
  const Case cases[] = {
      {"both", modules + unresolved, {u"ext4"}, {u"zfs", u"nvidia"}},
      {"only unresolved", unresolved, {u"keep"}, {u"zfs", u"nvidia"}},
      {"only modules", modules, {u"ext4"}, {u"keep"}},
      {"reordered", unresolved + modules, {u"ext4"}, {u"zfs", u"nvidia"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Drivers d;
    ASSERT_NE(d.api, nullptr);
    d.channel->Script(test::ReplyWith(Drivers::Reply("SearchForLinuxModules", c.body)));
    std::vector<LinuxModuleInfo> found{{u"keep", u"", u""}}, left{{u"keep", u"", u""}};
    EXPECT_EQ(d.api->SearchForLinuxModules({}, found, left).GetCode(), 0u);
    std::vector<std::u16string> foundNames, leftNames;
    for (const auto& m : found) foundNames.push_back(m.Name);
    for (const auto& m : left) leftNames.push_back(m.Name);
    EXPECT_EQ(foundNames, c.modules);
    EXPECT_EQ(leftNames, c.unresolved);
    if (c.modules[0] == u"ext4") {
      EXPECT_EQ(found[0].Platform, u"x86_64");
      EXPECT_EQ(found[0].KernelVersion, u"6.1");
    }
  }
}

TEST(DriversManager, ContentBytesTravelAsBase64) {
  Drivers d;
  ASSERT_NE(d.api, nullptr);
  d.channel->Script(test::ReplyWith(Drivers::Reply(
      "GetDriversContent",
      "<content><vector><item><ID>net</ID><Blob>AAEC/w==</Blob></item><item><ID>empty</ID><Blob></Blob></item>"
      "</vector></content>")));
  std::vector<DriverContent> content;
  EXPECT_EQ(d.api->GetDriversContent(u"/", {}, {u"net"}, content).GetCode(), 0u);
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[0].ID, u"net");
  EXPECT_EQ(content[0].Blob, (std::vector<uint8_t>{0, 1, 2, 255}));
  EXPECT_TRUE(content[1].Blob.empty());
}

TEST(DriverTypes, WritersAndTraitLists) {
  xidltest::ExpectTypeTraits(&GetDriverInfoTraits, "DriversManagement::DriverInfo");
  xidltest::ExpectTypeTraits(&GetDriverContentTraits, "DriversManagement::DriverContent");
  xidltest::ExpectTypeTraits(&GetLinuxModuleLocationTraits, "DriversManagement::LinuxModuleLocation");
  xidltest::ExpectTypeTraits(&GetLinuxModuleInfoTraits, "DriversManagement::LinuxModuleInfo");

  EXPECT_EQ(Written([](auto& w) { WriteDriverInfo(w, DriverInfo{}); }),
            Packet("<ID></ID><Description></Description>"));
  EXPECT_EQ(Written([](auto& w) { WriteDriverContent(w, DriverContent{}); }), Packet("<ID></ID><Blob></Blob>"));
  EXPECT_EQ(Written([](auto& w) { WriteLinuxModuleInfo(w, LinuxModuleInfo{u"a", u"b", u"c"}); }),
            Packet("<Name>a</Name><Platform>b</Platform><KernelVersion>c</KernelVersion>"));
  // The logon switches the writer to its version 1 only when it stands elsewhere.
  const LinuxModuleLocation location{u"/m", {u"u", u"p"}};
  EXPECT_EQ(Written([&](auto& w) { WriteLinuxModuleLocation(w, location); }, 2),
            Packet("<Path>/m</Path><Credentials version=\"1\">" + LogonWire("u", "p") +
                   Traits("AccessManagement::Logon") + "</Credentials>"));
  EXPECT_EQ(Written([&](auto& w) { WriteLinuxModuleLocation(w, location); }, 1),
            Packet("<Path>/m</Path><Credentials>" + LogonWire("u", "p") + Traits("AccessManagement::Logon") +
                   "</Credentials>"));
}

TEST(DriverTypes, ReadersKeepWhatTheReplyLacks) {
  DriverInfo info = xidltest::ReadBody("<Description>new</Description>", DriverInfo{u"id", u"old"});
  EXPECT_EQ(info.ID, u"id");
  EXPECT_EQ(info.Description, u"new");
  LinuxModuleInfo module = xidltest::ReadBody("<Other/>", LinuxModuleInfo{u"n", u"p", u"k"});
  EXPECT_EQ(module.Name, u"n");
  EXPECT_EQ(module.Platform, u"p");
  EXPECT_EQ(module.KernelVersion, u"k");
}

}  // namespace
