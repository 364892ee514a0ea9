// Records as a host compiled against the product's declarations lays them out: members the writers never
// write, and members declared in another order than their elements travel. Each mirror is written from the
// declared member list (a record whose own layout is held elsewhere stands in as the library's type); the
// library's record must match it member by member, write a host-built object as it is, and fill a host's
// object where the host reads it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "abi/host_mirrors.h"
#include "core/common/text.h"
#include "support/openssl_obscurer.h"
#include "xidl/family_checks.h"
#include "xidl/features_agents_common.h"
#include "xidl/location_common.h"
#include "xidl/log_common.h"
#include "xidl/machine_common.h"
#include "xidl/migration_common.h"
#include "xidl/policy_common.h"
#include "xidl/protection_plan_common.h"
#include "xidl/removable_storage_common.h"
#include "xidl/report_common.h"
#include "xidl/storage_location_meta_accessor_common.h"
#include "xidl/storage_location_meta_types.h"
#include "xidl/task_manager_common.h"

namespace host {

using Text = std::u16string;

// "optional_type": the null flag (true while empty), then the value.
template <typename T>
struct Nullable {
  bool is_null = true;
  T value{};
};

// 16 bytes without alignment.
using Guid = hostview::HostGuid;

// The schedule's time of day and conditions. The condition family's table holds the tag's operation and the
// destructor pair; only its pointer matters to the members' places.
struct TimeOfDay {
  uint8_t Second = 0;
  uint8_t Minute = 0;
  uint8_t Hour = 0;
};

struct Condition {
  virtual uint32_t GetType() const = 0;
  virtual ~Condition() = default;
};

// The interval structure holds the five members (the reading taken); the condition derives from the
// condition base first and from it second, adding nothing.
struct TimeInterval {
  bool UtcBasedSettings = false;
  uint32_t IntervalInSeconds = 0;
  TimeOfDay StartTime;
  uint8_t DaysDisabled = 0;
  bool IsInvertedInterval = false;
};

struct TimeIntervalCondition : Condition, TimeInterval {
  uint32_t GetType() const override { return 8; }
};

// The alarm family's base holds the once-a-day flag.
struct Alarm {
  virtual uint32_t GetType() const = 0;
  virtual ~Alarm() = default;
  bool OnceADayFlag = false;
};

// A number that never travels before the device, one or two.
struct DevicePresentCondition : Condition {
  uint32_t GetType() const override { return 128; }
  uint32_t Reserved = 0;
  Text DeviceID;
};

struct StartupAlarm : Alarm {
  uint32_t GetType() const override { return 8; }
  uint32_t Reserved = 0;
};

struct DeviceChangedAlarm : Alarm {
  uint32_t GetType() const override { return 16384; }
  uint32_t Reserved1 = 0;
  uint32_t Reserved2 = 1;
  Text DeviceID;
};

// The schedule: its members in the declared order (WaitActionType second of the numbers, though it travels
// after MaxRetries), then five members that never travel; the capabilities with three bytes after Quantum.
struct Schedule {
  std::list<std::shared_ptr<Alarm>> Alarms;
  std::list<std::shared_ptr<Condition>> Conditions;
  int64_t MaxDelayPeriod = -1;
  uint32_t WaitActionType = 2;
  int64_t RetryPeriod = 0;
  uint32_t MaxRetries = 0;
  bool Unique = false;
  bool PreventFromSleeping = true;
  uint32_t Type = 0;
  uint8_t Reserved1 = 0;
  uint64_t Reserved2 = 0;
  uint32_t Reserved3 = 0;
  uint8_t Reserved4 = 0;
  uint32_t Reserved5 = 0;
};

struct Capabilities {
  std::vector<uint32_t> AlarmTypes;
  std::vector<uint32_t> ConditionTypes;
  uint32_t Quantum = 0;
  uint8_t Reserved1 = 0;
  uint8_t Reserved2 = 0;
  uint8_t Reserved3 = 0;
};

// The agents' logon: the four written members, an 8-bit string after the password, and after the port a map
// from 8-byte keys to shared pointers, a 64-bit word, a byte, a 32-bit word and two more 64-bit words.
struct Logon {
  std::string Computer;
  Text User;
  Text Password;
  std::string Reserved1;
  uint32_t Port = 0;
  std::map<uint64_t, std::shared_ptr<void>> Reserved2;
  uint64_t Reserved3 = 0;
  uint8_t Reserved4 = 0;
  uint32_t Reserved5 = 0;
  uint64_t Reserved6 = 0;
  uint64_t Reserved7 = 0;
};

struct Config {
  bool IsEnabled = false;
  host::Logon Logon;
};

// The location records; the owner and the settings keep their own declarations (the library's types).
struct LocationInfo {
  uint32_t Kind = 0;
  uint32_t StorageKind = 0;
  bool SupportsDeduplication = false;
  bool SupportsEncryption = false;
  Core::User Owner;
  Guid AttachedTo;
  uint32_t ARAvailability = 0;
  Text HostName;
  bool IsAvailable = false;
  std::map<Text, Text> Reserved;
};

struct LocationStats {
  Nullable<uint32_t> ArchivesCount;
  Nullable<uint32_t> SlicesCount;
  Nullable<uint64_t> Capacity;
  Nullable<uint64_t> OccupiedSpace;
  Nullable<uint64_t> ArchivesDataSize;
  Nullable<uint64_t> FreeSpace;
  Nullable<uint64_t> DeduplicatedArchiveSize;
  Nullable<uint64_t> OriginalDataSize;
  Nullable<uint64_t> DataStoreSize;
  Nullable<uint64_t> Reserved;
  Nullable<LocationManagement::OnlineAccountStatistics> OnlineAccountStats;
  Nullable<uint64_t> CompressedArchivesDataSize;
  Nullable<uint64_t> UncompressedDataStoreSize;
  Nullable<uint64_t> DataSizeForIndexing;
};

struct Location {
  Text LocationUri;
  LocationInfo Info;
  LocationManagement::LocationSettings Settings;
  LocationStats Stats;
  Guid ID;
};

// Five optionals before the tape set, at the widths the description takes.
struct AdditionalMediaInfo {
  Nullable<uint64_t> Reserved1;
  Nullable<std::vector<uint32_t>> Reserved2;
  Nullable<uint32_t> Reserved3;
  Nullable<uint32_t> Reserved4;
  Nullable<uint32_t> Reserved5;
  Nullable<Text> TapeSet;
};

// Records whose members are declared in another order than their elements travel, or that hold members no
// writer writes; nested records of their own keep the library's types.
struct OperatingSystem {
  Text Name;
  uint32_t OSType = 1;
  uint32_t OSCaps = 0;
  uint32_t VersionMajor = 0;
  uint32_t VersionMinor = 0;
  uint32_t ServicePack = 0;
  uint32_t ArchitectureEdition = 1;
  uint32_t SuiteMask = 0;
  uint32_t ProductType = 0;
  uint32_t SKU = 0;
  uint32_t BuildNumber = 0;
  Common::Error Error;
};

struct MigrationParameters {
  uint16_t Type = 4;
  Text SourceURI;
  AccessManagement::Logon SourceCredentials;
  uint16_t SourceVMType = 23;
  MigrationManagement::VMInformation TargetVMInformation;
  std::list<std::pair<Text, Text>> Map;
  uint32_t Flags = 0;
  std::list<MigrationManagement::Service> AffectedServices;
};

struct VMConfiguration {
  uint16_t Type = 23;
  Text Storage;
  Text Name;
  Nullable<uint64_t> Memory;
  Nullable<uint32_t> Processors;
  std::vector<MigrationManagement::VMDisk> Disks;
  Text TargetUri;
  Nullable<Text> Host;
  std::map<Text, Text> ExtraConfiguration;
  uint16_t Firmware = 0;
  Nullable<Text> ResourcePoolID;
  MigrationManagement::NetworkSettings Network;
  Nullable<Text> InventoryPath;
  Nullable<uint32_t> ProcessorCores;
  Text Version;
  Nullable<Text> ProjectID;
  Nullable<Text> FlavorID;
  Nullable<uint32_t> ProcessorsMax;
  Nullable<uint32_t> CoreThreads;
};

struct ArchiveRecord {
  host::Guid Guid;
  int64_t CreationTime = 0;
  Text Name;
  Text OwnerSid;
  Text MachineID;
  Text MachineName;
  Text InstanceID;
  uint32_t Type = 0;
  std::map<Text, Text> Attributes;
  uint32_t EncryptionMethod = 0;
  Text Description;
  Text StreamNumbers;
  bool IsDeleted = false;
  Text ClusterID;
  Text ClusterName;
  host::Guid LocationID;
};

struct InstanceReportFilters {
  Nullable<std::set<uint32_t>> Statuses;
  ReportManagement::TimePeriodFilter LastConnectionTime;
  ReportManagement::TimePeriodFilter LastBackupTime;
  Nullable<std::set<Text>> OperatingSystems;
  Nullable<ReportManagement::IPAddressRangeFilter> IPAddressRange;
  Nullable<ReportManagement::MachineFilter> Machines;
  Nullable<std::set<uint32_t>> BackupStatuses;
  Nullable<uint64_t> Reserved1;
  Nullable<uint64_t> Reserved2;
};

struct BackupPlanReportFilters {
  Nullable<std::set<Common::Guid>> OwnerPolicies;
  Nullable<std::set<Common::Guid>> BackupPlans;
  Nullable<std::set<uint32_t>> Origin;
  Nullable<std::set<uint32_t>> States;
  Nullable<std::set<uint32_t>> Statuses;
  Nullable<std::set<uint32_t>> ScheduleTypes;
  Nullable<std::set<uint32_t>> Reserved1;
  Nullable<std::set<std::string>> Reserved2;
  ReportManagement::TimePeriodFilter LastBackupTime;
  Nullable<std::set<Text>> Owners;
  Nullable<ReportManagement::MachineFilter> Machines;
};

// A log row: JobID declared after TaskOwner though it travels after Time; ActivityType right after a bool.
struct LogRow {
  Guid TaskID;
  Text TaskName;
  Text TaskOwner;
  Guid JobID;
  Guid PolicyID;
  Text PolicyName;
  Guid InstanceID;
  uint32_t InstanceType = 0;
  Text InstanceName;
  Guid MachineID;
  Text MachineName;
  uint32_t Code = 0;
  uint32_t Severity = 1;
  Text Category;
  Text Message;
  int64_t Time = 0;
  bool PureDebugTrace = false;
  Guid ActivityType;
  Text ActivityName;
  Nullable<Common::Error> OriginalError;
};

// Declared in memory order; Policy's BackupOptions before Owner, the plan's Comments before Label.
struct Policy {
  Guid ID;
  Text Name;
  Text Comments;
  bool UseCurrentUserCredentials = true;
  AccessManagement::Logon Account;
  PolicyManagement::BackupSchemeInfo BackupScheme;
  PolicyManagement::SourceContentInfo SourceContent;
  PolicyManagement::DestinationInfo Destination;
  PolicyManagement::ArchiveValidationInfo ArchiveValidation;
  PolicyManagement::PolicyStatistics Statistics;
  bool IsCentralized = false;
  ConfigurationManagement::BackupConfiguration BackupOptions;
  Core::User Owner;
  Nullable<PolicyManagement::ConversionToVMInfo> ConversionToVM;
  bool LegacyMode = false;
  Text UserDefinedLabel;
};

struct ProtectionPlan {
  Guid ID;
  uint32_t Origin = 0;
  Text Name;
  Text Comments;
  Text Label;
  Gtob::Dto::BackupScheme Scheme;
  Gtob::Dto::ProtectionSet Target;
  Gtob::Dto::DataRoute Route;
  Gtob::Dto::ProtectionOptions Options;
  uint32_t Enabled = 1;
  Guid OwnerID;
  bool BootableMediaPlan = false;
};

}  // namespace host

