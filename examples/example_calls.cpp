#include "example_calls.h"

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
#include "xidl/event_common.h"
#include "xidl/features_agents_common.h"
#include "xidl/instance_binding_control_common.h"
#include "xidl/instance_common.h"
#include "xidl/file_common.h"
#include "xidl/filebackup_common.h"
#include "xidl/group_common.h"
#include "xidl/job_common.h"
#include "xidl/keyholder_common.h"
#include "xidl/location_common.h"
#include "xidl/log_common.h"
#include "xidl/machine_common.h"
#include "xidl/media_builder_common.h"
#include "xidl/migration_common.h"
#include "xidl/mms_machine_common.h"
#include "xidl/net_device_common.h"
#include "xidl/probe_common.h"
#include "xidl/profile_vault_common.h"
#include "xidl/protection_configuration_common.h"
#include "xidl/protection_configuration_types.h"
#include "xidl/mount_common.h"
#include "xidl/report_common.h"
#include "xidl/resource_common.h"
#include "xidl/restore_raids_common.h"
#include "xidl/security_manager_common.h"
#include "xidl/service_manager_common.h"
#include "xidl/service_process_common.h"
#include "xidl/removable_storage_common.h"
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

// The host reaches an interface through the cast by the mangled name of a pointer to it.
template <typename Interface>
Interface* Reach(ComponentManagement::Component& component) {
  return static_cast<Interface*>(component.Cast(Common::CastName<Interface>()));
}

Common::Error OpenDownloadSession(ComponentManagement::Component& component) {
  ArchivedFilesDownloadManagement::DownloadParameters params;
  params.SliceUri = u"vault://example/slice";
  params.ArchivedItems = {{u"/etc/hostname"}};
  Common::Guid session;
  return Reach<ArchivedFilesDownloadManagement::ArchivedFilesDownloadManager>(component)->CreateSession(params,
                                                                                                        session);
}

// Every agent answers the same call; the component id names the agent.
template <typename Control>
Common::Error CheckAgentConnection(ComponentManagement::Component& component) {
  return Reach<Control>(component)->CheckConfiguredConnection();
}

Common::Error BackUpEsxiServer(ComponentManagement::Component& component) {
  BackupManagement::EsxiBackupParameters params;
  params.TargetServer = u"esx.example";
  params.LocationUri = u"vault://example";
  BackupManagement::EsxiBackupResult result;
  return Reach<BackupManagement::EsxiBackupManager>(component)->Backup(params, result);
}

Common::Error RaiseEvent(ComponentManagement::Component& component) {
  auto event = std::make_shared<EventManagement::Event>();
  event->Message = u"example event";
  return Reach<EventManagement::EventManager>(component)->Dispatch(event);
}

Common::Error DetectDatastores(ComponentManagement::Component& component) {
  std::vector<RestoreManagement::ESXi::DatastoreInfo> datastores;
  return Reach<RestoreManagement::ESXi::RestoreManager>(component)->DetectExistingDatastores(datastores);
}

Common::Error BackUpFiles(ComponentManagement::Component& component) {
  FileManagement::FileBackupParams params;
  params.PathList = {{FileManagement::PATH_INCLUDE, u"/etc"}};
  return Reach<FileManagement::FileBackupManager>(component)->Backup(u"vault://example/files", params);
}

Common::Error ListRunningJobs(ComponentManagement::Component& component) {
  JobManagement::JobFilter filter;
  filter.Keys = {"backup"};
  std::list<Common::Guid> ids;
  return Reach<JobManagement::JobManager>(component)->GetIDs(filter, ids);
}

Common::Error ListRoots(ComponentManagement::Component& component) {
  std::vector<FileManagement::Item> roots;
  return Reach<FileManagement::FileManager>(component)->QueryRoots(roots);
}

Common::Error EnumerateKeys(ComponentManagement::Component& component) {
  std::vector<AccessManagement::KeyStorageRef> keys;
  return Reach<AccessManagement::KeyHolder>(component)->Enumerate({1}, keys);
}

Common::Error AskVremState(ComponentManagement::Component& component) {
  uint32_t state = 0;
  return Reach<VremManagement::VremManager>(component)->GetState(state);
}

// The peer may answer with another activity GUID; the variable then holds it.
Common::Error ProcessCommand(ComponentManagement::Component& component) {
  Tol::CommandMessage message;
  message.ID = u"example";
  Common::GuidTemplate<Common::LittleEndian> activity;
  return Reach<Tol::MessageProcessor>(component)->Process(message, activity);
}

