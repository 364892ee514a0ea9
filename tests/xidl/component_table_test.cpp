// Every provided component against its row of the component table: CreateProxy makes it with the row's id,
// name and version, it casts to its interface and its proxy and to nothing else, its proxy component's
// accessors follow the interface's slots, and its registered information (flags, versions, method records,
// the out-of-range error's location) is the row's. This is the one check of what every component shares;
// the family tests hold only what is particular to their family.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "component_table.h"
#include "enterprise/common/ipc/component_info.h"
#include "family_checks.h"
#include "xidl/type_checkin.h"
#include "xidl/archive_common.h"
#include "xidl/archived_files_download_common.h"
#include "xidl/centralized_instance_common.h"
#include "xidl/cmdline_common.h"
#include "xidl/compatibility_common.h"
#include "xidl/core_service_calls_common.h"
#include "xidl/db_manager_common.h"
#include "xidl/disk_common.h"
#include "xidl/diskex_common.h"
#include "xidl/dml_object_registry_common.h"
#include "xidl/dml_view_common.h"
#include "xidl/drivers_common.h"
#include "xidl/endpoint_manager_common.h"
#include "xidl/esxi_backup_common.h"
#include "xidl/esxi_restore_common.h"
#include "xidl/features_agents_common.h"
#include "xidl/file_common.h"
#include "xidl/filebackup_common.h"
#include "xidl/group_common.h"
#include "xidl/instance_binding_control_common.h"
#include "xidl/instance_common.h"
#include "xidl/job_common.h"
#include "xidl/keyholder_common.h"
#include "xidl/location_common.h"
#include "xidl/log_common.h"
#include "xidl/machine_common.h"
#include "xidl/media_builder_common.h"
#include "xidl/migration_common.h"
#include "xidl/mms_machine_common.h"
#include "xidl/mount_common.h"
#include "xidl/net_device_common.h"
#include "xidl/probe_common.h"
#include "xidl/profile_vault_common.h"
#include "xidl/protection_configuration_common.h"
#include "xidl/removable_storage_common.h"
#include "xidl/report_common.h"
#include "xidl/resource_common.h"
#include "xidl/restore_raids_common.h"
#include "xidl/security_manager_common.h"
#include "xidl/service_manager_common.h"
#include "xidl/service_process_common.h"
#include "xidl/storage_location_meta_accessor_common.h"
#include "xidl/storage_server_control_common.h"
#include "xidl/sysinfo_common.h"
#include "xidl/task_manager_common.h"
#include "xidl/test_manager_common.h"
#include "xidl/tol_message_processor_common.h"
#include "xidl/virtual_appliance_common.h"
#include "xidl/vmware_vcenter_common.h"
#include "xidl/vrem_common.h"