namespace {

using xidltest::Traits;

using hostview::AsHost;
using hostview::AsLibrary;

// The six agents' configurations are one record in six namespaces.
template <typename L>
void ExpectConfigLayout(const char* name) {
  SCOPED_TRACE(name);
  using H = host::Config;
  hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(IsEnabled), HOSTVIEW_MEMBER(Logon), HOSTVIEW_MEMBER(Logon.Port),
                                HOSTVIEW_MEMBER(Logon.Reserved7)});
}

TEST(HostViewRecords, MembersSitWhereTheHostDeclaresThem) {
  {
    SCOPED_TRACE("ScheduleManagement::TimeIntervalCondition");
    using H = host::TimeIntervalCondition;
    using L = ScheduleManagement::TimeIntervalCondition;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(UtcBasedSettings), HOSTVIEW_MEMBER(IntervalInSeconds),
                                  HOSTVIEW_MEMBER(StartTime), HOSTVIEW_MEMBER(StartTime.Second),
                                  HOSTVIEW_MEMBER(StartTime.Hour), HOSTVIEW_MEMBER(DaysDisabled),
                                  HOSTVIEW_MEMBER(IsInvertedInterval)});
  }
  {
    SCOPED_TRACE("ScheduleManagement::Schedule");
    using H = host::Schedule;
    using L = ScheduleManagement::Schedule;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(Alarms), HOSTVIEW_MEMBER(Conditions), HOSTVIEW_MEMBER(MaxDelayPeriod),
                                  HOSTVIEW_MEMBER(WaitActionType), HOSTVIEW_MEMBER(RetryPeriod),
                                  HOSTVIEW_MEMBER(MaxRetries), HOSTVIEW_MEMBER(Unique),
                                  HOSTVIEW_MEMBER(PreventFromSleeping), HOSTVIEW_MEMBER(Type),
                                  HOSTVIEW_MEMBER(Reserved1), HOSTVIEW_MEMBER(Reserved2), HOSTVIEW_MEMBER(Reserved3),
                                  HOSTVIEW_MEMBER(Reserved4), HOSTVIEW_MEMBER(Reserved5)});
  }
  {
    SCOPED_TRACE("ScheduleManagement::Capabilities");
    using H = host::Capabilities;
    using L = ScheduleManagement::Capabilities;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(AlarmTypes), HOSTVIEW_MEMBER(ConditionTypes),
                                  HOSTVIEW_MEMBER(Quantum), HOSTVIEW_MEMBER(Reserved1), HOSTVIEW_MEMBER(Reserved2),
                                  HOSTVIEW_MEMBER(Reserved3)});
  }
  {
    SCOPED_TRACE("Connectivity::Logon");
    using H = host::Logon;
    using L = Connectivity::Logon;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(Computer), HOSTVIEW_MEMBER(User), HOSTVIEW_MEMBER(Password),
                                  HOSTVIEW_MEMBER(Reserved1), HOSTVIEW_MEMBER(Port), HOSTVIEW_MEMBER(Reserved2),
                                  HOSTVIEW_MEMBER(Reserved3), HOSTVIEW_MEMBER(Reserved4), HOSTVIEW_MEMBER(Reserved5),
                                  HOSTVIEW_MEMBER(Reserved6), HOSTVIEW_MEMBER(Reserved7)});
  }
  ExpectConfigLayout<Features::EsxAgent::Config>("Features::EsxAgent::Config");
  ExpectConfigLayout<Features::HciAgent::Config>("Features::HciAgent::Config");
  ExpectConfigLayout<Features::ScaleAgent::Config>("Features::ScaleAgent::Config");
  ExpectConfigLayout<Features::OVirtAgent::Config>("Features::OVirtAgent::Config");
  ExpectConfigLayout<Features::VeilAgent::Config>("Features::VeilAgent::Config");
  ExpectConfigLayout<Features::NutanixAgent::Config>("Features::NutanixAgent::Config");
  {
    SCOPED_TRACE("LocationManagement::LocationInfo");
    using H = host::LocationInfo;
    using L = LocationManagement::LocationInfo;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(Kind), HOSTVIEW_MEMBER(StorageKind),
                                  HOSTVIEW_MEMBER(SupportsDeduplication), HOSTVIEW_MEMBER(SupportsEncryption),
                                  HOSTVIEW_MEMBER(Owner), HOSTVIEW_MEMBER(AttachedTo), HOSTVIEW_MEMBER(ARAvailability),
                                  HOSTVIEW_MEMBER(HostName), HOSTVIEW_MEMBER(IsAvailable), HOSTVIEW_MEMBER(Reserved)});
  }
  {
    SCOPED_TRACE("LocationManagement::LocationStats");
    using H = host::LocationStats;
    using L = LocationManagement::LocationStats;
    hostview::ExpectLayout<L, H>(
        {HOSTVIEW_MEMBER(ArchivesCount), HOSTVIEW_MEMBER(SlicesCount), HOSTVIEW_MEMBER(Capacity),
         HOSTVIEW_MEMBER(OccupiedSpace), HOSTVIEW_MEMBER(ArchivesDataSize), HOSTVIEW_MEMBER(FreeSpace),
         HOSTVIEW_MEMBER(DeduplicatedArchiveSize), HOSTVIEW_MEMBER(OriginalDataSize), HOSTVIEW_MEMBER(DataStoreSize),
         HOSTVIEW_MEMBER(Reserved), HOSTVIEW_MEMBER(OnlineAccountStats), HOSTVIEW_MEMBER(CompressedArchivesDataSize),
         HOSTVIEW_MEMBER(UncompressedDataStoreSize), HOSTVIEW_MEMBER(DataSizeForIndexing)});
  }
  {
    SCOPED_TRACE("LocationManagement::Location");
    using H = host::Location;
    using L = LocationManagement::Location;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(LocationUri), HOSTVIEW_MEMBER(Info), HOSTVIEW_MEMBER(Settings),
                                  HOSTVIEW_MEMBER(Stats), HOSTVIEW_MEMBER(ID)});
  }
  {
    SCOPED_TRACE("RemovableStorageManagement::AdditionalMediaInfo");
    using H = host::AdditionalMediaInfo;
    using L = RemovableStorageManagement::AdditionalMediaInfo;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(Reserved1), HOSTVIEW_MEMBER(Reserved2), HOSTVIEW_MEMBER(Reserved3),
                                  HOSTVIEW_MEMBER(Reserved4), HOSTVIEW_MEMBER(Reserved5), HOSTVIEW_MEMBER(TapeSet)});
  }
  {
    SCOPED_TRACE("ScheduleManagement::DevicePresentCondition");
    using H = host::DevicePresentCondition;
    using L = ScheduleManagement::DevicePresentCondition;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(Reserved), HOSTVIEW_MEMBER(DeviceID)});
  }
  {
    SCOPED_TRACE("ScheduleManagement::StartupAlarm");
    using H = host::StartupAlarm;
    using L = ScheduleManagement::StartupAlarm;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(OnceADayFlag), HOSTVIEW_MEMBER(Reserved)});
  }
  {
    SCOPED_TRACE("ScheduleManagement::DeviceChangedAlarm");
    using H = host::DeviceChangedAlarm;
    using L = ScheduleManagement::DeviceChangedAlarm;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(OnceADayFlag), HOSTVIEW_MEMBER(Reserved1), HOSTVIEW_MEMBER(Reserved2),
                                  HOSTVIEW_MEMBER(DeviceID)});
  }
  {
    SCOPED_TRACE("MachineManagement::OperatingSystem");
    using H = host::OperatingSystem;
    using L = MachineManagement::OperatingSystem;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(Name), HOSTVIEW_MEMBER(OSType), HOSTVIEW_MEMBER(OSCaps),
                                  HOSTVIEW_MEMBER(VersionMajor), HOSTVIEW_MEMBER(VersionMinor),
                                  HOSTVIEW_MEMBER(ServicePack), HOSTVIEW_MEMBER(ArchitectureEdition),
                                  HOSTVIEW_MEMBER(SuiteMask), HOSTVIEW_MEMBER(ProductType), HOSTVIEW_MEMBER(SKU),
                                  HOSTVIEW_MEMBER(BuildNumber), HOSTVIEW_MEMBER(Error)});
  }
  {
    SCOPED_TRACE("MigrationManagement::MigrationParameters");
    using H = host::MigrationParameters;
    using L = MigrationManagement::MigrationParameters;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(Type), HOSTVIEW_MEMBER(SourceURI), HOSTVIEW_MEMBER(SourceCredentials),
                                  HOSTVIEW_MEMBER(SourceVMType), HOSTVIEW_MEMBER(TargetVMInformation),
                                  HOSTVIEW_MEMBER(Map), HOSTVIEW_MEMBER(Flags), HOSTVIEW_MEMBER(AffectedServices)});
  }
  {
    SCOPED_TRACE("MigrationManagement::VMConfiguration");
    using H = host::VMConfiguration;
    using L = MigrationManagement::VMConfiguration;
    hostview::ExpectLayout<L, H>(
        {HOSTVIEW_MEMBER(Type), HOSTVIEW_MEMBER(Storage), HOSTVIEW_MEMBER(Name), HOSTVIEW_MEMBER(Memory),
         HOSTVIEW_MEMBER(Processors), HOSTVIEW_MEMBER(Disks), HOSTVIEW_MEMBER(TargetUri), HOSTVIEW_MEMBER(Host),
         HOSTVIEW_MEMBER(ExtraConfiguration), HOSTVIEW_MEMBER(Firmware), HOSTVIEW_MEMBER(ResourcePoolID),
         HOSTVIEW_MEMBER(Network), HOSTVIEW_MEMBER(InventoryPath), HOSTVIEW_MEMBER(ProcessorCores),
         HOSTVIEW_MEMBER(Version), HOSTVIEW_MEMBER(ProjectID), HOSTVIEW_MEMBER(FlavorID),
         HOSTVIEW_MEMBER(ProcessorsMax), HOSTVIEW_MEMBER(CoreThreads)});
  }
  {
    SCOPED_TRACE("StorageServer::ArchiveRecord");
    using H = host::ArchiveRecord;
    using L = StorageServer::ArchiveRecord;
    hostview::ExpectLayout<L, H>(
        {HOSTVIEW_MEMBER(Guid), HOSTVIEW_MEMBER(CreationTime), HOSTVIEW_MEMBER(Name), HOSTVIEW_MEMBER(OwnerSid),
         HOSTVIEW_MEMBER(MachineID), HOSTVIEW_MEMBER(MachineName), HOSTVIEW_MEMBER(InstanceID), HOSTVIEW_MEMBER(Type),
         HOSTVIEW_MEMBER(Attributes), HOSTVIEW_MEMBER(EncryptionMethod), HOSTVIEW_MEMBER(Description),
         HOSTVIEW_MEMBER(StreamNumbers), HOSTVIEW_MEMBER(IsDeleted), HOSTVIEW_MEMBER(ClusterID),
         HOSTVIEW_MEMBER(ClusterName), HOSTVIEW_MEMBER(LocationID)});
  }
  {
    SCOPED_TRACE("ReportManagement::InstanceReportFilters");
    using H = host::InstanceReportFilters;
    using L = ReportManagement::InstanceReportFilters;
    hostview::ExpectLayout<L, H>(
        {HOSTVIEW_MEMBER(Statuses), HOSTVIEW_MEMBER(LastConnectionTime), HOSTVIEW_MEMBER(LastBackupTime),
         HOSTVIEW_MEMBER(OperatingSystems), HOSTVIEW_MEMBER(IPAddressRange), HOSTVIEW_MEMBER(Machines),
         HOSTVIEW_MEMBER(BackupStatuses), HOSTVIEW_MEMBER(Reserved1), HOSTVIEW_MEMBER(Reserved2)});
  }
  {
    SCOPED_TRACE("ReportManagement::BackupPlanReportFilters");
    using H = host::BackupPlanReportFilters;
    using L = ReportManagement::BackupPlanReportFilters;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(OwnerPolicies), HOSTVIEW_MEMBER(BackupPlans), HOSTVIEW_MEMBER(Origin),
                                  HOSTVIEW_MEMBER(States), HOSTVIEW_MEMBER(Statuses), HOSTVIEW_MEMBER(ScheduleTypes),
                                  HOSTVIEW_MEMBER(Reserved1), HOSTVIEW_MEMBER(Reserved2),
                                  HOSTVIEW_MEMBER(LastBackupTime), HOSTVIEW_MEMBER(Owners), HOSTVIEW_MEMBER(Machines)});
  }
  {
    SCOPED_TRACE("LogViewManagement::LogRow");
    using H = host::LogRow;
    using L = LogViewManagement::LogRow;
    hostview::ExpectLayout<L, H>(
        {HOSTVIEW_MEMBER(TaskID),       HOSTVIEW_MEMBER(TaskName),       HOSTVIEW_MEMBER(TaskOwner),
         HOSTVIEW_MEMBER(JobID),        HOSTVIEW_MEMBER(PolicyID),       HOSTVIEW_MEMBER(PolicyName),
         HOSTVIEW_MEMBER(InstanceID),   HOSTVIEW_MEMBER(InstanceType),   HOSTVIEW_MEMBER(InstanceName),
         HOSTVIEW_MEMBER(MachineID),    HOSTVIEW_MEMBER(MachineName),    HOSTVIEW_MEMBER(Code),
         HOSTVIEW_MEMBER(Severity),     HOSTVIEW_MEMBER(Category),       HOSTVIEW_MEMBER(Message),
         HOSTVIEW_MEMBER(Time),         HOSTVIEW_MEMBER(PureDebugTrace), HOSTVIEW_MEMBER(ActivityType),
         HOSTVIEW_MEMBER(ActivityName), HOSTVIEW_MEMBER(OriginalError)});
  }
  {
    SCOPED_TRACE("PolicyManagement::Policy");
    using H = host::Policy;
    using L = PolicyManagement::Policy;
    hostview::ExpectLayout<L, H>(
        {HOSTVIEW_MEMBER(ID), HOSTVIEW_MEMBER(Name), HOSTVIEW_MEMBER(Comments),
         HOSTVIEW_MEMBER(UseCurrentUserCredentials), HOSTVIEW_MEMBER(Account), HOSTVIEW_MEMBER(BackupScheme),
         HOSTVIEW_MEMBER(SourceContent), HOSTVIEW_MEMBER(Destination), HOSTVIEW_MEMBER(ArchiveValidation),
         HOSTVIEW_MEMBER(Statistics), HOSTVIEW_MEMBER(IsCentralized), HOSTVIEW_MEMBER(BackupOptions),
         HOSTVIEW_MEMBER(Owner), HOSTVIEW_MEMBER(ConversionToVM), HOSTVIEW_MEMBER(LegacyMode),
         HOSTVIEW_MEMBER(UserDefinedLabel)});
  }
  {
    SCOPED_TRACE("Gtob::Dto::ProtectionPlan");
    using H = host::ProtectionPlan;
    using L = Gtob::Dto::ProtectionPlan;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(ID), HOSTVIEW_MEMBER(Origin), HOSTVIEW_MEMBER(Name),
                                  HOSTVIEW_MEMBER(Comments), HOSTVIEW_MEMBER(Label), HOSTVIEW_MEMBER(Scheme),
                                  HOSTVIEW_MEMBER(Target), HOSTVIEW_MEMBER(Route), HOSTVIEW_MEMBER(Options),
                                  HOSTVIEW_MEMBER(Enabled), HOSTVIEW_MEMBER(OwnerID),
                                  HOSTVIEW_MEMBER(BootableMediaPlan)});
  }
}

