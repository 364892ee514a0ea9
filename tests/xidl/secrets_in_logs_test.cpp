// The passwords, tickets and tokens that the mount manager, the probe manager, the profile vault, the
// migration manager, the VMware manager, the location metadata accessor, the key holder, the file backup
// manager and the six virtualisation agents carry never reach a log sink or a result's text, whether the
// channel fails or answers. No family is known to leak one: these hold that.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/common/log_sink.h"
#include "core/common/text.h"
#include "enterprise/common/ipc/component.h"
#include "host/fake_channel.h"
#include "xidl/features_agents_common.h"
#include "xidl/filebackup_common.h"
#include "xidl/keyholder_common.h"
#include "xidl/migration_common.h"
#include "xidl/mount_common.h"
#include "xidl/probe_common.h"
#include "xidl/profile_vault_common.h"
#include "xidl/removable_storage_common.h"
#include "xidl/storage_location_meta_accessor_common.h"
#include "xidl/sysinfo_common.h"
#include "xidl/test_manager_common.h"
#include "xidl/virtual_appliance_common.h"
#include "xidl/vmware_vcenter_common.h"

namespace {

const std::u16string kSecret = u"Cl3ar-Secret-\u00e9";
const std::string kSecretUtf8 = Common::ToUtf8(kSecret.c_str());

template <typename Interface>
using Call = std::function<Common::Error(Interface&)>;

// Every call runs once over a channel that fails and once over one whose reply carries an error result and
// once over one that answers with an empty success reply.
template <typename Interface>
void ExpectNoSecretLogged(uint32_t id, const char* interfaceName, const std::vector<std::pair<const char*, Call<Interface>>>& calls) {
  for (const auto& [method, call] : calls) {
    SCOPED_TRACE(method);
    const test::ChannelAnswer answers[] = {
        test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})),
        test::ReplyWith(test::ReplyPacket(interfaceName, method, ""), Common::Error(0x40010, Common::SourceLocation{})),
        test::ReplyWith(test::ReplyPacket(interfaceName, method, "")),
    };
    for (const test::ChannelAnswer& answer : answers) {
      auto channel = std::make_shared<test::FakeChannel>();
      channel->Script(answer);
      ComponentManagement::Component* made = nullptr;
      ASSERT_EQ(Core::ComponentProxyFactory::Instance().Create(id, channel, &made), 0);
      std::unique_ptr<ComponentManagement::Component> component(made);
      auto* api = static_cast<Interface*>(component->Cast(Common::CastName<Interface>()));
      ASSERT_NE(api, nullptr);
      test::RecordingSink sink(true);
      Common::Error result;
      {
        test::ScopedLogRegistry registry(sink);
        result = call(*api);
      }
      const std::u16string text = result.GetText();
      EXPECT_EQ(text.find(kSecret), std::u16string::npos);
      for (const test::LogEntry& entry : sink.entries) {
        EXPECT_EQ(entry.text.find(kSecret), std::u16string::npos) << Common::ToUtf8(entry.text.c_str());
      }
    }
  }
}

TEST(SecretsInLogs, MountManager) {
  using namespace MountManagement;
  ArchiveDeviceList list;
  list.Password = kSecret;
  list.LoginCredentials = {u"op", kSecret};
  std::vector<MountedDeviceInfo> info(1);
  ExpectNoSecretLogged<MountManager>(196, "MountManager", {
      {"MountArchive", [&](MountManager& m) { return m.MountArchive(list); }},
      {"Unmount", [&](MountManager& m) { return m.Unmount({u"/mnt"}); }},
      {"GetMountedDevicesInfo", [&](MountManager& m) { return m.GetMountedDevicesInfo(info); }},
      {"UnmountTree", [&](MountManager& m) { return m.UnmountTree(u"/mnt"); }},
  });
}