// The task runner says which alarm and condition kinds it can schedule.
Common::Error AskTaskCapabilities(ComponentManagement::Component& component) {
  ScheduleManagement::Capabilities caps;
  return Reach<TaskManagement::TaskManager>(component)->GetCapabilities(caps);
}

Common::Error AskServiceVersion(ComponentManagement::Component& component) {
  ServiceManagement::VersionInfo version;
  return Reach<ServiceManagement::ServiceManager>(component)->GetServiceVersion(version);
}

Common::Error ReportRecentJobs(ComponentManagement::Component& component) {
  ReportManagement::JobReportParameters params;
  params.Filters.Period = {1700000000, 1700086400};
  params.Filters.Types = Core::Optional<std::set<std::string>>(std::set<std::string>{"backup"});
  params.Parameters.GroupBy = {"Machine"};
  params.Parameters.Columns = {{"Name", Core::Optional<bool>(true), Core::Optional<uint32_t>(1), 0}};
  ReportManagement::ReportResult result;
  return Reach<ReportManagement::ReportManager>(component)->ReportJobs(params, result);
}

Common::Error ListResources(ComponentManagement::Component& component) {
  Resources::Query query;
  query.ResourceType = Core::Optional<std::string>("text/plain");
  std::list<Resources::Resource> found;
  return Reach<Resources::Repository>(component)->List(query, found);
}

Common::Error ProcessRaidSlice(ComponentManagement::Component& component) {
  RestoreRaidsManagement::RestoreRaidsInfo info;
  return Reach<RestoreRaidsManagement::RestoreRaidsManager>(component)->ProcessArchive(
      u"vault://example/slice", {u"operator", u"logon password"}, u"archive password", info);
}

Common::Error ListTrustedServices(ComponentManagement::Component& component) {
  std::vector<SecurityManagement::ServiceInfo> services;
  return Reach<SecurityManagement::SecurityManager>(component)->GetTrustedServices(services);
}

Common::Error TouchServiceProcess(ComponentManagement::Component& component) {
  return Reach<ServiceProcess::Controller>(component)->Touch();
}

Common::Error SpawnServiceProcess(ComponentManagement::Component& component) {
  ServiceProcess::ProcessInfo process;
  return Reach<ServiceProcess::LauncherVantrel>(component)->SpawnProcess(ServiceProcess::ProcessSpec{}, process);
}

Common::Error PrepareListing(ComponentManagement::Component& component) {
  uint32_t commandID = 0;
  return Reach<CommandLineManagement::CommandLineManager>(component)->PrepareCommand(u"/bin/ls", u"-l", u"/tmp",
                                                                                      commandID);
}

Common::Error ProcessExternalAction(ComponentManagement::Component& component) {
  return Reach<CompatibilityManagement::CompatibilityManager>(component)->ProcessExternalAction();
}

Common::Error BeginReadTransaction(ComponentManagement::Component& component) {
  uint32_t transaction = 0;
  return Reach<DBManagement::DBManager>(component)->BeginTransaction(DBManagement::ACCESS_MODE_READ, transaction);
}

Common::Error CreateReadEndpoint(ComponentManagement::Component& component) {
  std::string connection, id;
  return Reach<Core::Streams::Server::RemoteEndpointManager>(component)->CreateReadEndpoint(
      Core::Streams::Server::EndpointSpec{1}, connection, id);
}

// No unit in hand: a null unit is sent as "no unit".
Common::Error UnregisterNoObject(ComponentManagement::Component& component) {
  return Reach<Dml::ObjectManagement::ObjectManager>(component)->UnregisterObject(nullptr);
}

Common::Error OpenStaticView(ComponentManagement::Component& component) {
  std::vector<std::shared_ptr<const Por::View::Unit>> snapshot;
  return Reach<Dml::ViewManagement::ViewManager>(component)->OpenStaticView(Dml::ViewSpec{}, snapshot);
}

Common::Error FetchAcl(ComponentManagement::Component& component) {
  Core::AccessControlList acl;
  return Reach<Core::ServiceCallsManager>(component)->GetAcl(acl);
}

Common::Error ListArchives(ComponentManagement::Component& component) {
  std::vector<std::u16string> archives;
  return Reach<ArchiveManagement::ArchiveManager>(component)->GetArchivesUri(
      u"bsp://example/vault", {u"operator", u""}, ArchiveManagement::ArchiveFilter{}, archives);
}