namespace {

using xidltest::MangledPointerName;

// What only a row's C++ types tell: the slots of its proxy component's accessors, and whether the interface
// answers casts itself (it then has the inherited Cast after its destructor pair).
struct TypedRow {
  std::string castName;
  size_t idSlot, nameSlot, versionSlot;
  bool castable;
  void* (*castThroughInterface)(void* api, const char* name);  // castable interfaces only
};

template <typename Interface, typename ProxyComponent>
TypedRow Typed() {
  constexpr bool castable = std::is_base_of_v<Common::DynamicCaster, Interface>;
  TypedRow row{Common::CastName<Interface>(), xidltest::SlotOf(&ProxyComponent::GetComponentId),
               xidltest::SlotOf(&ProxyComponent::GetName), xidltest::SlotOf(&ProxyComponent::GetVersion), castable,
               nullptr};
  if constexpr (castable) {
    row.castThroughInterface = [](void* api, const char* name) { return static_cast<Interface*>(api)->Cast(name); };
  }
  return row;
}

// Every row whose proxy component the generator declares; the event manager's is written by hand.
#define TYPED(Interface) Typed<Interface, Interface##_ProxyComponent>()
std::map<std::string, TypedRow> TypedRows() {
  std::map<std::string, TypedRow> rows;
  for (TypedRow row : {
      TYPED(CompatibilityManagement::CompatibilityManager),
      TYPED(InstanceManagement::InstanceManager),
      TYPED(GroupManagement::GroupManager),
      TYPED(MachineManagement::CentralizedMachineManager),
      TYPED(JobManagement::JobManager),
      TYPED(TaskManagement::TaskManager),
      TYPED(MachineManagement::MachineManager),
      TYPED(FileManagement::FileManager),
      TYPED(DiskManagement::DiskManager),
      TYPED(LocationManagement::LocationManager),
      TYPED(ArchiveManagement::ArchiveManager),
      TYPED(FileManagement::FileBackupManager),
      TYPED(CommandLineManagement::CommandLineManager),
      TYPED(InstanceManagement::CentralizedInstanceManager),
      TYPED(LogViewManagement::LogViewManager),
      TYPED(ConfigurationManagement::ConfigurationManager),
      TYPED(DiskManagementEx::DiskManagerEx),
      TYPED(TestManagement::TestManager),
      TYPED(MigrationManagement::MigrationManager),
      TYPED(MediaBuilderManagement::MediaBuilderManager),
      TYPED(MountManagement::MountManager),
      TYPED(Core::ServiceCallsManager),
      TYPED(ProbeManagement::ProbeManager),
      TYPED(SecurityManagement::SecurityManager),
      TYPED(DriversManagement::DriversManager),
      TYPED(ServiceManagement::ServiceManager),
      TYPED(VMwareManagement::VMwareManager),
      TYPED(SysinfoManagement::SysinfoManager),
      TYPED(ReportManagement::ReportManager),
      TYPED(NetDeviceManagement::NetDeviceManager),
      TYPED(VremManagement::VremManager),
      TYPED(VirtualApplianceManagement::VirtualApplianceManager),
      TYPED(RestoreRaidsManagement::RestoreRaidsManager),
      TYPED(AccessManagement::KeyHolder),
      TYPED(Features::EsxAgent::Control),
      TYPED(Dml::ViewManagement::ViewManager),
      TYPED(Dml::ObjectManagement::ObjectManager),
      TYPED(DBManagement::DBManager),
      TYPED(ServiceProcess::Controller),
      TYPED(Tol::MessageProcessor),
      TYPED(StorageServer::Control),
      TYPED(StorageServer::LocationMetaAccessor),
      TYPED(InstanceBinding::Control),
      TYPED(RemovableStorageManagement::RemovableStorageManager),
      TYPED(ArchivedFilesDownloadManagement::ArchivedFilesDownloadManager),
      TYPED(BackupManagement::EsxiBackupManager),
      TYPED(RestoreManagement::ESXi::RestoreManager),
      TYPED(Resources::Repository),
      TYPED(ServiceProcess::LauncherVantrel),
      TYPED(Core::Streams::Server::RemoteEndpointManager),
      TYPED(AccessManagement::ProfileVault),
      TYPED(Features::HciAgent::Control),
      TYPED(Features::ScaleAgent::Control),
      TYPED(Features::OVirtAgent::Control),
      TYPED(Features::VeilAgent::Control),
      TYPED(Features::NutanixAgent::Control),
       }) {
    const std::string name = row.castName;
    EXPECT_TRUE(rows.emplace(name, row).second) << name;
  }
  return rows;
}
#undef TYPED
const std::set<uint32_t> kHandWrittenProxies = {132};

// Names one slip away from an interface's own: without its final "E", with another letter there, with the
// last part's length one too large, with a letter more in the last part.
std::vector<std::string> NearMisses(const std::string& qualified) {
  const std::string name = MangledPointerName(qualified);
  const std::string last = qualified.substr(qualified.rfind(':') + 1);
  const std::string head = name.substr(0, name.size() - 1 - last.size() - std::to_string(last.size()).size());
  const std::string longer = head + std::to_string(last.size() + 1) + last;
  return {name.substr(0, name.size() - 1), name.substr(0, name.size() - 1) + "X", longer + "E", longer + "_XE"};
}

class SilentChannel : public Channel {
 public:
  Common::Error Execute(std::unique_ptr<Binding::Request>&, std::unique_ptr<CallReply>&) override { return {}; }
};

TEST(CreateProxy, EveryCreatorMatchesItsComponentTableRow) {
  const std::map<uint32_t, xidltest::ComponentRow> rows = xidltest::ReadComponentTable();
  ASSERT_FALSE(rows.empty()) << "component table missing or malformed";
  std::map<std::string, TypedRow> typed = TypedRows();

  // Names that are no interface of a given component: every other row's interface and proxy, every
  // described type, and near misses of its own interface's name.
  std::vector<std::string> interfaces;
  for (const auto& [id, row] : rows) {
    interfaces.push_back(MangledPointerName(row.interface));
    interfaces.push_back(MangledPointerName(row.interface + "_Proxy"));
  }
  std::vector<std::string> types;
  for (size_t n = 0; n < Xidl::kCheckInCount; ++n) types.push_back(MangledPointerName(Xidl::kCheckInTable[n].name));

  auto channel = std::make_shared<SilentChannel>();
  const auto& creators = Core::ComponentProxyFactory::Instance().Creators();
  for (const auto& [id, row] : rows) {
    SCOPED_TRACE(row.interface);
    ASSERT_TRUE(creators.count(id)) << "a row without a creator";
    ComponentManagement::Component* component = nullptr;
    ASSERT_EQ(CreateProxy(id, channel, &component), 0);
    std::unique_ptr<ComponentManagement::Component> owned(component);
    const std::string cast = MangledPointerName(row.interface);
    const std::string proxyCast = MangledPointerName(row.interface + "_Proxy");
    xidltest::ExpectComponent(*component, id, row.interface.substr(row.interface.rfind("::") + 2), row.version,
                              proxyCast.c_str());
    void* api = component->Cast(cast.c_str());
    ASSERT_NE(api, nullptr);
    // The proxy part begins where the interface does.
    EXPECT_EQ(component->Cast(proxyCast.c_str()), api);
    std::vector<std::string> strangers = NearMisses(row.interface);
    strangers.insert(strangers.end(), types.begin(), types.end());
    for (const std::string& name : interfaces) {
      if (name != cast && name != proxyCast) strangers.push_back(name);
    }
    for (const std::string& name : strangers) EXPECT_EQ(component->Cast(name.c_str()), nullptr) << name;

    const auto entry = typed.find(cast);
    if (entry == typed.end()) {
      EXPECT_TRUE(kHandWrittenProxies.count(id)) << "no C++ types for this row";
    } else {
      // The destructor pair, the inherited Cast of a castable interface and the methods, then the accessors.
      const TypedRow& t = entry->second;
      const size_t first = row.methods + 2 + (t.castable ? 1 : 0);
      EXPECT_EQ(t.idSlot, first);
      EXPECT_EQ(t.nameSlot, first + 1);
      EXPECT_EQ(t.versionSlot, first + 2);
      if (t.castThroughInterface) {
        EXPECT_EQ(t.castThroughInterface(api, cast.c_str()), api) << "a castable interface answers casts itself";
      }
      typed.erase(entry);
    }
    xidltest::ExpectComponentInfo({id, row.flags, row.version, row.oldest, row.reserved, row.methods, row.first,
                                   row.second, row.tag, row.location.c_str(), row.line});
  }
  for (const auto& [id, create] : creators) EXPECT_TRUE(rows.count(id)) << "creator for unknown id " << id;
  for (const auto& [cast, t] : typed) ADD_FAILURE() << "C++ types without a provided row: " << cast;
}

}  // namespace
