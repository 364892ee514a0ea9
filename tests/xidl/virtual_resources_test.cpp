// The virtual resource types through the packet writer: nested hosts and machines under their module
// version, plain fields at any version.
#include <gtest/gtest.h>

#include <limits>

#include "family_host.h"
#include "xidl/virtual_resources_common.h"

namespace {

using namespace Resources::Virtual;
using xidltest::Packet;
using xidltest::Traits;

// Writes through our packet writer, and records the serializer's version at each string written.
class Recording : public Serialization::XMLPacketSerializer {
 public:
  Recording() : XMLPacketSerializer(2, 0) {}
  Serializer& WriteString(const ElementDescriptor& e, const std::u16string& value) override {
    versions.push_back(e.name + "@" + std::to_string(GetVersion()));
    return XMLPacketSerializer::WriteString(e, value);
  }
  std::string Text() {
    std::vector<uint8_t> bytes;
    GetData(bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  std::vector<std::string> versions;
};

const Host kHost{u"esx", u"h1"};
const Machine kMachine{kHost, u"vm1"};

std::string HostIn(const char* open) {
  return std::string(open) + "<Type>esx</Type><ID>h1</ID>" + Traits("Resources::Virtual::Host") + "</Host>";
}

TEST(VirtualResources, MachineSwitchesToTheModuleVersionOnlyForItsHost) {
  Recording atZero;
  WriteMachine(atZero, kMachine);
  EXPECT_EQ(atZero.Text(), Packet(HostIn("<Host version=\"1\">") + "<ID>vm1</ID>"));
  EXPECT_EQ(atZero.GetVersion(), 0u);
  EXPECT_EQ(atZero.versions, (std::vector<std::string>{"Type@1", "ID@1", "ID@0"}));

  Recording atOne;
  atOne.SetVersion(1);
  WriteMachine(atOne, kMachine);
  EXPECT_EQ(atOne.Text(), Packet(HostIn("<Host>") + "<ID>vm1</ID>"));
  EXPECT_EQ(atOne.GetVersion(), 1u);

  Recording empty;
  WriteHost(empty, Host{});
  EXPECT_EQ(empty.Text(), Packet("<Type></Type><ID></ID>"));
}

TEST(VirtualResources, SnapshotsAndDisksHoldTheirMachine) {
  const std::string machine = "<Machine version=\"1\">" + HostIn("<Host>") + "<ID>vm1</ID>" +
                              Traits("Resources::Virtual::Machine") + "</Machine>";
  Recording disk;
  WriteAttachedDisk(disk, AttachedDisk{kMachine, u"[ds1] vm1.vmdk", 42});
  EXPECT_EQ(disk.Text(), Packet(machine + "<DiskFile>[ds1] vm1.vmdk</DiskFile><Timestamp>42</Timestamp>"));
  EXPECT_EQ(disk.GetVersion(), 0u);

  Recording snapshot;
  WriteSnapshot(snapshot, Snapshot{kMachine, u"s1", 7});
  EXPECT_EQ(snapshot.Text(), Packet(machine + "<ID>s1</ID><Timestamp>7</Timestamp>"));

  Recording hardware;
  WriteHardwareSnapshot(hardware, HardwareSnapshot{u"hs", u"vol", std::numeric_limits<uint64_t>::max()});
  EXPECT_EQ(hardware.Text(), Packet("<ID>hs</ID><VolumeID>vol</VolumeID><Timestamp>18446744073709551615</Timestamp>"));
}

TEST(VirtualResources, TraitLists) {
  xidltest::ExpectTypeTraits(&GetHostTraits, "Resources::Virtual::Host");
  xidltest::ExpectTypeTraits(&GetMachineTraits, "Resources::Virtual::Machine");
  xidltest::ExpectTypeTraits(&GetSnapshotTraits, "Resources::Virtual::Snapshot");
  xidltest::ExpectTypeTraits(&GetHardwareSnapshotTraits, "Resources::Virtual::HardwareSnapshot");
  xidltest::ExpectTypeTraits(&GetAttachedDiskTraits, "Resources::Virtual::AttachedDisk");
}

}  // namespace