Common::Error CountLinuxInstances(ComponentManagement::Component& component) {
  uint64_t count = 0;
  return Reach<InstanceManagement::CentralizedInstanceManager>(component)->GetInstanceCountByCondition(
      1, {{u"os", 0, u"linux"}}, count);
}

// The disk layout of the local machine, without the operating systems of either side.
Common::Error GetLocalDiskView(ComponentManagement::Component& component) {
  std::shared_ptr<DiskManagement::View> view;
  DiskManagement::ComputerIdentifier local;
  return Reach<DiskManagement::DiskManager>(component)->GetView2(view, local, {true, true});
}

// The service's analysis of deleting a volume, asked with an empty view.
Common::Error AnalyseVolumeDeletion(ComponentManagement::Component& component) {
  DiskManagementEx::View view;
  std::shared_ptr<DiskManagementEx::Context> context = std::make_shared<DiskManagementEx::DeleteVolumeContext>();
  std::shared_ptr<DiskManagementEx::Analysis> analysis;
  return Reach<DiskManagementEx::DiskManagerEx>(component)->Analyse(view, context, analysis);
}

Common::Error ListDrivers(ComponentManagement::Component& component) {
  std::vector<DriversManagement::DriverInfo> drivers;
  return Reach<DriversManagement::DriversManager>(component)->EnumerateDrivers(u"/mnt/drivers", {u"operator", u""},
                                                                               drivers);
}

Common::Error ListActiveMachines(ComponentManagement::Component& component) {
  std::list<Common::Guid> ids;
  return Reach<MachineManagement::CentralizedMachineManager>(component)->GetMachineIDList({}, ids);
}

Common::Error AskMachineId(ComponentManagement::Component& component) {
  Common::Guid id;
  return Reach<MachineManagement::MachineManager>(component)->GetMachineID(id);
}

Common::Error CountLogEntries(ComponentManagement::Component& component) {
  LogViewManagement::TotalStatistics total;
  return Reach<LogViewManagement::LogViewManager>(component)->GetTotalStatistics(total);
}

Common::Error ListLocationPaths(ComponentManagement::Component& component) {
  std::vector<std::u16string> paths;
  return Reach<LocationManagement::LocationManager>(component)->GetLocationsUri({}, paths);
}

Common::Error ListMediaProducts(ComponentManagement::Component& component) {
  std::list<MediaBuilderManagement::Product> products;
  return Reach<MediaBuilderManagement::MediaBuilderManager>(component)->GetProducts(products);
}

// What the service knows of a virtual machine from its metadata; the reply's fields replace the summary's.
Common::Error ReadMachineSummary(ComponentManagement::Component& component) {
  MigrationManagement::VMInfo info;
  return Reach<MigrationManagement::MigrationManager>(component)->GetVMInfoFromMeta(u"", info);
}

Common::Error ViewIscsiInitiator(ComponentManagement::Component& component) {
  NetDeviceManagement::IscsiView view;
  return Reach<NetDeviceManagement::NetDeviceManager>(component)->GetIscsiView(view);
}

// The machine's general and storage-server settings, default ones included; the reply's objects replace the list.
Common::Error ReadGeneralConfiguration(ComponentManagement::Component& component) {
  std::list<std::shared_ptr<ConfigurationManagement::ConfigurationBase>> configuration;
  return Reach<ConfigurationManagement::ConfigurationManager>(component)->GetConfiguration({1, 4}, true,
                                                                                            configuration);
}

Common::Error FetchTextSysinfo(ComponentManagement::Component& component) {
  SysinfoManagement::SysinfoFileType type = SysinfoManagement::TYPE_TEXT;
  std::vector<uint8_t> blob;
  return Reach<SysinfoManagement::SysinfoManager>(component)->CollectSysinfo(type, blob);
}

Common::Error SaveApplianceState(ComponentManagement::Component& component) {
  return Reach<VirtualApplianceManagement::VirtualApplianceManager>(component)->SaveState();
}

Common::Error RunTest(ComponentManagement::Component& component) {
  return Reach<TestManagement::TestManager>(component)->Test();
}

Common::Error ListMountedDevices(ComponentManagement::Component& component) {
  std::vector<MountManagement::MountedDeviceInfo> devices;
  return Reach<MountManagement::MountManager>(component)->GetMountedDevicesInfo(devices);
}