TEST(SecretsInLogs, ProbeManager) {
  using namespace ProbeManagement;
  const AccessManagement::Logon logon{u"op", kSecret};
  EmailParameters email;
  email.Smtp.Logon = logon;
  PopServerParameters pop;
  pop.Logon = logon;
  email.Pop = Core::Optional<PopServerParameters>(pop);
  ExpectNoSecretLogged<ProbeManager>(200, "ProbeManager", {
      {"CheckSnmpTrace", [](ProbeManager& m) { return m.CheckSnmpTrace(u"a", u"c", u"m"); }},
      {"CheckWinPopup", [](ProbeManager& m) { return m.CheckWinPopup(u"a", u"m"); }},
      {"CheckEmail", [&](ProbeManager& m) { return m.CheckEmail(u"f", u"t", u"c", 25, logon, 0, u"m"); }},
      {"CheckUser", [](ProbeManager& m) { Core::User u; return m.CheckUser(u, u"a"); }},
      {"CheckPyxCredentials", [](ProbeManager& m) { bool ok = false; return m.CheckPyxCredentials(kSecret, ok); }},
      {"CheckLocationAccess", [&](ProbeManager& m) { uint32_t g = 0; return m.CheckLocationAccess(u"u", logon, 1, g); }},
      {"CheckEmail2", [&](ProbeManager& m) { return m.CheckEmail2(email); }},
      {"GetPyxParameters", [](ProbeManager& m) { PyxParameters p; return m.GetPyxParameters(p); }},
      {"IsConnectedViaWifi", [](ProbeManager& m) { bool w = false; return m.IsConnectedViaWifi(w); }},
  });
}

TEST(SecretsInLogs, ProfileVault) {
  using namespace AccessManagement;
  const ProfileAccount account{u"smb://nas", 1, {u"op", kSecret}};
  Serialization::SharedBuffer ticket;
  ticket.data.reset(new uint8_t[kSecretUtf8.size()]);
  std::copy(kSecretUtf8.begin(), kSecretUtf8.end(), ticket.data.get());
  ticket.size = kSecretUtf8.size();
  const GenericAccount generic{u"s3://b", 2, ticket};
  const RequestOrigin origin{u"host", u"mod", 1};
  ExpectNoSecretLogged<ProfileVault>(627, "ProfileVault", {
      {"AddAccountToProfile", [&](ProfileVault& v) { PersistentRegistration r; return v.AddAccountToProfile(origin, {}, account, r); }},
      {"AddAccountToProfileWithoutValidation",
       [&](ProfileVault& v) { PersistentRegistration r; return v.AddAccountToProfileWithoutValidation(origin, {}, account, r); }},
      {"DeleteAccountFromProfile", [&](ProfileVault& v) { return v.DeleteAccountFromProfile(origin, {}, {}); }},
      {"DeleteAccountsFromProfileBySpec", [&](ProfileVault& v) { return v.DeleteAccountsFromProfileBySpec(origin, {}, 1, u"a"); }},
      {"ClearProfile", [&](ProfileVault& v) { return v.ClearProfile(origin, {}); }},
      {"AddTempAccount", [&](ProfileVault& v) { TempRegistration r; return v.AddTempAccount(origin, {}, account, r); }},
      {"DeleteTempAccount", [&](ProfileVault& v) { return v.DeleteTempAccount(origin, {}, {}); }},
      {"DeleteTempAccountsBySpec", [&](ProfileVault& v) { return v.DeleteTempAccountsBySpec(origin, {}, 1, u"a"); }},
      {"DeleteAllTempAccounts", [&](ProfileVault& v) { return v.DeleteAllTempAccounts(origin, {}); }},
      {"AddGenericAccount", [&](ProfileVault& v) { GenericRegistration r; return v.AddGenericAccount(origin, {}, generic, r); }},
      {"DeleteGenericAccount", [&](ProfileVault& v) { return v.DeleteGenericAccount(origin, {}, {}); }},
      {"DeleteGenericAccounts", [&](ProfileVault& v) { return v.DeleteGenericAccounts(origin, {}, 1, u"a"); }},
      {"DeleteAllGenericAccounts", [&](ProfileVault& v) { return v.DeleteAllGenericAccounts(origin, {}); }},
  });
}