std::string Obscured(const std::u16string& plain) { return Common::ToUtf8(test::OpenSslObscure(plain).c_str()); }
const std::string kObscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";

// What the library must leave of a host's logon: every member the host set, the unwritten ones too.
host::Logon HostLogon(uint32_t port) {
  host::Logon logon;
  logon.Computer = "esx-7";
  logon.User = u"root";
  logon.Password = u"pa\u00DF";
  logon.Reserved1 = "agent note";
  logon.Port = port;
  logon.Reserved2[7] = std::make_shared<int>(7);
  logon.Reserved3 = 0x1111222233334444ull;
  logon.Reserved4 = 0x5A;
  logon.Reserved5 = 0xDEADBEEF;
  logon.Reserved6 = 3;
  logon.Reserved7 = 4;
  return logon;
}

void ExpectHostLogonKept(const host::Logon& logon, const char* computer, uint32_t port) {
  EXPECT_EQ(logon.Computer, computer);
  EXPECT_EQ(logon.Port, port);
  EXPECT_EQ(logon.Reserved1, "agent note");
  ASSERT_EQ(logon.Reserved2.size(), 1u);
  EXPECT_EQ(*std::static_pointer_cast<int>(logon.Reserved2.at(7)), 7);
  EXPECT_EQ(logon.Reserved3, 0x1111222233334444ull);
  EXPECT_EQ(logon.Reserved4, 0x5A);
  EXPECT_EQ(logon.Reserved5, 0xDEADBEEFu);
  EXPECT_EQ(logon.Reserved6, 3u);
  EXPECT_EQ(logon.Reserved7, 4u);
}

