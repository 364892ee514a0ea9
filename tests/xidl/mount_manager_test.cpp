// The mount manager (component 196) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include "core/common/text.h"
#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/mount_common.h"

namespace {

using namespace MountManagement;
using xidltest::Traits;

using Manager = xidltest::HostProxy<MountManager>;

const std::string kObscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";

std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }

std::string Info(const std::string& fields) {
  return "<item version=\"7\">" + fields + Traits("MountManagement::MountedDeviceInfo") + "</item>";
}

TEST(MountManager, SlotsFollowDeclarationNotOrdinals) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&MountManager::MountArchive), 2u);
  EXPECT_EQ(SlotOf(&MountManager::Unmount), 3u);
  EXPECT_EQ(SlotOf(&MountManager::UnmountTree), 4u);
  EXPECT_EQ(SlotOf(&MountManager::GetMountedDevicesInfo), 5u);
}

// A request is written at version 0, so every item switches to the module version and says so.
TEST(MountManager, RequestOfEveryMethod) {
  xidltest::ExpectRequests<MountManager>({
      {1, "MountArchive", 1,
       [](MountManager& m) { return m.MountArchive(ArchiveDeviceList{}); },
       "<archDevices><SliceUri></SliceUri><LoginCredentials version=\"1\"><UserName></UserName><Password></Password>" +
           Traits("AccessManagement::Logon") + "</LoginCredentials><Password>" + Obscured(u"") + kObscuredTrait +
           "</Password><SliceCompressionLevel>0</SliceCompressionLevel><Devices><vector></vector></Devices>"
           "</archDevices>"},
      {1, "MountArchive", 1,
       [](MountManager& m) {
         ArchiveDeviceList list;
         list.SliceUri = u"bsp://vault/a.tib";
         list.LoginCredentials = {u"op", u"pw"};
         list.Password = u"s\u00e9cret";
         list.SliceCompressionLevel = 3;
         list.Devices = {{7, u"/mnt/a", 1, 4294967295u, u"disk-7"}, {}};
         return m.MountArchive(list);
       },
       "<archDevices><SliceUri>bsp://vault/a.tib</SliceUri><LoginCredentials version=\"1\"><UserName>op</UserName>"
       "<Password>pw</Password>" +
           Traits("AccessManagement::Logon") + "</LoginCredentials><Password>" + Obscured(u"s\u00e9cret") +
           kObscuredTrait + "</Password><SliceCompressionLevel>3</SliceCompressionLevel><Devices><vector>"
           "<item version=\"7\"><DeviceID>7</DeviceID><MountPoint>/mnt/a</MountPoint><Mode>1</Mode><Scope>4294967295</Scope>"
           "<DeviceStrid>disk-7</DeviceStrid>" + Traits("MountManagement::MountDevice") + "</item>"
           "<item version=\"7\"><DeviceID>0</DeviceID><MountPoint></MountPoint><Mode>0</Mode><Scope>0</Scope>"
           "<DeviceStrid></DeviceStrid>" + Traits("MountManagement::MountDevice") + "</item>"
           "</vector></Devices></archDevices>"},
      {2, "Unmount", 1, [](MountManager& m) { return m.Unmount({}); }, "<mountPoints><vector></vector></mountPoints>"},
      {2, "Unmount", 1, [](MountManager& m) { return m.Unmount({u"/mnt/a", u""}); },
       "<mountPoints><vector><item>/mnt/a</item><item></item></vector></mountPoints>"},
      {3, "GetMountedDevicesInfo", 1,
       [](MountManager& m) {
         std::vector<MountedDeviceInfo> info(1);
         info[0].MountPoint = u"/mnt/b";
         info[0].Size = 18446744073709551615u;
         info[0].Slice = 2;
         return m.GetMountedDevicesInfo(info);
       },
       "<devicesInfo><vector>" +
           Info("<MountPoint>/mnt/b</MountPoint><Label></Label><FileSystemType></FileSystemType>"
                "<Size>18446744073709551615</Size><Major>0</Major><Minor>0</Minor><Pid>0</Pid><Slice>2</Slice>"
                "<DeviceName></DeviceName>") +
           "</vector></devicesInfo>"},
      {4, "UnmountTree", 7, [](MountManager& m) { return m.UnmountTree(u"/mnt"); }, "<mountPoint>/mnt</mountPoint>"},
  });
}