TEST(SecretsInLogs, MigrationManager) {
  using namespace MigrationManagement;
  const AccessManagement::Logon logon{u"op", kSecret};
  BackupParameters backup;
  backup.TargetCredentials = logon;
  MigrationParameters migration;
  migration.SourceCredentials = logon;
  migration.TargetVMInformation.LocationCredentials = logon;
  ConvertArchiveParameters convert;
  convert.SourceArchive.Password = kSecret;
  convert.SourceArchive.LoginCredentials = logon;
  convert.StorageCredentials.Set(logon);
  ExpectNoSecretLogged<MigrationManager>(189, "MigrationManager", {
      {"GetVMInformation", [&](MigrationManager& m) { VMInformation i; i.LocationCredentials = logon; return m.GetVMInformation(u"l", logon, i); }},
      {"P2VBackup", [&](MigrationManager& m) { return m.P2VBackup(backup); }},
      {"P2VUpdateBackup", [&](MigrationManager& m) { return m.P2VUpdateBackup({u"t", logon, 23}); }},
      {"P2VRestore", [&](MigrationManager& m) { return m.P2VRestore({u"s", logon, 23, {}}); }},
      {"Migrate", [&](MigrationManager& m) { return m.Migrate(migration); }},
      {"CollectMigrationParameters", [&](MigrationManager& m) { CollectInformationParameters i; return m.CollectMigrationParameters(u"s", logon, 1, i); }},
      {"ConvertArchive", [&](MigrationManager& m) { return m.ConvertArchive(convert); }},
  });
}

TEST(SecretsInLogs, VMwareManager) {
  using namespace VMwareManagement;
  const AccessManagement::Logon logon{u"root", kSecret};
  DeployApplianceParameters deploy;
  deploy.HostCredentials = Core::Optional<AccessManagement::Logon>(logon);
  deploy.ServiceCredentials = Core::Optional<AccessManagement::Logon>(logon);
  deploy.AgentPassword = kSecret;
  deploy.RootPassword = Core::Optional<std::u16string>(kSecret);
  DeleteApplianceParameters remove;
  remove.HostCredentials = Core::Optional<AccessManagement::Logon>(logon);
  ExpectNoSecretLogged<VMwareManager>(224, "VMwareManager", {
      {"RegisterVCenter", [&](VMwareManager& m) { return m.RegisterVCenter(u"vc", logon); }},
      {"UnregisterVCenter", [](VMwareManager& m) { return m.UnregisterVCenter(u"vc"); }},
      {"UpdateVCenter", [&](VMwareManager& m) { return m.UpdateVCenter(u"vc", logon); }},
      {"GetVCenters", [](VMwareManager& m) { std::vector<VCenterInfo> l(1); return m.GetVCenters(l); }},
      {"GetRegisteredHosts", [](VMwareManager& m) { std::vector<HostInfo> h(1); return m.GetRegisteredHosts(u"vc", h); }},
      {"GetHostInfo", [&](VMwareManager& m) { HostInfo h; return m.GetHostInfo(u"esx", logon, h); }},
      {"DeployAppliance", [&](VMwareManager& m) { return m.DeployAppliance({deploy}, u"https://reg", kSecret); }},
      {"DeleteAppliance", [](VMwareManager& m) { return m.DeleteAppliance(u"vc", {u"esx"}); }},
      {"GetManagedResources",
       [](VMwareManager& m) { std::vector<HostInfo> h; std::vector<ClusterInfo> c(1); return m.GetManagedResources(u"vc", h, c); }},
      {"GetAppliances", [](VMwareManager& m) { std::vector<ApplianceInfo> a(1); return m.GetAppliances(a); }},
      {"RemoveAppliance", [&](VMwareManager& m) { return m.RemoveAppliance({remove}); }},
      {"WaitAppliancesDeployed",
       [](VMwareManager& m) { std::list<Common::Guid> ids; return m.WaitAppliancesDeployed({Common::Guid()}, {}, ids); }},
      {"GetComputeResources",
       [&](VMwareManager& m) { std::vector<HostInfo> h; std::vector<ClusterInfo> c; return m.GetComputeResources(u"esx", logon, h, c); }},
  });
}