std::string LogonWire(const std::string& computer, uint32_t port) {
  return "<Computer>" + computer + "</Computer><User>" + Obscured(u"root") + kObscuredTrait + "</User><Password>" +
         Obscured(u"pa\u00DF") + kObscuredTrait + "</Password><Port>" + std::to_string(port) + "</Port>";
}

TEST(HostViewRecords, AnAgentTakesAndFillsTheHostsLogonAndConfiguration) {
  using Control = Features::EsxAgent::Control;
  using Agent = xidltest::HostProxy<Control>;
  const host::Logon probe = HostLogon(4242);
  {
    Agent a;
    ASSERT_NE(a.api, nullptr);
    EXPECT_EQ(a.api->CheckConnection(AsLibrary<Connectivity::Logon>(probe)).GetCode(), 0u);
    EXPECT_EQ(a.channel->LastPacket(),
              Agent::Request("CheckConnection", "<logon>" + LogonWire("esx-7", 4242) + "</logon>"));
    ExpectHostLogonKept(probe, "esx-7", 4242);
  }
  host::Config config;
  config.IsEnabled = true;
  config.Logon = HostLogon(443);
  {
    Agent a;
    ASSERT_NE(a.api, nullptr);
    EXPECT_EQ(a.api->SetConfiguration(AsLibrary<Features::EsxAgent::Config>(config)).GetCode(), 0u);
    EXPECT_EQ(a.channel->LastPacket(),
              Agent::Request("SetConfiguration", "<config><IsEnabled>1</IsEnabled><Logon version=\"1\">" +
                                                     LogonWire("esx-7", 443) + Traits("Connectivity::Logon") +
                                                     "</Logon></config>"));
  }
  {
    // The reply's logon lands in the host's members; what never travels stays as the host set it.
    Agent a;
    ASSERT_NE(a.api, nullptr);
    a.channel->Script(test::ReplyWith(
        Agent::Reply("GetConfiguration", "<config><IsEnabled>0</IsEnabled><Logon><Computer>hv-2</Computer><User>" +
                                             Obscured(u"admin") + "</User><Port>8443</Port></Logon></config>")));
    EXPECT_EQ(a.api->GetConfiguration(AsLibrary<Features::EsxAgent::Config>(config)).GetCode(), 0u);
    EXPECT_FALSE(config.IsEnabled);
    EXPECT_EQ(config.Logon.User, u"admin");
    EXPECT_EQ(config.Logon.Password, u"pa\u00DF");
    ExpectHostLogonKept(config.Logon, "hv-2", 8443);
  }
}

