// The VMware manager (component 224) end to end through the library and the fake host: vCenters, the
// inventory behind them, and the appliances deployed, listed, waited for and removed.
#include <gtest/gtest.h>

#include "core/common/text.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/vmware_vcenter_common.h"

namespace {

using namespace VMwareManagement;
using xidltest::Traits;

using Manager = xidltest::HostProxy<VMwareManager>;
using Strings = std::vector<std::u16string>;

const std::string kZero = "00000000-0000-0000-0000-000000000000";
const std::string kA = "11111111-2222-3333-4444-555555555555";
const std::string kB = "66666666-7777-8888-9999-000000000001";
const std::string kNull = "<optional_type><is_null>1</is_null></optional_type>";
const std::string kEmpty = "<vector></vector>";

std::string Reply(const std::string& method, const std::string& body) { return Manager::Reply(method, body); }

std::string Some(const std::string& value) {
  return "<optional_type><is_null>0</is_null><value>" + value + "</value></optional_type>";
}

// A host's fields with only its name set.
std::string HostWire(const std::string& name) {
  return "<Host>" + name + "</Host><Type></Type><Version></Version><Storages>" + kEmpty + "</Storages><Networks>" +
         kEmpty + "</Networks><ApplianceDeployed>0</ApplianceDeployed><AgentVersion></AgentVersion>"
                  "<ApplianceDeployedNumber>0</ApplianceDeployedNumber><StorageInfos>" + kEmpty +
         "</StorageInfos><StorageClusterInfos>" + kEmpty + "</StorageClusterInfos><ResourcePools>" + kEmpty +
         "</ResourcePools><IsAllowedToDeployVirtualAppliance>1</IsAllowedToDeployVirtualAppliance>"
         "<VirtualApplianceDeployingError>" + kNull + "</VirtualApplianceDeployingError>";
}

// An item of a record container written from a serializer that is not at the module's version 10.
std::string Item(const std::string& fields, const std::string& type) {
  return "<item version=\"10\">" + fields + Traits("VMwareManagement::" + type) + "</item>";
}

std::string LogonWire(const std::string& element, const std::string& user, const std::string& password) {
  return "<" + element + "><UserName>" + user + "</UserName><Password>" + password + "</Password></" + element + ">";
}

HostInfo Host(const std::u16string& name) {
  HostInfo host;
  host.Host = name;
  return host;
}

TEST(VMwareManager, Slots) {
  EXPECT_EQ(xidltest::SlotOf(&VMwareManager::RegisterVCenter), 2u);
  EXPECT_EQ(xidltest::SlotOf(&VMwareManager::GetComputeResources), 14u);
}

TEST(VMwareManager, RequestOfEveryMethod) {
  const AccessManagement::Logon logon{u"root", u"pw"};
  xidltest::ExpectRequests<VMwareManager>({
      {1, "RegisterVCenter", 1, [&](VMwareManager& m) { return m.RegisterVCenter(u"vc1", logon); },
       "<host>vc1</host>" + LogonWire("creds", "root", "pw")},
      {2, "UnregisterVCenter", 1, [](VMwareManager& m) { return m.UnregisterVCenter(u"vc1"); }, "<host>vc1</host>"},
      {3, "UpdateVCenter", 1, [](VMwareManager& m) { return m.UpdateVCenter(u"", {}); },
       "<host></host>" + LogonWire("creds", "", "")},
      // The caller's current entries travel with the request.
      {4, "GetVCenters", 1,
       [](VMwareManager& m) {
         std::vector<VCenterInfo> list{{u"vc1", u"ann"}, {u"vc2", u""}};
         return m.GetVCenters(list);
       },
       "<list><vector>" + Item("<Host>vc1</Host><User>ann</User>", "VCenterInfo") +
           Item("<Host>vc2</Host><User></User>", "VCenterInfo") + "</vector></list>"},
      {5, "GetRegisteredHosts", 1,
       [](VMwareManager& m) {
         std::vector<HostInfo> hosts{Host(u"esx1")};
         return m.GetRegisteredHosts(u"vc1", hosts);
       },
       "<vCenter>vc1</vCenter><hosts><vector>" + Item(HostWire("esx1"), "HostInfo") + "</vector></hosts>"},
      // A structure argument goes without traits and version; its nested items switch to version 10.
      {6, "GetHostInfo", 1,
       [&](VMwareManager& m) {
         HostInfo info;
         info.StorageInfos.push_back({u"ds1", u"data", 5, 9, true});
         return m.GetHostInfo(u"esx1", logon, info);
       },
       "<host>esx1</host>" + LogonWire("hostCreds", "root", "pw") +
           "<hostInfo><Host></Host><Type></Type><Version></Version><Storages>" + kEmpty + "</Storages><Networks>" +
           kEmpty + "</Networks><ApplianceDeployed>0</ApplianceDeployed><AgentVersion></AgentVersion>"
                    "<ApplianceDeployedNumber>0</ApplianceDeployedNumber><StorageInfos><vector>" +
           Item("<ID>ds1</ID><Name>data</Name><FreeSpaceMB>5</FreeSpaceMB><CapacityMB>9</CapacityMB>"
                "<IsInMaintenanceMode>1</IsInMaintenanceMode>",
                "StorageInfo") +
           "</vector></StorageInfos><StorageClusterInfos>" + kEmpty + "</StorageClusterInfos><ResourcePools>" +
           kEmpty + "</ResourcePools><IsAllowedToDeployVirtualAppliance>1</IsAllowedToDeployVirtualAppliance>"
                    "<VirtualApplianceDeployingError>" + kNull + "</VirtualApplianceDeployingError></hostInfo>"},
      {7, "DeployAppliance", 8, [](VMwareManager& m) { return m.DeployAppliance({}, u"https://reg", u"token-1"); },
       "<paramsByHost>" + kEmpty + "</paramsByHost><registrationAddress>https://reg</registrationAddress>"
                                   "<accessToken>token-1</accessToken>"},
      {8, "DeleteAppliance", 1, [](VMwareManager& m) { return m.DeleteAppliance(u"vc1", {u"e1", u"e2"}); },
       "<vCenter>vc1</vCenter><esxHosts><vector><item>e1</item><item>e2</item></vector></esxHosts>"},
      // Inside a cluster item the writer already is at version 10: the cluster's hosts carry no version.
      {9, "GetManagedResources", 3,
       [](VMwareManager& m) {
         std::vector<HostInfo> single;
         std::vector<ClusterInfo> clusters(1);
         clusters[0].Name = u"c1";
         clusters[0].Hosts.push_back(Host(u"esx2"));
         return m.GetManagedResources(u"vc1", single, clusters);
       },
       "<vCenter>vc1</vCenter><singleHosts>" + kEmpty + "</singleHosts><clusters><vector>" +
           Item("<Name>c1</Name><Storages>" + kEmpty + "</Storages><Networks>" + kEmpty + "</Networks><AgentVersion>" +
                    kNull + "</AgentVersion><Hosts><vector><item>" + HostWire("esx2") +
                    Traits("VMwareManagement::HostInfo") + "</item></vector></Hosts><StorageInfos>" + kEmpty +
                    "</StorageInfos><StorageClusterInfos>" + kEmpty + "</StorageClusterInfos><ResourcePools>" +
                    kEmpty + "</ResourcePools>",
                "ClusterInfo") +
           "</vector></clusters>"},
      {10, "GetAppliances", 4,
       [](VMwareManager& m) {
         std::vector<ApplianceInfo> result(1);
         result[0].ID = Common::Guid(kA.c_str());
         result[0].VCenter = u"vc1";
         result[0].ManagedHosts = {u"esx1"};
         return m.GetAppliances(result);
       },
       "<result><vector>" +
           Item("<ID>" + kA + "</ID><VCenter>vc1</VCenter><Host></Host><ComputeResource></ComputeResource><AgentID>" +
                    kZero + "</AgentID><ManagedHosts><vector><item>esx1</item></vector></ManagedHosts>",
                "ApplianceInfo") +
           "</vector></result>"},
      {11, "RemoveAppliance", 4,
       [](VMwareManager& m) {
         DeleteApplianceParameters p;
         p.Appliance = Common::Guid(kA.c_str());
         p.Host = Core::Optional<std::u16string>(u"esx1");
         return m.RemoveAppliance({p});
       },
       "<params><vector>" +
           Item("<Appliance>" + kA + "</Appliance><Host>" + Some("esx1") + "</Host><HostCredentials>" + kNull +
                    "</HostCredentials>",
                "DeleteApplianceParameters") +
           "</vector></params>"},
      {12, "WaitAppliancesDeployed", 4,
       [](VMwareManager& m) {
         std::list<Common::Guid> machines{Common::Guid(kB.c_str())};
         return m.WaitAppliancesDeployed({Common::Guid(kA.c_str()), Common::Guid()}, {false, true}, machines);
       },
       "<vmIDs><vector><item>" + kA + "</item><item>" + kZero + "</item></vector></vmIDs><options>"
       "<AvoidApplianceDeploymentIfPossible>0</AvoidApplianceDeploymentIfPossible>"
       "<PreferCurrentAgentToDeployedAppliance>1</PreferCurrentAgentToDeployedAppliance></options>"
       "<machineIDs><list><item>" + kB + "</item></list></machineIDs>"},
      {13, "GetComputeResources", 4,
       [](VMwareManager& m) {
         std::vector<HostInfo> hosts;
         std::vector<ClusterInfo> clusters;
         return m.GetComputeResources(u"esx1", {u"u", u""}, hosts, clusters);
       },
       "<host>esx1</host>" + LogonWire("hostCreds", "u", "") + "<hosts>" + kEmpty + "</hosts><clusters>" + kEmpty +
           "</clusters>"},
  });
}

// The agent password goes obscured with its trait, the root password and the logons as the service reads
// them; the strings after the parameters go plain.
TEST(VMwareManager, DeploymentParametersOnTheWire) {
  DeployApplianceParameters p;
  p.Host = u"esx1";
  p.HostCredentials = Core::Optional<AccessManagement::Logon>(AccessManagement::Logon{u"root", u"hpw"});
  p.AgentPassword = u"Agent-\u00e9";
  p.ComputeResource = u"cr";
  p.MacAddress = "00:50:56";
  p.NicType = Core::Optional<uint32_t>(2u);
  p.RootPassword = Core::Optional<std::u16string>(u"rpw");
  Manager m;
  ASSERT_NE(m.api, nullptr);
  m.channel->Script(test::ReplyWith(Reply("DeployAppliance", "")));
  EXPECT_EQ(m.api->DeployAppliance({p}, u"https://reg", u"tok").GetCode(), 0u);
  const std::string obscured = Common::ToUtf8(test::OpenSslObscure(u"Agent-\u00e9").c_str());
  EXPECT_EQ(
      m.channel->LastPacket(),
      Manager::Request(
          "DeployAppliance",
          "<paramsByHost><vector>" +
              Item("<Host>esx1</Host><HostCredentials><optional_type><is_null>0</is_null><value version=\"1\">"
                   "<UserName>root</UserName><Password>hpw</Password>" + Traits("AccessManagement::Logon") +
                       "</value></optional_type></HostCredentials><Storage>" + kNull + "</Storage><Network>" + kNull +
                       "</Network><AgentPassword>" + obscured +
                       "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits></AgentPassword>"
                       "<PosixTimeZone>" + kNull + "</PosixTimeZone><ServiceCredentials>" + kNull +
                       "</ServiceCredentials><Name>" + kNull + "</Name><ComputeResource>cr</ComputeResource>"
                       "<NetworkSettings>" + kNull + "</NetworkSettings><MacAddress>00:50:56</MacAddress><NicType>" +
                       Some("2") + "</NicType><EnableDrs>" + kNull + "</EnableDrs><EnableHA>" + kNull +
                       "</EnableHA><ResourcePoolID>" + kNull + "</ResourcePoolID><FolderID>" + kNull +
                       "</FolderID><RootPassword>" + Some("rpw") + "</RootPassword>",
                   "DeployApplianceParameters") +
              "</vector></paramsByHost><registrationAddress>https://reg</registrationAddress>"
              "<accessToken>tok</accessToken>"));
  EXPECT_EQ(m.channel->LastPacket().find("Agent-"), std::string::npos);
  EXPECT_EQ(p.AgentPassword, u"Agent-\u00e9");
}

TEST(VMwareManager, VCentersFromTheReply) {
  const std::vector<VCenterInfo> before{{u"old", u"o"}};
  using Hosts = std::vector<std::u16string>;
  xidltest::ExpectOutArgumentFromReplyBodies<VMwareManager, std::vector<VCenterInfo>, Hosts>(
      "GetVCenters", before,
      {
          {"three items replace the list",
           "<list><vector><item><Host>a</Host><User>u</User></item><item><Host>b</Host></item><item><User>x</User>"
           "</item></vector></list>",
           {u"a", u"b", u""}},
          {"no list keeps it", "", {u"old"}},
          {"list without vector keeps it", "<list></list>", {u"old"}},
          {"an empty vector empties it", "<list><vector></vector></list>", {}},
          {"another element ends the items",
           "<list><vector><item><Host>a</Host></item><item><Host>b</Host></item><other/><item><Host>c</Host></item>"
           "</vector></list>",
           {u"a", u"b"}},
          {"an item without fields is a default record", "<list><vector><item></item></vector></list>", {u""}},
      },
      [](VMwareManager& m, std::vector<VCenterInfo>& list) { return m.GetVCenters(list); },
      [](const std::vector<VCenterInfo>& list) {
        Hosts hosts;
        for (const VCenterInfo& v : list) hosts.push_back(v.Host);
        return hosts;
      });
}

// Two out-arguments are each found by name: a missing one, or one out of its place, hides neither.
TEST(VMwareManager, HostsAndClustersFromTheReply) {
  const std::string hosts = "<hosts><vector><item><Host>h1</Host><ApplianceDeployedNumber>x</ApplianceDeployedNumber>"
                            "<AgentVersion>1.2</AgentVersion></item></vector></hosts>";
  const std::string clusters =
      "<clusters><vector><item><Name>c1</Name><Hosts><vector><item><Host>h2</Host></item><item><Host>h3</Host>"
      "</item></vector></Hosts><AgentVersion>" + Some("7") + "</AgentVersion></item></vector></clusters>";
  struct Case {
    const char* label;
    std::string body;
    size_t hosts, clusters;
  };
  const Case cases[] = {
      {"both", hosts + clusters, 1, 1},
      {"clusters first", clusters + hosts, 1, 1},
      {"no clusters", hosts, 1, 2},
      {"no hosts", clusters, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Manager m;
    ASSERT_NE(m.api, nullptr);
    m.channel->Script(test::ReplyWith(Reply("GetComputeResources", c.body)));
    std::vector<HostInfo> h(2, Host(u"old"));
    std::vector<ClusterInfo> cl(2);
    EXPECT_EQ(m.api->GetComputeResources(u"esx", {}, h, cl).GetCode(), 0u);
    ASSERT_EQ(h.size(), c.hosts);
    ASSERT_EQ(cl.size(), c.clusters);
    if (c.hosts == 1) {
      EXPECT_EQ(h[0].Host, u"h1");
      EXPECT_EQ(h[0].AgentVersion, u"1.2");  // read on past the number that does not parse
      EXPECT_EQ(h[0].ApplianceDeployedNumber, 0u);
      EXPECT_TRUE(h[0].IsAllowedToDeployVirtualAppliance);
    }
    if (c.clusters == 1) {
      EXPECT_EQ(cl[0].Name, u"c1");
      ASSERT_EQ(cl[0].Hosts.size(), 2u);
      EXPECT_EQ(cl[0].Hosts[1].Host, u"h3");
      // Fields come in their own order: AgentVersion before Hosts on the wire is still found.
      ASSERT_TRUE(cl[0].AgentVersion.HasValue());
      EXPECT_EQ(cl[0].AgentVersion.Get(), u"7");
    }
  }

  Manager m;
  ASSERT_NE(m.api, nullptr);
  m.channel->Script(test::ReplyWith(Reply("GetManagedResources", "<clusters><vector></vector></clusters>" +
                                                                     std::string("<singleHosts><vector><item><Host>s"
                                                                                 "</Host></item></vector></singleHosts>"))));
  std::vector<HostInfo> single;
  std::vector<ClusterInfo> cl(3);
  EXPECT_EQ(m.api->GetManagedResources(u"vc", single, cl).GetCode(), 0u);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].Host, u"s");
  EXPECT_TRUE(cl.empty());
}