TEST(SecretsInLogs, LocationMetaAccessor) {
  using namespace StorageServer;
  FinalizeConvertToFullRequest finalize;
  finalize.ArchivePassword = kSecret;
  DeleteOldestRawArchiveRequest oldest;
  oldest.ArchivePassword = kSecret;
  const Common::Guid g;
  ExpectNoSecretLogged<LocationMetaAccessor>(323, "LocationMetaAccessor", {
      {"GetSlicesInArchive", [](LocationMetaAccessor& m) { std::vector<SliceRecord> s(1); return m.GetSlicesInArchive({}, s); }},
      {"GetSlicesIDsInArchive", [](LocationMetaAccessor& m) { std::vector<Common::Guid> s; return m.GetSlicesIDsInArchive({}, s); }},
      {"GetSliceStreamNumber", [](LocationMetaAccessor& m) { uint32_t n = 0; return m.GetSliceStreamNumber({}, n); }},
      {"GetArchivesByIDs",
       [&](LocationMetaAccessor& m) { std::vector<ArchiveRecord> a(1); return m.GetArchivesByIDs(g, {g}, a); }},
      {"FindArchive", [](LocationMetaAccessor& m) { ArchiveManagement::ArchiveInfo i; return m.FindArchive({}, i); }},
      {"GetLocationUriInBsp", [&](LocationMetaAccessor& m) { std::u16string u; return m.GetLocationUriInBsp(g, u); }},
      {"GetSliceUriInBsp", [&](LocationMetaAccessor& m) { std::u16string u; return m.GetSliceUriInBsp(g, u"arl", u); }},
      {"FinalizeConvertToFull", [&](LocationMetaAccessor& m) { return m.FinalizeConvertToFull(finalize, {g}); }},
      {"ObtainLock", [](LocationMetaAccessor& m) { Common::Guid l; return m.ObtainLock({}, l); }},
      {"ReleaseLock", [&](LocationMetaAccessor& m) { return m.ReleaseLock(g); }},
      {"DeleteOldestRawArchive", [&](LocationMetaAccessor& m) { return m.DeleteOldestRawArchive(oldest); }},
      {"ValidateDedupStore", [&](LocationMetaAccessor& m) { ValidationStatus s; return m.ValidateDedupStore(g, s); }},
      {"GetAvailableArchiveIDs", [&](LocationMetaAccessor& m) { std::vector<Common::Guid> a; return m.GetAvailableArchiveIDs(g, a); }},
      {"EnsureArl", [](LocationMetaAccessor& m) { std::u16string a; return m.EnsureArl(u"u", a); }},
      {"GetLocationSettingsByGuid",
       [&](LocationMetaAccessor& m) {
         LocationManagement::LocationSettings s;
         s.StorageCredentials = {u"op", kSecret};
         return m.GetLocationSettingsByGuid(g, s);
       }},
      {"GetClientVersionByStreamNumber", [](LocationMetaAccessor& m) { uint32_t v = 0; return m.GetClientVersionByStreamNumber({}, v); }},
      {"GetServiceSliceIDs", [&](LocationMetaAccessor& m) { std::vector<Common::Guid> s; return m.GetServiceSliceIDs(g, g, s); }},
  });
}

