// The ESXi restore manager (component 459) end to end through the library and the fake host, with the host
// descriptions and restore parameters.
#include <gtest/gtest.h>

#include "disk_wire.h"
#include "family_checks.h"
#include "xidl/esxi_restore_common.h"

namespace {

using xidltest::Packet;
using xidltest::Credentials;
using xidltest::Traits;

// ---- Restore ------------------------------------------------------------------------------------------

namespace esxi = RestoreManagement::ESXi;

// Mangled like the backup manager's name, with three nested parts: 17 characters for
// RestoreManagement, 4 for ESXi, 14 for RestoreManager. The proxy is cast by this string, so it
// has to follow a change of namespace or class name.
constexpr char kRestoreCast[] = "PN17RestoreManagement4ESXi14RestoreManagerE";

// The archive passed to each method that takes one. SourceFields() repeats its values, and the two
// trailing empty strings there stand for fields left at their defaults here.
DiskManagement::ComputerIdentifier Source() {
  DiskManagement::ComputerIdentifier id;
  id.ID = 4;
  id.SliceUri = u"bsp://vault/slice";
  id.Password = u"pw";
  return id;
}

// Source()'s fields: its logon switches the writer to 1, which no writer here stands at.
std::string SourceFields() { return disktest::IdentifierFields(4, "bsp://vault/slice", u"pw", "", ""); }

// As a method's own argument the identifier is written without version and traits. As a member of
// the restore parameters, in FullRestoreWire(), the same fields come with version 54 and the
// traits list.
std::string SourceBody() { return "<sourceArchive>" + SourceFields() + "</sourceArchive>"; }

// Pass false for an item nested in one that has already switched the writer to 1, as a second
// switch to the same version writes no attribute. An ArchiveEncryption inside a LocationRef is
// such a case. The type name shows only in the traits; the element is called item whatever it
// holds.
std::string Item(const std::string& type, const std::string& body, bool version = true) {
  return std::string("<item") + (version ? " version=\"1\"" : "") + ">" + body +
         Traits("RestoreManagement::ESXi::" + type) + "</item>";
}

// Fills the nested lists down to their innermost entries, so that the request covers the version
// and traits rules at each depth. A changed value needs the same change in FullRestoreWire().
esxi::RestoreParameters FullRestore() {
  esxi::RestoreParameters p;
  p.SourceArchive = Source();
  p.Locations = {{u"bsp://l", {u"u", u"p"}, {{u"a1", u"secret"}}}};
  p.SystemPartitionsDevice = u"/dev/sda";
  // Start 2048 and size 4096, in that order, as the expected text shows.
  p.PartitionToKeep = Core::Optional<esxi::PartitionReference>(esxi::PartitionReference{2048, 4096});
  p.DatastoreDevices = {u"/dev/sdb", u"/dev/sdc"};
  p.CreationRule = 7;
  p.NetworkInterfacesConfiguration = {{"vSwitch0", {{"vmnic0", "00:11:22:33:44:55"}}}};
  // One datastore: its description (volume UUID, LVM name, label), then one drive with sector size
  // 512 and a single partition that starts at 0 and has size 10.
  p.ExistingDatastores = {{{u"uuid", u"lvm", u"ds1"}, {{u"naa.1", 512, {{0, 10}}}}}};
  return p;
}

// FullRestore() as the "parameters" argument of a request (the writer at the request's version).
std::string FullRestoreWire() {
  // PartitionReference appears twice with different headers. Under PartitionToKeep nothing around
  // it has switched to 1, so its value element carries the version; inside the DatastoreInfo item
  // the switch has already happened, so it carries none. The device names are plain strings and
  // get neither version nor traits.
  return "<SourceArchive version=\"54\">" + SourceFields() +
         Traits("DiskManagement::ComputerIdentifier") + "</SourceArchive><Locations><vector>" +
         Item("LocationRef", "<Uri>bsp://l</Uri>" + Credentials("Credentials", "u", "p", false) +
                                 "<EncryptionInfo><vector>" +
                                 Item("ArchiveEncryption", "<Archive>a1</Archive><Password>secret</Password>", false) +
                                 "</vector></EncryptionInfo>") +
         "</vector></Locations><SystemPartitionsDevice>/dev/sda</SystemPartitionsDevice><PartitionToKeep>"
         "<optional_type><is_null>0</is_null><value version=\"1\"><Start>2048</Start><Size>4096</Size>" +
         Traits("RestoreManagement::ESXi::PartitionReference") + "</value></optional_type></PartitionToKeep>"
         "<DatastoreDevices><vector><item>/dev/sdb</item><item>/dev/sdc</item></vector></DatastoreDevices>"
         "<CreationRule>7</CreationRule><NetworkInterfacesConfiguration><vector>" +
         Item("VirtualSwitchDescription",
              "<Name>vSwitch0</Name><IFaces><vector>" +
                  Item("NetworkInterfaceDescription", "<Name>vmnic0</Name><HardwareAddress>00:11:22:33:44:55"
                                                      "</HardwareAddress>", false) +
                  "</vector></IFaces>") +
         "</vector></NetworkInterfacesConfiguration><ExistingDatastores><vector>" +
         Item("DatastoreInfo",
              "<DatastoreDesc><VolumeUuid>uuid</VolumeUuid><LvmName>lvm</LvmName><Label>ds1</Label>" +
                  Traits("RestoreManagement::ESXi::DatastoreDescription") + "</DatastoreDesc><Extents><vector>" +
                  Item("DriveDescription", "<Name>naa.1</Name><SectorSize>512</SectorSize><Partitions><vector>" +
                                               Item("PartitionReference", "<Start>0</Start><Size>10</Size>", false) +
                                               "</vector></Partitions>", false) +
                  "</vector></Extents>") +
         "</vector></ExistingDatastores>";
}

// Each row gives a method's ordinal and name, a call, and the request body that call must produce.
TEST(EsxiRestore, SlotsAndRequestOfEveryMethod) {
  using xidltest::SlotOf;
  // Slot is ordinal plus one throughout: Restore has ordinal 1 and slot 2,
  // DetectExistingDatastores ordinal 6 and slot 7. GetComponentId comes right after the
  // interface's own methods, so a new method moves it.
  EXPECT_EQ(SlotOf(&esxi::RestoreManager::Restore), 2u);
  EXPECT_EQ(SlotOf(&esxi::RestoreManager::DetectExistingDatastores), 7u);
  EXPECT_EQ(SlotOf(&esxi::RestoreManager_ProxyComponent::GetComponentId), 8u);
  xidltest::ExpectRequests<esxi::RestoreManager>(
      {459, "RestoreManager", 1}, kRestoreCast,
      {
          {1, "Restore", 1, [](esxi::RestoreManager& m) { return m.Restore(FullRestore()); },
           "<parameters>" + FullRestoreWire() + "</parameters>"},
          {2, "GetNetworkConfiguration", 1,
           [](esxi::RestoreManager& m) {
             // Two entries are in the vector before the call, yet the expected body holds the
             // source archive alone: this output is not sent, unlike the backup manager's result.
             std::vector<esxi::VirtualSwitchDescription> v(2);
             return m.GetNetworkConfiguration(Source(), v);
           },
           SourceBody()},
          {3, "GetLocations", 1,
           [](esxi::RestoreManager& m) { std::vector<esxi::LocationRef> v; return m.GetLocations(Source(), v); },
           SourceBody()},
          {4, "GetBackupedDatastoresInfo", 1,
           [](esxi::RestoreManager& m) {
             std::vector<esxi::DatastoreInfo> v;
             return m.GetBackupedDatastoresInfo(Source(), v);
           },
           SourceBody()},
          {5, "GetMaxSysSector", 1,
           [](esxi::RestoreManager& m) { uint64_t s = 5; return m.GetMaxSysSector(Source(), s); }, SourceBody()},
          {6, "DetectExistingDatastores", 1,
           [](esxi::RestoreManager& m) {
             // The method has no input, so the body is empty even though the vector holds an
             // entry.
             std::vector<esxi::DatastoreInfo> v(1);
             return m.DetectExistingDatastores(v);
           },
           ""},
      });
}

// Reads replies into outputs that already hold something, to tell apart a value that was replaced,
// one that was cleared and one that was left alone.
TEST(EsxiRestore, VectorsFromTheReply) {
  // The items carry no version and no traits, and the reader has to accept them so.
  // HardwareAddress is left out on purpose for the check on defaults below.
  const std::string sw = "<item><Name>s</Name><IFaces><vector><item><Name>n</Name></item></vector></IFaces></item>";
  struct Case {
    const char* label;
    std::string body;
    // The vector's size after the call. It starts with one entry, so 0 means it was cleared and 1
    // that the reply did not touch it.
    size_t after;
  };
  // Reading the list ends at the first child that is not an item: in the second row the item
  // behind the x element is not counted, which leaves 2. A vector element without items empties
  // the caller's list, whereas a missing one keeps it.
  const Case cases[] = {
      {"three items", "<vSwitches><vector>" + sw + sw + sw + "</vector></vSwitches>", 3},
      {"two items, another child, an item", "<vSwitches><vector>" + sw + sw + "<x/>" + sw + "</vector></vSwitches>", 2},
      {"empty vector", "<vSwitches><vector/></vSwitches>", 0},
      {"no vector", "<vSwitches/>", 1},
      {"no vSwitches", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    xidltest::HostProxy<esxi::RestoreManager> p(459, kRestoreCast);
    // The call below goes through this pointer, so a failed cast has to end the test here.
    ASSERT_NE(p.api, nullptr);
    // The reply is scripted before the call, because the call returns only with its result.
    p.channel->Script(test::ReplyWith(test::ReplyPacket("RestoreManager", "GetNetworkConfiguration", c.body)));
    std::vector<esxi::VirtualSwitchDescription> v{{"old", {}}};
    EXPECT_EQ(p.api->GetNetworkConfiguration(Source(), v).GetCode(), 0u);
    ASSERT_EQ(v.size(), c.after);
    // Only the rows that deliver items get past this test; where one entry is left, it is the
    // caller's old one.
    if (c.after > 1) {
      EXPECT_EQ(v[0].Name, "s");
      ASSERT_EQ(v[0].IFaces.size(), 1u);
      EXPECT_EQ(v[0].IFaces[0].Name, "n");
      EXPECT_EQ(v[0].IFaces[0].HardwareAddress, "") << "a field the item lacks keeps the new entry's default";
    }
  }
  // One proxy serves the three calls that follow, each with its reply scripted just before it.
  xidltest::HostProxy<esxi::RestoreManager> p(459, kRestoreCast);
  ASSERT_NE(p.api, nullptr);
  p.channel->Script(test::ReplyWith(test::ReplyPacket("RestoreManager", "GetMaxSysSector", "")));
  // A reply without maxSysSector must leave this 5 in place and still report success.
  uint64_t sector = 5;
  EXPECT_EQ(p.api->GetMaxSysSector(Source(), sector).GetCode(), 0u);
  EXPECT_EQ(sector, 5u);
  // The maximum of uint64_t, 2^64 - 1, which a reader going through a signed 64-bit type could not
  // hold.
  p.channel->Script(test::ReplyWith(
      test::ReplyPacket("RestoreManager", "GetMaxSysSector", "<maxSysSector>18446744073709551615</maxSysSector>")));
  EXPECT_EQ(p.api->GetMaxSysSector(Source(), sector).GetCode(), 0u);
  EXPECT_EQ(sector, 18446744073709551615ull);
  // Three lists inside one another: datastores, their extents, and the partitions of an extent.
  // Several fields are missing at each depth, among them the partition's Size.
  p.channel->Script(test::ReplyWith(test::ReplyPacket(
      "RestoreManager", "DetectExistingDatastores",
      "<datastoresInfo><vector><item><DatastoreDesc><Label>d</Label></DatastoreDesc><Extents><vector><item>"
      "<Name>e</Name><Partitions><vector><item><Start>1</Start></item></vector></Partitions></item></vector>"
      "</Extents></item></vector></datastoresInfo>")));
  std::vector<esxi::DatastoreInfo> found;
  EXPECT_EQ(p.api->DetectExistingDatastores(found).GetCode(), 0u);
  // The sizes are asserted before the entries are indexed, since a list that came back empty would
  // otherwise be read out of bounds.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].DatastoreDesc.Label, u"d");
  ASSERT_EQ(found[0].Extents.size(), 1u);
  ASSERT_EQ(found[0].Extents[0].Partitions.size(), 1u);
  EXPECT_EQ(found[0].Extents[0].Partitions[0].Start, 1u);
  // Size was not in the reply, so the new partition shows its default of 0.
  EXPECT_EQ(found[0].Extents[0].Partitions[0].Size, 0u);
}

// A default value at version 1: the computer identifier switches to 54, the partition is not set, the
// vectors are empty.
TEST(EsxiRestoreTypes, DefaultParametersAndTraitLists) {
  const esxi::RestoreParameters p;
  // The whole packet is compared, so the order of the fields counts as well as their values. Empty
  // lists and strings are still written, with an opening and a closing tag, and are not dropped.
  EXPECT_EQ(xidltest::Written([&](auto& w) { esxi::WriteRestoreParameters(w, p); }, 1),
            Packet("<SourceArchive version=\"54\">" + disktest::IdentifierFields(0, "", u"", "", "") +
                   Traits("DiskManagement::ComputerIdentifier") + "</SourceArchive><Locations><vector></vector>"
                   "</Locations><SystemPartitionsDevice></SystemPartitionsDevice><PartitionToKeep><optional_type>"
                   "<is_null>1</is_null></optional_type></PartitionToKeep><DatastoreDevices><vector></vector>"
                   "</DatastoreDevices><CreationRule>0</CreationRule><NetworkInterfacesConfiguration><vector>"
                   "</vector></NetworkInterfacesConfiguration><ExistingDatastores><vector></vector>"
                   "</ExistingDatastores>"));
  // A location read without "Credentials" keeps them and still reads the rest.
  const esxi::LocationRef read = xidltest::ReadBody(
      "<Uri>new</Uri><EncryptionInfo><vector><item><Archive>a</Archive></item></vector></EncryptionInfo>",
      esxi::LocationRef{u"old", {u"u", u"p"}, {}});
  EXPECT_EQ(read.Uri, u"new");
  EXPECT_EQ(read.Credentials.UserName, u"u");
  // EncryptionInfo began empty, so the one entry can only come from the text after the place where
  // Credentials would have stood.
  ASSERT_EQ(read.EncryptionInfo.size(), 1u);
  // Pairs each traits accessor with the qualified name its list must give. StorageInfo appears in
  // none of the expected texts above, so this row is its only check here.
  const std::pair<const TypeTraitsList& (*)(), const char*> lists[] = {
      {&esxi::GetNetworkInterfaceDescriptionTraits, "RestoreManagement::ESXi::NetworkInterfaceDescription"},
      {&esxi::GetVirtualSwitchDescriptionTraits, "RestoreManagement::ESXi::VirtualSwitchDescription"},
      {&esxi::GetPartitionReferenceTraits, "RestoreManagement::ESXi::PartitionReference"},
      {&esxi::GetDriveDescriptionTraits, "RestoreManagement::ESXi::DriveDescription"},
      {&esxi::GetDatastoreDescriptionTraits, "RestoreManagement::ESXi::DatastoreDescription"},
      {&esxi::GetDatastoreInfoTraits, "RestoreManagement::ESXi::DatastoreInfo"},
      {&esxi::GetArchiveEncryptionTraits, "RestoreManagement::ESXi::ArchiveEncryption"},
      {&esxi::GetLocationRefTraits, "RestoreManagement::ESXi::LocationRef"},
      {&esxi::GetStorageInfoTraits, "RestoreManagement::ESXi::StorageInfo"},
      {&esxi::GetRestoreParametersTraits, "RestoreManagement::ESXi::RestoreParameters"},
  };
  for (const auto& [accessor, name] : lists) xidltest::ExpectTypeTraits(accessor, name);
}

}  // namespace