TEST(VMwareManager, HostInfoAppliancesAndMachinesFromTheReply) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  m.channel->Script(test::ReplyWith(Reply(
      "GetHostInfo", "<hostInfo><Version>7.0</Version><ApplianceDeployed>1</ApplianceDeployed>"
                     "<IsAllowedToDeployVirtualAppliance>0</IsAllowedToDeployVirtualAppliance>"
                     "<VirtualApplianceDeployingError><optional_type><is_null>0</is_null></optional_type>"
                     "</VirtualApplianceDeployingError></hostInfo>")));
  HostInfo info = Host(u"keep");
  info.Networks = {u"net"};
  info.VirtualApplianceDeployingError.Set(Common::Error());
  EXPECT_EQ(m.api->GetHostInfo(u"esx", {}, info).GetCode(), 0u);
  EXPECT_EQ(info.Host, u"keep");
  EXPECT_EQ(info.Networks, Strings{u"net"});
  EXPECT_EQ(info.Version, u"7.0");
  EXPECT_TRUE(info.ApplianceDeployed);
  EXPECT_FALSE(info.IsAllowedToDeployVirtualAppliance);
  EXPECT_FALSE(info.VirtualApplianceDeployingError.HasValue());  // "value" missing: entered, so left empty

  m.channel->Script(test::ReplyWith(Reply(
      "GetAppliances", "<result><vector><item><AgentID>" + kB + "</AgentID><ID>" + kA +
                           "</ID><ManagedHosts><vector><item>e1</item><item>e2</item></vector></ManagedHosts>"
                           "</item><item></item></vector></result>")));
  std::vector<ApplianceInfo> appliances(5);
  EXPECT_EQ(m.api->GetAppliances(appliances).GetCode(), 0u);
  ASSERT_EQ(appliances.size(), 2u);
  EXPECT_EQ(Common::GuidToString(appliances[0].ID), kA);
  EXPECT_EQ(Common::GuidToString(appliances[0].AgentID), kB);
  EXPECT_EQ(appliances[0].ManagedHosts, (Strings{u"e1", u"e2"}));
  EXPECT_EQ(Common::GuidToString(appliances[1].ID), kZero);

  // Machines come in reply order; an item that is no GUID stays all zero and the reading goes on.
  m.channel->Script(test::ReplyWith(Reply(
      "WaitAppliancesDeployed",
      "<machineIDs><list><item>" + kB + "</item><item>not-a-guid</item><item>" + kA + "</item></list></machineIDs>")));
  std::list<Common::Guid> machines{Common::Guid(kA.c_str())};
  EXPECT_EQ(m.api->WaitAppliancesDeployed({}, {}, machines).GetCode(), 0u);
  std::vector<std::string> ids;
  for (const Common::Guid& g : machines) ids.push_back(Common::GuidToString(g));
  EXPECT_EQ(ids, (std::vector<std::string>{kB, kZero, kA}));
}