TEST(SecretsInLogs, KeyHolderTicket) {
  using namespace AccessManagement;
  const ObjectKey key{{1, u"domain", u"op", u"ctx"}, kSecret};
  ExpectNoSecretLogged<KeyHolder>(248, "KeyHolder", {
      {"Store", [&](KeyHolder& k) { std::u16string handle; return k.Store(key, true, handle); }},
      {"Enumerate", [](KeyHolder& k) { std::vector<KeyStorageRef> refs(1); return k.Enumerate({1}, refs); }},
      {"Read", [](KeyHolder& k) { ObjectLocator l; return k.Read(u"h", l); }},
      {"Modify", [&](KeyHolder& k) { return k.Modify(u"h", key); }},
      {"Delete", [](KeyHolder& k) { return k.Delete(u"h"); }},
      {"ValidateAccess", [&](KeyHolder& k) { return k.ValidateAccess(key); }},
  });
}

TEST(SecretsInLogs, FileRestorePassword) {
  using namespace FileManagement;
  const AccessManagement::Logon logon{u"op", kSecret};
  FileBackupParams backup;
  backup.Credentials = logon;
  backup.SourceCredentials = logon;
  FileRestoreParams restore;
  restore.Password = kSecret;
  restore.Credentials = logon;
  restore.DestinationCredentials = logon;
  PerSourceRestoreParams source;
  source.Source.LocationCredentials = Core::Optional<AccessManagement::Logon>(logon);
  source.Source.ArchivePassword = Core::Optional<std::u16string>(kSecret);
  source.Destination = Core::Optional<RestoreDestination>(RestoreDestination{u"/r", Core::Optional<AccessManagement::Logon>(logon)});
  RestoreParams2 restore2;
  restore2.RestoreSourcesParams = {source};
  ExpectNoSecretLogged<FileBackupManager>(163, "FileBackupManager", {
      {"Backup", [&](FileBackupManager& m) { return m.Backup(u"arl", backup); }},
      {"Restore", [&](FileBackupManager& m) { return m.Restore(u"/dst", u"arl", restore); }},
      {"Restore2", [&](FileBackupManager& m) { return m.Restore2(restore2); }},
  });
}

// Each agent's configuration and connection check carry the logon's user and password.
template <typename Control, typename Config>
void ExpectNoAgentSecretLogged(uint32_t id) {
  Connectivity::Logon logon;
  logon.Computer = "esx.local";
  logon.User = kSecret;
  logon.Password = kSecret;
  logon.Port = 443;
  Config config;
  config.IsEnabled = true;
  config.Logon = logon;
  std::vector<std::pair<const char*, Call<Control>>> calls = {
      {"GetConfiguration", [&](Control& c) { Config held = config; return c.GetConfiguration(held); }},
      {"SetConfiguration", [&](Control& c) { return c.SetConfiguration(config); }},
      {"CheckConnection", [&](Control& c) { return c.CheckConnection(logon); }},
      {"CheckConfiguredConnection", [](Control& c) { return c.CheckConfiguredConnection(); }},
  };
  if constexpr (requires(Control& c) { c.SetConfigurationWithoutValidation(config); }) {
    calls.push_back({"SetConfigurationWithoutValidation",
                     [&](Control& c) { return c.SetConfigurationWithoutValidation(config); }});
  }
  ExpectNoSecretLogged<Control>(id, "Control", calls);
}

TEST(SecretsInLogs, AgentLogons) {
  using namespace Features;
  ExpectNoAgentSecretLogged<EsxAgent::Control, EsxAgent::Config>(251);
  ExpectNoAgentSecretLogged<HciAgent::Control, HciAgent::Config>(724);
  ExpectNoAgentSecretLogged<ScaleAgent::Control, ScaleAgent::Config>(730);
  ExpectNoAgentSecretLogged<OVirtAgent::Control, OVirtAgent::Config>(735);
  ExpectNoAgentSecretLogged<VeilAgent::Control, VeilAgent::Config>(749);
  ExpectNoAgentSecretLogged<NutanixAgent::Control, NutanixAgent::Config>(776);
}