const std::string kGuid = hostview::kHostGuidText;
const std::string kZero = hostview::kZeroGuidText;

template <typename T>
host::Nullable<T> Held(T value) {
  return {false, std::move(value)};
}

std::string Count(const std::string& name, const std::string& value) {
  return "<" + name + "><optional_type><is_null>0</is_null><value>" + value + "</value></optional_type></" + name + ">";
}
std::string NullCount(const std::string& name) {
  return "<" + name + "><optional_type><is_null>1</is_null></optional_type></" + name + ">";
}

// A host's location with every member set, the unwritten map and count among them.
host::Location HostLocation() {
  host::Location location;
  location.LocationUri = u"ftp://vault/";
  location.Info.Kind = 3;         // FTP_LOCATION
  location.Info.StorageKind = 2;  // NETWORK_SHARE_LOCATION
  location.Info.SupportsDeduplication = true;
  location.Info.Owner.Name = u"ops";
  location.Info.AttachedTo = hostview::kHostGuid;
  location.Info.ARAvailability = 1;
  location.Info.HostName = u"nas";
  location.Info.IsAvailable = true;
  location.Info.Reserved = {{u"tier", u"cold"}};
  location.Stats.ArchivesCount = Held<uint32_t>(3);
  location.Stats.OriginalDataSize = Held<uint64_t>(700);
  location.Stats.DataStoreSize = Held<uint64_t>(900);
  location.Stats.Reserved = Held<uint64_t>(77);
  location.Stats.DataSizeForIndexing = Held<uint64_t>(11);
  location.ID = hostview::kHostGuid;
  return location;
}

// The host's location as a vector item of a request, by hand: the module's version on the item, the user
// record's on the owner, the default settings.
std::string HostLocationWire() {
  const std::string info =
      "<Info><Kind><LocationKind>FTP_LOCATION</LocationKind></Kind><StorageKind><LocationKind>NETWORK_SHARE_LOCATION"
      "</LocationKind></StorageKind><SupportsDeduplication>1</SupportsDeduplication><SupportsEncryption>0"
      "</SupportsEncryption><Owner version=\"3\"><Name>ops</Name><UID></UID><HasAdminPrivileges><optional_type>"
      "<is_null>1</is_null></optional_type></HasAdminPrivileges><ProfileID>" +
      kZero + "</ProfileID>" + Traits("Core::User") + "</Owner><AttachedTo>" + kGuid +
      "</AttachedTo><ARAvailability><ActiveRestoreAvailability>"
      "ACTIVE_RESTORE_IS_AVAILABLE</ActiveRestoreAvailability></ARAvailability><HostName>nas</HostName><IsAvailable>1"
      "</IsAvailable>" +
      Traits("LocationManagement::LocationInfo") + "</Info>";
  const std::string settings =
      "<Settings><Name></Name><Description></Description><StorageUri></StorageUri><DatabaseUri></DatabaseUri>"
      "<StorageCredentials version=\"1\"><UserName></UserName><Password></Password>" +
      Traits("AccessManagement::Logon") +
      "</StorageCredentials><CompressionLevel>3</CompressionLevel>"
      "<EnableDeduplication>0</EnableDeduplication><Encryption>0</Encryption><IsCentralized>0</IsCentralized>" +
      Count("LocationVersion", "2") +
      "<RemovableSettings><Behavior>0</Behavior><AssignedDrives><vector></vector>"
      "</AssignedDrives><MediaPoolID></MediaPoolID><LibraryID></LibraryID>" +
      Traits("LocationManagement::RemovableLocationSettings") +
      "</RemovableSettings><IndexDatabaseUri>"
      "</IndexDatabaseUri><CatalogDatabaseUri></CatalogDatabaseUri><CatalogOptions>0</CatalogOptions>"
      "<CatalogAgentID></CatalogAgentID>" +
      Traits("LocationManagement::LocationSettings") + "</Settings>";
  // The counts in their written order: DataStoreSize last; the unwritten count nowhere.
  const std::string stats = "<Stats>" + Count("ArchivesCount", "3") + NullCount("SlicesCount") + NullCount("Capacity") +
                            NullCount("OccupiedSpace") + NullCount("ArchivesDataSize") + NullCount("FreeSpace") +
                            NullCount("DeduplicatedArchiveSize") + Count("OriginalDataSize", "700") +
                            NullCount("OnlineAccountStats") + NullCount("CompressedArchivesDataSize") +
                            NullCount("UncompressedDataStoreSize") + Count("DataSizeForIndexing", "11") +
                            Count("DataStoreSize", "900") + Traits("LocationManagement::LocationStats") + "</Stats>";
  return "<item version=\"12\"><LocationUri>ftp://vault/</LocationUri>" + info + settings + stats + "<ID>" + kGuid +
         "</ID>" + Traits("LocationManagement::Location") + "</item>";
}