TEST(VMwareManager, HostsReachAContainerAwareSerializerWhole) {
  Manager m;
  const std::vector<HostInfo> hosts{Host(u"h1")};
  const xidltest::WholeWrite whole = xidltest::KeptThroughWholeContainers<VMwareManager>(
      m, "VMwareManager", "GetRegisteredHosts", [&](VMwareManager& api) {
        std::vector<HostInfo> copy = hosts;
        return api.GetRegisteredHosts(u"vc", copy);
      });
  // The host's own lists go whole too; its item carries neither traits nor a version.
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"container:hosts", "container:Storages", "container:Networks",
                                                   "container:StorageInfos", "container:StorageClusterInfos",
                                                   "container:ResourcePools"}));
  const std::string empty = "<whole></whole>";
  EXPECT_EQ(whole.packet,
            Manager::Request("GetRegisteredHosts",
                             "<vCenter>vc</vCenter><whole><item><Host>h1</Host><Type></Type><Version></Version>" +
                                 empty + empty + "<ApplianceDeployed>0</ApplianceDeployed><AgentVersion></AgentVersion>"
                                 "<ApplianceDeployedNumber>0</ApplianceDeployedNumber>" + empty + empty + empty +
                                 "<IsAllowedToDeployVirtualAppliance>1</IsAllowedToDeployVirtualAppliance>"
                                 "<VirtualApplianceDeployingError>" + kNull +
                                 "</VirtualApplianceDeployingError></item></whole>"));
}