// The components without secrets go the same way, so that a secret added to them later is caught too.
TEST(SecretsInLogs, ComponentsWithoutSecrets) {
  ExpectNoSecretLogged<SysinfoManagement::SysinfoManager>(225, "SysinfoManager", {
      {"CollectSysinfo", [](SysinfoManagement::SysinfoManager& m) {
         SysinfoManagement::SysinfoFileType t = SysinfoManagement::TYPE_ZIP;
         std::vector<uint8_t> b;
         return m.CollectSysinfo(t, b);
       }}});
  ExpectNoSecretLogged<VirtualApplianceManagement::VirtualApplianceManager>(231, "VirtualApplianceManager", {
      {"SaveState", [](VirtualApplianceManagement::VirtualApplianceManager& m) { return m.SaveState(); }}});
  using TestManagement::TestManager;
  ExpectNoSecretLogged<TestManager>(188, "TestManager", {
      {"Test", [](TestManager& m) { return m.Test(); }},
      {"TestCancel", [](TestManager& m) { return m.TestCancel(); }},
      {"GetData", [](TestManager& m) { std::string r; return m.GetData("h", 1, r); }},
      {"ResumeCancel", [](TestManager& m) { std::map<std::string, std::u16string> r{{"k", kSecret}}; return m.ResumeCancel(r); }},
  });
  using RemovableStorageManagement::RemovableStorageManager;
  ExpectNoSecretLogged<RemovableStorageManager>(336, "RemovableStorageManager", {
      {"FastInventory", [](RemovableStorageManager& m) { return m.FastInventory({u"l"}, {}); }},
      {"FullInventory", [](RemovableStorageManager& m) { return m.FullInventory({u"l"}, {u"s"}, {}); }},
      {"MoveMedia", [](RemovableStorageManager& m) { return m.MoveMedia(u"t", u"s"); }},
      {"WipeMedia", [](RemovableStorageManager& m) { return m.WipeMedia({u"t"}, false); }},
      {"EjectMedia", [](RemovableStorageManager& m) { return m.EjectMedia({u"t"}, u"d"); }},
      {"DetectHardware", [](RemovableStorageManager& m) { return m.DetectHardware({}); }},
      {"SetMediaLabel", [](RemovableStorageManager& m) { return m.SetMediaLabel(u"t", u"l"); }},
      {"SetMediaDescription", [](RemovableStorageManager& m) { return m.SetMediaDescription(u"t", u"d"); }},
      {"MoveMediaToPool", [](RemovableStorageManager& m) { return m.MoveMediaToPool({u"t"}, u"p"); }},
      {"RemoveOfflineMedia", [](RemovableStorageManager& m) { return m.RemoveOfflineMedia({u"t"}); }},
      {"CreatePool", [](RemovableStorageManager& m) { std::u16string p; return m.CreatePool(u"n", {}, p); }},
      {"RenamePool", [](RemovableStorageManager& m) { return m.RenamePool(u"p", u"n"); }},
      {"RemovePool", [](RemovableStorageManager& m) { return m.RemovePool(u"p", u"q"); }},
      {"SetPoolSettings", [](RemovableStorageManager& m) { return m.SetPoolSettings(u"p", {}); }},
      {"UpdateAdditionalMediaInfo", [](RemovableStorageManager& m) { return m.UpdateAdditionalMediaInfo({u"t"}, {}); }},
      {"MountMedia", [](RemovableStorageManager& m) { return m.MountMedia(u"t", u"d"); }},
      {"UnmountMedia", [](RemovableStorageManager& m) { return m.UnmountMedia(u"t"); }},
      {"CleanDriveEx", [](RemovableStorageManager& m) { return m.CleanDriveEx({}); }},
  });
}

}  // namespace
