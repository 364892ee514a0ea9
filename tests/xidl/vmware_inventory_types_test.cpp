// The VMware inventory records: defaults that survive a reply lacking them, vectors of records and the
// optional fields.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/vmware_inventory_types.h"

namespace {

using namespace VMwareManagement;

template <typename T>
std::string Body(const T& value) {
  return xidltest::Written([&](Serialization::Serializer& w) { Serialization::WriteField(w, "V", value); }, 0);
}

template <typename T>
void Read(const std::string& body, T& value) {
  value = xidltest::ReadBody(body, value);
}

TEST(VMwareInventoryTypes, HostReadFromAReplyLackingFields) {
  HostInfo host;
  host.Storages = {u"old"};
  Read("<Host>esx1</Host><StorageInfos><vector><item><ID>ds1</ID><FreeSpaceMB>5</FreeSpaceMB></item>"
       "<item><Name>ds2</Name></item><other/></vector></StorageInfos>",
       host);
  EXPECT_EQ(host.Host, u"esx1");
  EXPECT_TRUE(host.IsAllowedToDeployVirtualAppliance);
  EXPECT_FALSE(host.VirtualApplianceDeployingError.HasValue());
  EXPECT_EQ(host.Storages, std::vector<std::u16string>{u"old"});
  ASSERT_EQ(host.StorageInfos.size(), 2u);
  EXPECT_EQ(host.StorageInfos[0].ID, u"ds1");
  EXPECT_EQ(host.StorageInfos[0].FreeSpaceMB, 5u);
  EXPECT_EQ(host.StorageInfos[1].Name, u"ds2");

  Read("<Storages><vector></vector></Storages>", host);
  EXPECT_TRUE(host.Storages.empty());
}

TEST(VMwareInventoryTypes, ItemsCarryTheirTraitsAndOptionalsTheirNullFlag) {
  HostInfo host;
  host.StorageInfos.resize(1);
  const std::string text = Body(host);
  EXPECT_NE(text.find("<StorageInfos><vector><item><ID></ID>"), std::string::npos) << text;
  EXPECT_NE(text.find(xidltest::Traits("VMwareManagement::StorageInfo") + "</item>"), std::string::npos) << text;
  EXPECT_NE(text.find("<IsAllowedToDeployVirtualAppliance>1</IsAllowedToDeployVirtualAppliance>"
                      "<VirtualApplianceDeployingError><optional_type><is_null>1</is_null></optional_type>"),
            std::string::npos)
      << text;
  ClusterInfo cluster;
  EXPECT_NE(Body(cluster).find("<AgentVersion><optional_type><is_null>1</is_null></optional_type></AgentVersion>"),
            std::string::npos);
  cluster.AgentVersion = Core::Optional<std::u16string>(u"x");
  Read("<AgentVersion><optional_type><is_null>0</is_null></optional_type></AgentVersion>", cluster);
  EXPECT_FALSE(cluster.AgentVersion.HasValue());
}

}  // namespace