// The element of a packet that begins with `open`, up to `close`.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  const size_t begin = text.find(open);
  const size_t end = text.find(close, begin);
  return begin == std::string::npos || end == std::string::npos ? std::string()
                                                                : text.substr(begin, end + close.size() - begin);
}

TEST(HostViewRecords, TheLocationManagerTakesAndFillsTheHostsLocations) {
  using LocationManagement::LocationManager;
  using Locations = xidltest::HostProxy<LocationManager>;
  {
    // A host's vector of locations goes out item by item and keeps what the reply does not replace.
    Locations l;
    ASSERT_NE(l.api, nullptr);
    std::vector<host::Location> locations{HostLocation()};
    EXPECT_EQ(l.api
                  ->GetLocations({u"p"}, LocationManagement::GetLocationsOptions{},
                                 AsLibrary<std::vector<LocationManagement::Location>>(locations))
                  .GetCode(),
              0u);
    EXPECT_EQ(Between(l.channel->LastPacket(), "<locations>", "</locations>"),
              "<locations><vector>" + HostLocationWire() + "</vector></locations>");
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].Info.Reserved, (std::map<std::u16string, std::u16string>{{u"tier", u"cold"}}));
    EXPECT_EQ(locations[0].Stats.Reserved.value, 77u);
  }
  {
    // A location the reply fills lands in the host's members; the unwritten ones stay as the host set them.
    Locations l;
    ASSERT_NE(l.api, nullptr);
    l.channel->Script(test::ReplyWith(
        Locations::Reply("FindLocation",
                         "<location><LocationUri>smb://x/</LocationUri><Info><HostName>srv</HostName><IsAvailable>0"
                         "</IsAvailable></Info><Stats>" +
                             Count("DataStoreSize", "5") + Count("DataSizeForIndexing", "6") + "</Stats><ID>" + kGuid +
                             "</ID></location>")));
    host::Location found = HostLocation();
    found.ID = {};
    EXPECT_EQ(l.api->FindLocation(u"u", {}, false, AsLibrary<LocationManagement::Location>(found)).GetCode(), 0u);
    EXPECT_EQ(found.LocationUri, u"smb://x/");
    EXPECT_EQ(found.Info.HostName, u"srv");
    EXPECT_FALSE(found.Info.IsAvailable);
    EXPECT_EQ(found.Info.ARAvailability, 1u);
    EXPECT_EQ(found.Info.Reserved, (std::map<std::u16string, std::u16string>{{u"tier", u"cold"}}));
    EXPECT_FALSE(found.Stats.DataStoreSize.is_null);
    EXPECT_EQ(found.Stats.DataStoreSize.value, 5u);
    EXPECT_EQ(found.Stats.DataSizeForIndexing.value, 6u);
    EXPECT_EQ(found.Stats.Reserved.value, 77u);
    EXPECT_TRUE(found.Stats.OnlineAccountStats.is_null);
    EXPECT_TRUE(hostview::SameBytes(found.ID, hostview::kHostGuid));
  }
  {
    Locations l;
    ASSERT_NE(l.api, nullptr);
    l.channel->Script(test::ReplyWith(Locations::Reply(
        "GetLocationStats", "<stats>" + Count("OriginalDataSize", "8") + Count("DataSizeForIndexing", "10") +
                                Count("DataStoreSize", "9") + "</stats>")));
    host::LocationStats stats;
    stats.Reserved = Held<uint64_t>(12);
    EXPECT_EQ(l.api->GetLocationStats(u"u", {}, AsLibrary<LocationManagement::LocationStats>(stats)).GetCode(), 0u);
    EXPECT_EQ(stats.OriginalDataSize.value, 8u);
    EXPECT_EQ(stats.DataStoreSize.value, 9u);
    EXPECT_FALSE(stats.DataStoreSize.is_null);
    EXPECT_FALSE(stats.DataSizeForIndexing.is_null);
    EXPECT_EQ(stats.DataSizeForIndexing.value, 10u);
    EXPECT_EQ(stats.Reserved.value, 12u);
    EXPECT_TRUE(stats.Capacity.is_null);
  }
}

TEST(HostViewRecords, TheHostsMediaInformationGoesOutWithItsTapeSet) {
  using RemovableStorageManagement::RemovableStorageManager;
  using Storage = xidltest::HostProxy<RemovableStorageManager>;
  Storage s;
  ASSERT_NE(s.api, nullptr);
  host::AdditionalMediaInfo info;
  info.Reserved1 = Held<uint64_t>(1);
  info.Reserved2 = Held(std::vector<uint32_t>{2, 3});
  info.Reserved3 = Held<uint32_t>(4);
  info.Reserved5 = Held<uint32_t>(5);
  info.TapeSet = Held<std::u16string>(u"set-7");
  EXPECT_EQ(s.api->UpdateAdditionalMediaInfo({u"t1"}, AsLibrary<RemovableStorageManagement::AdditionalMediaInfo>(info))
                .GetCode(),
            0u);
  EXPECT_EQ(s.channel->LastPacket(),
            Storage::Request("UpdateAdditionalMediaInfo",
                             "<mediaID><vector><item>t1</item></vector></mediaID><additionalInfo><TapeSet>"
                             "<optional_type><is_null>0</is_null><value>set-7</value></optional_type></TapeSet>"
                             "</additionalInfo>"));
  EXPECT_EQ(info.Reserved2.value, (std::vector<uint32_t>{2, 3}));
}