// A record item carries the module's version 10 only when it switches the writer to it; GUID items never do.
TEST(VMwareManager, RecordItemsCarryTheVersionOnlyWhenTheySwitch) {
  for (uint64_t version : {uint64_t{0}, uint64_t{9}, uint64_t{10}, uint64_t{11}}) {
    SCOPED_TRACE(version);
    Manager m;
    const std::string packet = xidltest::KeptWrittenAt<VMwareManager>(m, "GetVCenters", version, [](VMwareManager& api) {
      std::vector<VCenterInfo> list{{u"vc1", u"ann"}};
      return api.GetVCenters(list);
    });
    EXPECT_EQ(packet, Manager::Request("GetVCenters", std::string("<list><vector><item") +
                                                          (version == 10 ? "" : " version=\"10\"") +
                                                          "><Host>vc1</Host><User>ann</User>" +
                                                          Traits("VMwareManagement::VCenterInfo") +
                                                          "</item></vector></list>"));
  }
}

TEST(VMwareManager, FailuresAreTheResult) {
  Manager m;
  std::vector<VCenterInfo> list{{u"keep", u""}};
  xidltest::ExpectCallFailsWithTheReplyResult<VMwareManager>(
      m, "VMwareManager", "GetVCenters", "<list><vector></vector></list>",
      [&](VMwareManager& api) { return api.GetVCenters(list); });
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Host, u"keep");
  std::list<Common::Guid> machines{Common::Guid(kA.c_str())};
  xidltest::ExpectCallFailsWithTheReplyResult<VMwareManager>(
      m, "VMwareManager", "WaitAppliancesDeployed", "<machineIDs><list></list></machineIDs>",
      [&](VMwareManager& api) { return api.WaitAppliancesDeployed({}, {}, machines); });
  EXPECT_EQ(machines.size(), 1u);
  m.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(m.api->RegisterVCenter(u"vc", {u"u", u"p"}).GetCode(), 0x4000Fu);
}

}  // namespace