TEST(MountManager, DevicesInfoFromTheReply) {
  MountedDeviceInfo old;
  old.MountPoint = u"/old";
  old.Major = 8;
  MountedDeviceInfo sized;
  sized.Size = 42;
  MountedDeviceInfo full{u"/mnt/c", u"DATA", u"ext4", 1024, 8, 1, 77, 3, u"sda1"};
  struct Case {
    const char* label;
    std::string body;
    std::vector<MountedDeviceInfo> after;
  };
  const Case cases[] = {
      {"no devicesInfo: untouched", "", {old}},
      {"no vector: untouched", "<devicesInfo></devicesInfo>", {old}},
      {"empty vector empties it", "<devicesInfo><vector></vector></devicesInfo>", {}},
      {"an item with only Size", "<devicesInfo><vector><item><Size>42</Size></item></vector></devicesInfo>",
       {sized}},
      {"fields in another order",
       "<devicesInfo><vector><item><DeviceName>sda1</DeviceName><Slice>3</Slice><Pid>77</Pid><Minor>1</Minor>"
       "<Major>8</Major><Size>1024</Size><FileSystemType>ext4</FileSystemType><Label>DATA</Label>"
       "<MountPoint>/mnt/c</MountPoint></item></vector></devicesInfo>",
       {full}},
      {"malformed number keeps the default",
       "<devicesInfo><vector><item><Size>42</Size><Major>x</Major></item></vector></devicesInfo>", {sized}},
      {"items stop at the first other child",
       "<devicesInfo><vector><item><Size>42</Size></item><x/><item><Size>1</Size></item></vector></devicesInfo>",
       {sized}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Manager m;
    ASSERT_NE(m.api, nullptr);
    m.channel->Script(test::ReplyWith(test::ReplyPacket("MountManager", "GetMountedDevicesInfo", c.body)));
    std::vector<MountedDeviceInfo> info = {old};
    EXPECT_EQ(m.api->GetMountedDevicesInfo(info).GetCode(), 0u);
    ASSERT_EQ(info.size(), c.after.size());
    for (size_t i = 0; i < info.size(); ++i) {
      EXPECT_EQ(info[i].MountPoint, c.after[i].MountPoint);
      EXPECT_EQ(info[i].Label, c.after[i].Label);
      EXPECT_EQ(info[i].FileSystemType, c.after[i].FileSystemType);
      EXPECT_EQ(info[i].Size, c.after[i].Size);
      EXPECT_EQ(info[i].Major, c.after[i].Major);
      EXPECT_EQ(info[i].Minor, c.after[i].Minor);
      EXPECT_EQ(info[i].Pid, c.after[i].Pid);
      EXPECT_EQ(info[i].Slice, c.after[i].Slice);
      EXPECT_EQ(info[i].DeviceName, c.after[i].DeviceName);
    }
  }
}

TEST(MountManager, DeviceItemsCarryTheModuleVersionOnlyWhenTheySwitch) {
  std::vector<MountDevice> devices(1);
  xidltest::ExpectItemVersionSwitch("Devices", devices, 7, [](const std::string& attribute) {
    return "<Devices><vector><item" + attribute +
           "><DeviceID>0</DeviceID><MountPoint></MountPoint><Mode>0</Mode><Scope>0</Scope>"
           "<DeviceStrid></DeviceStrid>" + Traits("MountManagement::MountDevice") + "</item></vector></Devices>";
  });
}

TEST(MountManager, FailuresAreTheResult) {
  Manager m;
  std::vector<MountedDeviceInfo> info(2);
  xidltest::ExpectCallFailsWithTheReplyResult<MountManager>(
      m, "MountManager", "GetMountedDevicesInfo", "<devicesInfo><vector></vector></devicesInfo>",
      [&](MountManager& api) { return api.GetMountedDevicesInfo(info); });
  EXPECT_EQ(info.size(), 2u);
  m.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(m.api->UnmountTree(u"/").GetCode(), 0x4000Fu);
}

}  // namespace