// The condition's members as the host sets them, and where its elements travel.
const std::string kIntervalWire =
    "<Condition><polyType>8</polyType><impl><StartTime><Second>5</Second><Minute>30</Minute><Hour>22</Hour>" +
    Traits("ScheduleManagement::TimeOfDay") +
    "</StartTime><IntervalInSeconds>3600</IntervalInSeconds>"
    "<UtcBasedSettings>1</UtcBasedSettings><DaysDisabled>65</DaysDisabled><IsInvertedInterval>1"
    "</IsInvertedInterval></impl></Condition>";

// The object is the library's own (its table is the condition family's concern); the host sets and reads its
// members through its declaration.
TEST(HostViewRecords, ATasksTimeIntervalConditionTravelsFromTheHostsMembers) {
  using TaskManagement::TaskManager;
  using Tasks = xidltest::HostProxy<TaskManager>;
  {
    auto condition = std::make_shared<ScheduleManagement::TimeIntervalCondition>();
    auto& mine = AsHost<host::TimeIntervalCondition>(*condition);
    mine.UtcBasedSettings = true;
    mine.IntervalInSeconds = 3600;
    mine.StartTime = {5, 30, 22};
    mine.DaysDisabled = 65;
    mine.IsInvertedInterval = true;
    TaskManagement::Task task;
    task.Schedule.Conditions = {condition};
    auto& schedule = AsHost<host::Schedule>(task.Schedule);
    schedule.MaxDelayPeriod = 10;
    schedule.WaitActionType = 5;
    schedule.RetryPeriod = 20;
    schedule.MaxRetries = 3;
    schedule.PreventFromSleeping = false;
    schedule.Type = 7;
    schedule.Reserved2 = 0xFFFF;
    schedule.Reserved5 = 9;
    Tasks t;
    ASSERT_NE(t.api, nullptr);
    EXPECT_EQ(t.api->Deploy(task).GetCode(), 0u);
    EXPECT_EQ(Between(t.channel->LastPacket(), "<Schedule", "</Schedule>"),
              "<Schedule version=\"7\"><Alarms><list></list></Alarms><Conditions><list><item>" + kIntervalWire +
                  "</item></list></Conditions><MaxDelayPeriod>10</MaxDelayPeriod><RetryPeriod>20</RetryPeriod>"
                  "<MaxRetries>3</MaxRetries><WaitActionType>5</WaitActionType><Unique>0</Unique>"
                  "<PreventFromSleeping>0</PreventFromSleeping><Type>7</Type>" +
                  Traits("ScheduleManagement::Schedule") + "</Schedule>");
    EXPECT_EQ(schedule.Reserved2, 0xFFFFu);
  }
  {
    Tasks t;
    ASSERT_NE(t.api, nullptr);
    t.channel->Script(test::ReplyWith(Tasks::Reply(
        "GetList", "<result><list><item><TaskObject><Schedule><Conditions><list><item>" + kIntervalWire +
                       "</item></list></Conditions><RetryPeriod>40</RetryPeriod><WaitActionType>6</WaitActionType>"
                       "</Schedule></TaskObject></item></list></result>")));
    std::list<TaskManagement::DeployedTask> tasks;
    ASSERT_EQ(t.api->GetList({}, false, tasks).GetCode(), 0u);
    ASSERT_EQ(tasks.size(), 1u);
    const auto& schedule = AsHost<host::Schedule>(tasks.front().TaskObject.Schedule);
    EXPECT_EQ(schedule.MaxDelayPeriod, -1);
    EXPECT_EQ(schedule.RetryPeriod, 40);
    EXPECT_EQ(schedule.WaitActionType, 6u);
    EXPECT_TRUE(schedule.PreventFromSleeping);
    ASSERT_EQ(schedule.Conditions.size(), 1u);
    const auto* read = tasks.front().TaskObject.Schedule.Conditions.front().get();
    ASSERT_NE(dynamic_cast<const ScheduleManagement::TimeIntervalCondition*>(read), nullptr);
    const auto& theirs = AsHost<host::TimeIntervalCondition>(*read);
    EXPECT_TRUE(theirs.UtcBasedSettings);
    EXPECT_EQ(theirs.IntervalInSeconds, 3600u);
    EXPECT_EQ(theirs.StartTime.Second, 5);
    EXPECT_EQ(theirs.StartTime.Minute, 30);
    EXPECT_EQ(theirs.StartTime.Hour, 22);
    EXPECT_EQ(theirs.DaysDisabled, 65);
    EXPECT_TRUE(theirs.IsInvertedInterval);
  }
}

TEST(HostViewRecords, TheTaskManagerTakesAndFillsTheHostsCapabilities) {
  using TaskManagement::TaskManager;
  using Tasks = xidltest::HostProxy<TaskManager>;
  Tasks t;
  ASSERT_NE(t.api, nullptr);
  t.channel->Script(
      test::ReplyWith(Tasks::Reply("GetCapabilities",
                                   "<caps><ConditionTypes><vector><item>8</item></vector></ConditionTypes><Quantum>15"
                                   "</Quantum></caps>")));
  host::Capabilities caps;
  caps.AlarmTypes = {1, 16384};
  caps.Quantum = 60;
  caps.Reserved1 = 1;
  caps.Reserved3 = 3;
  EXPECT_EQ(t.api->GetCapabilities(AsLibrary<ScheduleManagement::Capabilities>(caps)).GetCode(), 0u);
  EXPECT_EQ(t.channel->LastPacket(),
            Tasks::Request("GetCapabilities",
                           "<caps><AlarmTypes><vector><item>1</item><item>16384</item></vector>"
                           "</AlarmTypes><ConditionTypes><vector></vector></ConditionTypes>"
                           "<Quantum>60</Quantum></caps>"));
  EXPECT_EQ(caps.AlarmTypes, (std::vector<uint32_t>{1, 16384}));
  EXPECT_EQ(caps.ConditionTypes, (std::vector<uint32_t>{8}));
  EXPECT_EQ(caps.Quantum, 15u);
  EXPECT_EQ(caps.Reserved1, 1);
  EXPECT_EQ(caps.Reserved3, 3);
}