Common::Error AskWifi(ComponentManagement::Component& component) {
  bool wifi = false;
  return Reach<ProbeManagement::ProbeManager>(component)->IsConnectedViaWifi(wifi);
}

Common::Error ClearExampleProfile(ComponentManagement::Component& component) {
  return Reach<AccessManagement::ProfileVault>(component)->ClearProfile({u"example_host", u"example", 1}, {});
}

Common::Error ListInstancesOfType(ComponentManagement::Component& component) {
  std::list<Common::Guid> ids;
  return Reach<InstanceManagement::InstanceManager>(component)->GetInstancesOfType(1, ids);
}

Common::Error ListOrphanGroups(ComponentManagement::Component& component) {
  GroupManagement::GroupFilter filter;
  filter.OrphansOnly = true;
  std::list<Common::Guid> ids;
  return Reach<GroupManagement::GroupManager>(component)->GetIDs(filter, ids);
}

Common::Error ListBindingScopes(ComponentManagement::Component& component) {
  std::vector<InstanceBinding::BindingScope> scopes;
  return Reach<InstanceBinding::Control>(component)->GetBindingScopes(scopes);
}

Common::Error ListVaultUsers(ComponentManagement::Component& component) {
  std::vector<std::u16string> admins, users;
  return Reach<StorageServer::Control>(component)->GetVaultUsers(u"bsp://example/vault", admins, users);
}

Common::Error ListVCenters(ComponentManagement::Component& component) {
  std::vector<VMwareManagement::VCenterInfo> vCenters;
  return Reach<VMwareManagement::VMwareManager>(component)->GetVCenters(vCenters);
}

Common::Error ResolveLocationUri(ComponentManagement::Component& component) {
  std::u16string bspUri;
  return Reach<StorageServer::LocationMetaAccessor>(component)->GetLocationUriInBsp(Common::Guid(), bspUri);
}

Common::Error CreateTapePool(ComponentManagement::Component& component) {
  std::u16string poolID;
  return Reach<RemovableStorageManagement::RemovableStorageManager>(component)->CreatePool(u"Example pool", {},
                                                                                          poolID);
}

}  // namespace

const std::map<uint32_t, ExampleCall>& ExampleCalls() {
  static const std::map<uint32_t, ExampleCall> calls = {
      {17, ProcessExternalAction},
      {129, ListInstancesOfType},
      {130, ListOrphanGroups},
      {131, ListActiveMachines},
      {132, RaiseEvent},
      {143, ListRunningJobs},
      {144, AskTaskCapabilities},
      {145, AskMachineId},
      {146, ListRoots},
      {149, GetLocalDiskView},
      {154, ListLocationPaths},
      {161, ListArchives},
      {163, BackUpFiles},
      {167, PrepareListing},
      {177, CountLinuxInstances},
      {179, CountLogEntries},
      {182, ReadGeneralConfiguration},
      {187, AnalyseVolumeDeletion},
      {188, RunTest},
      {196, ListMountedDevices},
      {198, FetchAcl},
      {200, AskWifi},
      {192, ListMediaProducts},
      {189, ReadMachineSummary},
      {205, ListTrustedServices},
      {213, ListDrivers},
      {221, AskServiceVersion},
      {224, ListVCenters},
      {225, FetchTextSysinfo},
      {226, ReportRecentJobs},
      {227, ViewIscsiInitiator},
      {229, AskVremState},
      {231, SaveApplianceState},
      {248, EnumerateKeys},
      {251, CheckAgentConnection<Features::EsxAgent::Control>},
      {233, ProcessRaidSlice},
      {271, OpenStaticView},
      {274, UnregisterNoObject},
      {290, BeginReadTransaction},
      {301, TouchServiceProcess},
      {304, ProcessCommand},
      {311, ListVaultUsers},
      {323, ResolveLocationUri},
      {326, ListBindingScopes},
      {336, CreateTapePool},
      {430, OpenDownloadSession},
      {458, BackUpEsxiServer},
      {459, DetectDatastores},
      {469, ListResources},
      {528, SpawnServiceProcess},
      {611, CreateReadEndpoint},
      {627, ClearExampleProfile},
      {724, CheckAgentConnection<Features::HciAgent::Control>},
      {730, CheckAgentConnection<Features::ScaleAgent::Control>},
      {735, CheckAgentConnection<Features::OVirtAgent::Control>},
      {749, CheckAgentConnection<Features::VeilAgent::Control>},
      {776, CheckAgentConnection<Features::NutanixAgent::Control>},
  };
  return calls;
}