// A host's row goes out with JobID after Time and ActivityType as the host stored it; a row the reply fills
// reads back through the host's members.
TEST(HostViewRecords, TheLogViewTakesAndFillsTheHostsRows) {
  using LogViewManagement::LogViewManager;
  using Logs = xidltest::HostProxy<LogViewManager>;
  Logs v;
  ASSERT_NE(v.api, nullptr);
  v.channel->Script(test::ReplyWith(Logs::Reply(
      "GetLogs", "<totalRows>1</totalRows><rows><list><item><TaskName>read</TaskName><Time>5</Time><JobID>" + kGuid +
                     "</JobID><PureDebugTrace>1</PureDebugTrace><ActivityType>" + kGuid +
                     "</ActivityType><ActivityName>act</ActivityName></item></list></rows>")));
  std::list<host::LogRow> rows(1);
  rows.front().TaskID = hostview::kHostGuid;
  rows.front().JobID = hostview::kHostGuid;
  rows.front().Severity = 2;
  rows.front().Time = 99;
  rows.front().PureDebugTrace = true;
  rows.front().ActivityType = hostview::kHostGuid;
  rows.front().ActivityName = u"act";
  uint32_t total = 0;
  EXPECT_EQ(v.api->GetLogs({}, total, AsLibrary<std::list<LogViewManagement::LogRow>>(rows)).GetCode(), 0u);
  EXPECT_EQ(Between(v.channel->LastPacket(), "<rows>", "</rows>"),
            "<rows><list><item version=\"11\"><TaskID>" + kGuid +
                "</TaskID><TaskName></TaskName><TaskOwner>"
                "</TaskOwner><PolicyID>" +
                kZero + "</PolicyID><PolicyName></PolicyName><InstanceID>" + kZero +
                "</InstanceID><InstanceType>0</InstanceType><InstanceName></InstanceName><MachineID>" + kZero +
                "</MachineID><MachineName></MachineName><Code>0</Code><Severity>2</Severity><Category></Category>"
                "<Message></Message><Time>99</Time><JobID>" +
                kGuid +
                "</JobID><PureDebugTrace>1</PureDebugTrace>"
                "<ActivityType>" +
                kGuid + "</ActivityType><ActivityName>act</ActivityName>" + NullCount("OriginalError") +
                Traits("LogViewManagement::LogRow") + "</item></list></rows>");
  ASSERT_EQ(rows.size(), 1u);
  const host::LogRow& row = rows.front();
  EXPECT_EQ(row.TaskName, u"read");
  EXPECT_EQ(row.Time, 5);
  EXPECT_TRUE(hostview::SameBytes(row.JobID, hostview::kHostGuid));
  EXPECT_TRUE(row.PureDebugTrace);
  EXPECT_TRUE(hostview::SameBytes(row.ActivityType, hostview::kHostGuid));
  EXPECT_EQ(row.ActivityName, u"act");
  EXPECT_EQ(row.Severity, 1u);
  EXPECT_TRUE(row.OriginalError.is_null);
}

// A migration's Type stands first in the host's record though it travels fifth; a machine configuration's
// FlavorID stands after ProjectID though it travels last.
TEST(HostViewRecords, TheMigrationManagerTakesAndFillsTheHostsParameters) {
  using MigrationManagement::MigrationManager;
  using Migration = xidltest::HostProxy<MigrationManager>;
  {
    Migration m;
    ASSERT_NE(m.api, nullptr);
    host::MigrationParameters params;
    params.Type = 2;
    params.SourceURI = u"src";
    params.Flags = 1;
    EXPECT_EQ(m.api->Migrate(AsLibrary<MigrationManagement::MigrationParameters>(params)).GetCode(), 0u);
    const std::string emptyLogon = "<UserName></UserName><Password></Password>" + Traits("AccessManagement::Logon");
    EXPECT_EQ(m.channel->LastPacket(),
              Migration::Request("Migrate",
                                 "<params><SourceURI>src</SourceURI><SourceCredentials version=\"1\">" + emptyLogon +
                                     "</SourceCredentials><SourceVMType>23</SourceVMType><TargetVMInformation "
                                     "version=\"17\"><Type>23</Type><LocationURI></LocationURI><LocationCredentials "
                                     "version=\"1\">" +
                                     emptyLogon +
                                     "</LocationCredentials><Name></Name><Disks><vector>"
                                     "</vector></Disks><Memory>0</Memory>" +
                                     Traits("MigrationManagement::VMInformation") +
                                     "</TargetVMInformation><Type>2</Type><Map><list></list></Map><Flags>1</Flags>"
                                     "<AffectedServices><list></list></AffectedServices></params>"));
  }
  {
    Migration m;
    ASSERT_NE(m.api, nullptr);
    m.channel->Script(
        test::ReplyWith(Migration::Reply("CreateDummyVM", "<desiredVM>" + Count("FlavorID", "f2") + "</desiredVM>")));
    host::VMConfiguration vm;
    vm.ProjectID = Held<std::u16string>(u"proj");
    vm.FlavorID = Held<std::u16string>(u"flv");
    vm.ProcessorsMax = Held<uint32_t>(8);
    vm.CoreThreads = Held<uint32_t>(2);
    EXPECT_EQ(m.api->CreateDummyVM(AsLibrary<MigrationManagement::VMConfiguration>(vm)).GetCode(), 0u);
    EXPECT_EQ(Between(m.channel->LastPacket(), "<ProjectID>", "</FlavorID>"),
              Count("ProjectID", "proj") + Count("ProcessorsMax", "8") + Count("CoreThreads", "2") +
                  Count("FlavorID", "flv"));
    EXPECT_EQ(vm.FlavorID.value, u"f2");
    EXPECT_EQ(vm.ProjectID.value, u"proj");
    EXPECT_EQ(vm.ProcessorsMax.value, 8u);
  }
}

// An archive record's map of string pairs stands between Type and EncryptionMethod and never travels.
TEST(HostViewRecords, TheMetadataAccessorTakesAndFillsTheHostsArchives) {
  using StorageServer::LocationMetaAccessor;
  using Accessor = xidltest::HostProxy<LocationMetaAccessor>;
  Accessor a;
  ASSERT_NE(a.api, nullptr);
  a.channel->Script(test::ReplyWith(Accessor::Reply(
      "GetArchivesByIDs", "<archives><vector><item><Name>n1</Name><EncryptionMethod>4</EncryptionMethod><LocationID>" +
                              kGuid + "</LocationID></item></vector></archives>")));
  std::vector<host::ArchiveRecord> archives(1);
  archives[0].Name = u"n";
  archives[0].Type = 2;
  archives[0].Attributes = {{u"k", u"v"}};
  archives[0].EncryptionMethod = 3;
  archives[0].LocationID = hostview::kHostGuid;
  EXPECT_EQ(a.api->GetArchivesByIDs({}, {}, AsLibrary<std::vector<StorageServer::ArchiveRecord>>(archives)).GetCode(),
            0u);
  EXPECT_EQ(Between(a.channel->LastPacket(), "<archives>", "</archives>"),
            "<archives><vector><item version=\"5\"><Guid>" + kZero +
                "</Guid><CreationTime>0</CreationTime><Name>n</Name><OwnerSid></OwnerSid><MachineID></MachineID>"
                "<MachineName></MachineName><InstanceID></InstanceID><Type>2</Type><EncryptionMethod>3"
                "</EncryptionMethod><Description></Description><StreamNumbers></StreamNumbers><IsDeleted>0</IsDeleted>"
                "<ClusterID></ClusterID><ClusterName></ClusterName><LocationID>" +
                kGuid + "</LocationID>" + Traits("StorageServer::ArchiveRecord") + "</item></vector></archives>");
  ASSERT_EQ(archives.size(), 1u);
  EXPECT_EQ(archives[0].Name, u"n1");
  EXPECT_EQ(archives[0].EncryptionMethod, 4u);
  EXPECT_TRUE(archives[0].Attributes.empty());
  EXPECT_TRUE(hostview::SameBytes(archives[0].LocationID, hostview::kHostGuid));
}

}  // namespace
