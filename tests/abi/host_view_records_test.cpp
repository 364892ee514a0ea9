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

#include "core/common/text.h"
#include "support/openssl_obscurer.h"
#include "xidl/family_checks.h"
#include "xidl/features_agents_common.h"
#include "xidl/location_common.h"
#include "xidl/machine_common.h"
#include "xidl/migration_common.h"
#include "xidl/removable_storage_common.h"
#include "xidl/report_common.h"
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

// 16 bytes without alignment, stored as the byte-order template stores them: the first three fields
// little-endian, then the eight bytes.
struct Guid {
  uint8_t bytes[16] = {};
};

Guid MakeGuid(uint32_t data1, uint16_t data2, uint16_t data3, const uint8_t (&data4)[8]) {
  Guid g;
  for (int i = 0; i < 4; ++i) g.bytes[i] = static_cast<uint8_t>(data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) g.bytes[4 + i] = static_cast<uint8_t>(data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) g.bytes[6 + i] = static_cast<uint8_t>(data3 >> (8 * i));
  std::memcpy(g.bytes + 8, data4, 8);
  return g;
}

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
  uint32_t Number = 0;
  Text DeviceID;
};

struct StartupAlarm : Alarm {
  uint32_t GetType() const override { return 8; }
  uint32_t Number = 0;
};

struct DeviceChangedAlarm : Alarm {
  uint32_t GetType() const override { return 16384; }
  uint32_t Number1 = 0;
  uint32_t Number2 = 1;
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
  uint8_t Extra1 = 0;
  uint64_t Extra2 = 0;
  uint32_t Extra3 = 0;
  uint8_t Extra4 = 0;
  uint32_t Extra5 = 0;
};

struct Capabilities {
  std::vector<uint32_t> AlarmTypes;
  std::vector<uint32_t> ConditionTypes;
  uint32_t Quantum = 0;
  uint8_t Extra1 = 0;
  uint8_t Extra2 = 0;
  uint8_t Extra3 = 0;
};

// The agents' logon: the four written members, an 8-bit string after the password, and after the port a map
// from 8-byte keys to shared pointers, a 64-bit word, a byte, a 32-bit word and two more 64-bit words.
struct Logon {
  std::string Computer;
  Text User;
  Text Password;
  std::string Note;
  uint32_t Port = 0;
  std::map<uint64_t, std::shared_ptr<void>> Objects;
  uint64_t Word1 = 0;
  uint8_t Byte = 0;
  uint32_t Word2 = 0;
  uint64_t Word3 = 0;
  uint64_t Word4 = 0;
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
  std::map<Text, Text> Extras;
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
  Nullable<uint64_t> ExtraCount;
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
  Nullable<uint64_t> Extra1;
  Nullable<std::vector<uint32_t>> Extra2;
  Nullable<uint32_t> Extra3;
  Nullable<uint32_t> Extra4;
  Nullable<uint32_t> Extra5;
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
  std::map<Text, Text> Pairs;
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
  Nullable<uint64_t> Extra1;
  Nullable<uint64_t> Extra2;
};

struct BackupPlanReportFilters {
  Nullable<std::set<Common::Guid>> OwnerPolicies;
  Nullable<std::set<Common::Guid>> BackupPlans;
  Nullable<std::set<uint32_t>> Origin;
  Nullable<std::set<uint32_t>> States;
  Nullable<std::set<uint32_t>> Statuses;
  Nullable<std::set<uint32_t>> ScheduleTypes;
  Nullable<std::set<uint32_t>> Extra1;
  Nullable<std::set<std::string>> Extra2;
  ReportManagement::TimePeriodFilter LastBackupTime;
  Nullable<std::set<Text>> Owners;
  Nullable<ReportManagement::MachineFilter> Machines;
};

}  // namespace host

namespace {

using xidltest::Traits;

// A member's place in its object.
template <typename Object, typename Member>
size_t OffsetIn(const Object& object, const Member& member) {
  return static_cast<size_t>(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&object));
}

// One side's object seen through the other side's declaration: the same bytes, as they cross between the
// host and the library.
template <typename Seen, typename Object>
Seen& As(Object& object) {
  return *reinterpret_cast<Seen*>(&object);
}

struct MemberPlace {
  const char* name;
  size_t host, library;
};

struct RecordLayout {
  const char* record;
  size_t hostSize, librarySize, hostAlign, libraryAlign;
  std::vector<MemberPlace> members;
};

template <typename Host, typename Library>
RecordLayout Layout(const char* record, std::vector<MemberPlace> members) {
  return {record, sizeof(Host), sizeof(Library), alignof(Host), alignof(Library), std::move(members)};
}

// The same member in both, or the host's name for a member the library names otherwise.
#define PLACE(member) MemberPlace{#member, OffsetIn(h, h.member), OffsetIn(l, l.member)}
#define PLACE_AS(hostMember, libraryMember) \
  MemberPlace{#hostMember, OffsetIn(h, h.hostMember), OffsetIn(l, l.libraryMember)}

std::vector<RecordLayout> Layouts() {
  std::vector<RecordLayout> out;
  {
    const host::TimeIntervalCondition h;
    const ScheduleManagement::TimeIntervalCondition l;
    out.push_back(Layout<host::TimeIntervalCondition, ScheduleManagement::TimeIntervalCondition>(
        "ScheduleManagement::TimeIntervalCondition",
        {PLACE(UtcBasedSettings), PLACE(IntervalInSeconds), PLACE(StartTime), PLACE(StartTime.Second),
         PLACE(StartTime.Hour), PLACE(DaysDisabled), PLACE(IsInvertedInterval)}));
  }
  {
    const host::Schedule h;
    const ScheduleManagement::Schedule l;
    out.push_back(Layout<host::Schedule, ScheduleManagement::Schedule>(
        "ScheduleManagement::Schedule",
        {PLACE(Alarms), PLACE(Conditions), PLACE(MaxDelayPeriod), PLACE(WaitActionType), PLACE(RetryPeriod),
         PLACE(MaxRetries), PLACE(Unique), PLACE(PreventFromSleeping), PLACE(Type), PLACE_AS(Extra1, Reserved1),
         PLACE_AS(Extra2, Reserved2), PLACE_AS(Extra3, Reserved3), PLACE_AS(Extra4, Reserved4),
         PLACE_AS(Extra5, Reserved5)}));
  }
  {
    const host::Capabilities h;
    const ScheduleManagement::Capabilities l;
    out.push_back(Layout<host::Capabilities, ScheduleManagement::Capabilities>(
        "ScheduleManagement::Capabilities",
        {PLACE(AlarmTypes), PLACE(ConditionTypes), PLACE(Quantum), PLACE_AS(Extra1, Reserved1),
         PLACE_AS(Extra2, Reserved2), PLACE_AS(Extra3, Reserved3)}));
  }
  {
    const host::Logon h;
    const Connectivity::Logon l;
    out.push_back(Layout<host::Logon, Connectivity::Logon>(
        "Connectivity::Logon",
        {PLACE(Computer), PLACE(User), PLACE(Password), PLACE_AS(Note, Reserved1), PLACE(Port),
         PLACE_AS(Objects, Reserved2), PLACE_AS(Word1, Reserved3), PLACE_AS(Byte, Reserved4),
         PLACE_AS(Word2, Reserved5), PLACE_AS(Word3, Reserved6), PLACE_AS(Word4, Reserved7)}));
  }
  // The six agents' configurations are one record in six namespaces.
  const auto config = [&out](const char* name, const auto& l) {
    const host::Config h;
    out.push_back(Layout<host::Config, std::decay_t<decltype(l)>>(
        name, {PLACE(IsEnabled), PLACE(Logon), PLACE(Logon.Port), PLACE_AS(Logon.Word4, Logon.Reserved7)}));
  };
  config("Features::EsxAgent::Config", Features::EsxAgent::Config{});
  config("Features::HciAgent::Config", Features::HciAgent::Config{});
  config("Features::ScaleAgent::Config", Features::ScaleAgent::Config{});
  config("Features::OVirtAgent::Config", Features::OVirtAgent::Config{});
  config("Features::VeilAgent::Config", Features::VeilAgent::Config{});
  config("Features::NutanixAgent::Config", Features::NutanixAgent::Config{});
  {
    const host::LocationInfo h;
    const LocationManagement::LocationInfo l;
    out.push_back(Layout<host::LocationInfo, LocationManagement::LocationInfo>(
        "LocationManagement::LocationInfo",
        {PLACE(Kind), PLACE(StorageKind), PLACE(SupportsDeduplication), PLACE(SupportsEncryption), PLACE(Owner),
         PLACE(AttachedTo), PLACE(ARAvailability), PLACE(HostName), PLACE(IsAvailable), PLACE_AS(Extras, Reserved)}));
  }
  {
    const host::LocationStats h;
    const LocationManagement::LocationStats l;
    out.push_back(Layout<host::LocationStats, LocationManagement::LocationStats>(
        "LocationManagement::LocationStats",
        {PLACE(ArchivesCount), PLACE(SlicesCount), PLACE(Capacity), PLACE(OccupiedSpace), PLACE(ArchivesDataSize),
         PLACE(FreeSpace), PLACE(DeduplicatedArchiveSize), PLACE(OriginalDataSize), PLACE(DataStoreSize),
         PLACE_AS(ExtraCount, Reserved), PLACE(OnlineAccountStats), PLACE(CompressedArchivesDataSize),
         PLACE(UncompressedDataStoreSize), PLACE(DataSizeForIndexing)}));
  }
  {
    const host::Location h;
    const LocationManagement::Location l;
    out.push_back(Layout<host::Location, LocationManagement::Location>(
        "LocationManagement::Location",
        {PLACE(LocationUri), PLACE(Info), PLACE(Settings), PLACE(Stats), PLACE(ID)}));
  }
  {
    const host::AdditionalMediaInfo h;
    const RemovableStorageManagement::AdditionalMediaInfo l;
    out.push_back(Layout<host::AdditionalMediaInfo, RemovableStorageManagement::AdditionalMediaInfo>(
        "RemovableStorageManagement::AdditionalMediaInfo",
        {PLACE_AS(Extra1, Reserved1), PLACE_AS(Extra2, Reserved2), PLACE_AS(Extra3, Reserved3),
         PLACE_AS(Extra4, Reserved4), PLACE_AS(Extra5, Reserved5), PLACE(TapeSet)}));
  }
  {
    const host::DevicePresentCondition h;
    const ScheduleManagement::DevicePresentCondition l;
    out.push_back(Layout<host::DevicePresentCondition, ScheduleManagement::DevicePresentCondition>(
        "ScheduleManagement::DevicePresentCondition", {PLACE_AS(Number, Reserved), PLACE(DeviceID)}));
  }
  {
    const host::StartupAlarm h;
    const ScheduleManagement::StartupAlarm l;
    out.push_back(Layout<host::StartupAlarm, ScheduleManagement::StartupAlarm>(
        "ScheduleManagement::StartupAlarm", {PLACE(OnceADayFlag), PLACE_AS(Number, Reserved)}));
  }
  {
    const host::DeviceChangedAlarm h;
    const ScheduleManagement::DeviceChangedAlarm l;
    out.push_back(Layout<host::DeviceChangedAlarm, ScheduleManagement::DeviceChangedAlarm>(
        "ScheduleManagement::DeviceChangedAlarm",
        {PLACE(OnceADayFlag), PLACE_AS(Number1, Reserved1), PLACE_AS(Number2, Reserved2), PLACE(DeviceID)}));
  }
  {
    const host::OperatingSystem h;
    const MachineManagement::OperatingSystem l;
    out.push_back(Layout<host::OperatingSystem, MachineManagement::OperatingSystem>(
        "MachineManagement::OperatingSystem",
        {PLACE(Name), PLACE(OSType), PLACE(OSCaps), PLACE(VersionMajor), PLACE(VersionMinor), PLACE(ServicePack),
         PLACE(ArchitectureEdition), PLACE(SuiteMask), PLACE(ProductType), PLACE(SKU), PLACE(BuildNumber),
         PLACE(Error)}));
  }
  {
    const host::MigrationParameters h;
    const MigrationManagement::MigrationParameters l;
    out.push_back(Layout<host::MigrationParameters, MigrationManagement::MigrationParameters>(
        "MigrationManagement::MigrationParameters",
        {PLACE(Type), PLACE(SourceURI), PLACE(SourceCredentials), PLACE(SourceVMType), PLACE(TargetVMInformation),
         PLACE(Map), PLACE(Flags), PLACE(AffectedServices)}));
  }
  {
    const host::VMConfiguration h;
    const MigrationManagement::VMConfiguration l;
    out.push_back(Layout<host::VMConfiguration, MigrationManagement::VMConfiguration>(
        "MigrationManagement::VMConfiguration",
        {PLACE(Type), PLACE(Storage), PLACE(Name), PLACE(Memory), PLACE(Processors), PLACE(Disks), PLACE(TargetUri),
         PLACE(Host), PLACE(ExtraConfiguration), PLACE(Firmware), PLACE(ResourcePoolID), PLACE(Network),
         PLACE(InventoryPath), PLACE(ProcessorCores), PLACE(Version), PLACE(ProjectID), PLACE(FlavorID),
         PLACE(ProcessorsMax), PLACE(CoreThreads)}));
  }
  {
    const host::ArchiveRecord h;
    const StorageServer::ArchiveRecord l;
    out.push_back(Layout<host::ArchiveRecord, StorageServer::ArchiveRecord>(
        "StorageServer::ArchiveRecord",
        {PLACE(Guid), PLACE(CreationTime), PLACE(Name), PLACE(OwnerSid), PLACE(MachineID), PLACE(MachineName),
         PLACE(InstanceID), PLACE(Type), PLACE_AS(Pairs, Attributes), PLACE(EncryptionMethod), PLACE(Description),
         PLACE(StreamNumbers), PLACE(IsDeleted), PLACE(ClusterID), PLACE(ClusterName), PLACE(LocationID)}));
  }
  {
    const host::InstanceReportFilters h;
    const ReportManagement::InstanceReportFilters l;
    out.push_back(Layout<host::InstanceReportFilters, ReportManagement::InstanceReportFilters>(
        "ReportManagement::InstanceReportFilters",
        {PLACE(Statuses), PLACE(LastConnectionTime), PLACE(LastBackupTime), PLACE(OperatingSystems),
         PLACE(IPAddressRange), PLACE(Machines), PLACE(BackupStatuses), PLACE_AS(Extra1, Reserved1),
         PLACE_AS(Extra2, Reserved2)}));
  }
  {
    const host::BackupPlanReportFilters h;
    const ReportManagement::BackupPlanReportFilters l;
    out.push_back(Layout<host::BackupPlanReportFilters, ReportManagement::BackupPlanReportFilters>(
        "ReportManagement::BackupPlanReportFilters",
        {PLACE(OwnerPolicies), PLACE(BackupPlans), PLACE(Origin), PLACE(States), PLACE(Statuses),
         PLACE(ScheduleTypes), PLACE_AS(Extra1, Reserved1), PLACE_AS(Extra2, Reserved2), PLACE(LastBackupTime),
         PLACE(Owners), PLACE(Machines)}));
  }
  return out;
}

TEST(HostViewRecords, MembersSitWhereTheHostDeclaresThem) {
  for (const RecordLayout& r : Layouts()) {
    SCOPED_TRACE(r.record);
    EXPECT_EQ(r.hostSize, r.librarySize) << "size";
    EXPECT_EQ(r.hostAlign, r.libraryAlign) << "alignment";
    for (const MemberPlace& m : r.members) EXPECT_EQ(m.host, m.library) << m.name;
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
  logon.Note = "agent note";
  logon.Port = port;
  logon.Objects[7] = std::make_shared<int>(7);
  logon.Word1 = 0x1111222233334444ull;
  logon.Byte = 0x5A;
  logon.Word2 = 0xDEADBEEF;
  logon.Word3 = 3;
  logon.Word4 = 4;
  return logon;
}

void ExpectHostLogonKept(const host::Logon& logon, const char* computer, uint32_t port) {
  EXPECT_EQ(logon.Computer, computer);
  EXPECT_EQ(logon.Port, port);
  EXPECT_EQ(logon.Note, "agent note");
  ASSERT_EQ(logon.Objects.size(), 1u);
  EXPECT_EQ(*std::static_pointer_cast<int>(logon.Objects.at(7)), 7);
  EXPECT_EQ(logon.Word1, 0x1111222233334444ull);
  EXPECT_EQ(logon.Byte, 0x5A);
  EXPECT_EQ(logon.Word2, 0xDEADBEEFu);
  EXPECT_EQ(logon.Word3, 3u);
  EXPECT_EQ(logon.Word4, 4u);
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
    EXPECT_EQ(a.api->CheckConnection(As<const Connectivity::Logon>(probe)).GetCode(), 0u);
    EXPECT_EQ(a.channel->LastPacket(), Agent::Request("CheckConnection", "<logon>" + LogonWire("esx-7", 4242) +
                                                                             "</logon>"));
    ExpectHostLogonKept(probe, "esx-7", 4242);
  }
  host::Config config;
  config.IsEnabled = true;
  config.Logon = HostLogon(443);
  {
    Agent a;
    ASSERT_NE(a.api, nullptr);
    EXPECT_EQ(a.api->SetConfiguration(As<const Features::EsxAgent::Config>(config)).GetCode(), 0u);
    EXPECT_EQ(a.channel->LastPacket(),
              Agent::Request("SetConfiguration", "<config><IsEnabled>1</IsEnabled><Logon version=\"1\">" +
                                                     LogonWire("esx-7", 443) + Traits("Connectivity::Logon") +
                                                     "</Logon></config>"));
  }
  {
    // The reply's logon lands in the host's members; what never travels stays as the host set it.
    Agent a;
    ASSERT_NE(a.api, nullptr);
    a.channel->Script(test::ReplyWith(Agent::Reply(
        "GetConfiguration", "<config><IsEnabled>0</IsEnabled><Logon><Computer>hv-2</Computer><User>" +
                                Obscured(u"admin") + "</User><Port>8443</Port></Logon></config>")));
    EXPECT_EQ(a.api->GetConfiguration(As<Features::EsxAgent::Config>(config)).GetCode(), 0u);
    EXPECT_FALSE(config.IsEnabled);
    EXPECT_EQ(config.Logon.User, u"admin");
    EXPECT_EQ(config.Logon.Password, u"pa\u00DF");
    ExpectHostLogonKept(config.Logon, "hv-2", 8443);
  }
}

const std::string kA = "01234567-89AB-CDEF-0123-456789ABCDEF";
const std::string kZero = "00000000-0000-0000-0000-000000000000";
host::Guid GuidA() { return host::MakeGuid(0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}); }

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
  location.Info.AttachedTo = GuidA();
  location.Info.ARAvailability = 1;
  location.Info.HostName = u"nas";
  location.Info.IsAvailable = true;
  location.Info.Extras = {{u"tier", u"cold"}};
  location.Stats.ArchivesCount = Held<uint32_t>(3);
  location.Stats.OriginalDataSize = Held<uint64_t>(700);
  location.Stats.DataStoreSize = Held<uint64_t>(900);
  location.Stats.ExtraCount = Held<uint64_t>(77);
  location.Stats.DataSizeForIndexing = Held<uint64_t>(11);
  location.ID = GuidA();
  return location;
}

// The host's location as a vector item of a request, by hand: the module's version on the item, the user
// record's on the owner, the default settings.
std::string HostLocationWire() {
  const std::string info =
      "<Info><Kind><LocationKind>FTP_LOCATION</LocationKind></Kind><StorageKind><LocationKind>NETWORK_SHARE_LOCATION"
      "</LocationKind></StorageKind><SupportsDeduplication>1</SupportsDeduplication><SupportsEncryption>0"
      "</SupportsEncryption><Owner version=\"3\"><Name>ops</Name><UID></UID><HasAdminPrivileges><optional_type>"
      "<is_null>1</is_null></optional_type></HasAdminPrivileges><ProfileID>" + kZero + "</ProfileID>" +
      Traits("Core::User") + "</Owner><AttachedTo>" + kA + "</AttachedTo><ARAvailability><ActiveRestoreAvailability>"
      "ACTIVE_RESTORE_IS_AVAILABLE</ActiveRestoreAvailability></ARAvailability><HostName>nas</HostName><IsAvailable>1"
      "</IsAvailable>" + Traits("LocationManagement::LocationInfo") + "</Info>";
  const std::string settings =
      "<Settings><Name></Name><Description></Description><StorageUri></StorageUri><DatabaseUri></DatabaseUri>"
      "<StorageCredentials version=\"1\"><UserName></UserName><Password></Password>" +
      Traits("AccessManagement::Logon") + "</StorageCredentials><CompressionLevel>3</CompressionLevel>"
      "<EnableDeduplication>0</EnableDeduplication><Encryption>0</Encryption><IsCentralized>0</IsCentralized>" +
      Count("LocationVersion", "2") + "<RemovableSettings><Behavior>0</Behavior><AssignedDrives><vector></vector>"
      "</AssignedDrives><MediaPoolID></MediaPoolID><LibraryID></LibraryID>" +
      Traits("LocationManagement::RemovableLocationSettings") + "</RemovableSettings><IndexDatabaseUri>"
      "</IndexDatabaseUri><CatalogDatabaseUri></CatalogDatabaseUri><CatalogOptions>0</CatalogOptions>"
      "<CatalogAgentID></CatalogAgentID>" + Traits("LocationManagement::LocationSettings") + "</Settings>";
  // The counts in their written order: DataStoreSize last; the unwritten count nowhere.
  const std::string stats = "<Stats>" + Count("ArchivesCount", "3") + NullCount("SlicesCount") +
                            NullCount("Capacity") + NullCount("OccupiedSpace") + NullCount("ArchivesDataSize") +
                            NullCount("FreeSpace") + NullCount("DeduplicatedArchiveSize") +
                            Count("OriginalDataSize", "700") + NullCount("OnlineAccountStats") +
                            NullCount("CompressedArchivesDataSize") + NullCount("UncompressedDataStoreSize") +
                            Count("DataSizeForIndexing", "11") + Count("DataStoreSize", "900") +
                            Traits("LocationManagement::LocationStats") + "</Stats>";
  return "<item version=\"12\"><LocationUri>ftp://vault/</LocationUri>" + info + settings + stats + "<ID>" + kA +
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
    EXPECT_EQ(l.api->GetLocations({u"p"}, LocationManagement::GetLocationsOptions{},
                                  As<std::vector<LocationManagement::Location>>(locations))
                  .GetCode(),
              0u);
    EXPECT_EQ(Between(l.channel->LastPacket(), "<locations>", "</locations>"),
              "<locations><vector>" + HostLocationWire() + "</vector></locations>");
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(locations[0].Info.Extras, (std::map<std::u16string, std::u16string>{{u"tier", u"cold"}}));
    EXPECT_EQ(locations[0].Stats.ExtraCount.value, 77u);
  }
  {
    // A location the reply fills lands in the host's members; the unwritten ones stay as the host set them.
    Locations l;
    ASSERT_NE(l.api, nullptr);
    l.channel->Script(test::ReplyWith(Locations::Reply(
        "FindLocation", "<location><LocationUri>smb://x/</LocationUri><Info><HostName>srv</HostName><IsAvailable>0"
                        "</IsAvailable></Info><Stats>" + Count("DataStoreSize", "5") + Count("DataSizeForIndexing", "6") +
                        "</Stats><ID>" + kA + "</ID></location>")));
    host::Location found = HostLocation();
    found.ID = {};
    EXPECT_EQ(l.api->FindLocation(u"u", {}, false, As<LocationManagement::Location>(found)).GetCode(),
              0u);
    EXPECT_EQ(found.LocationUri, u"smb://x/");
    EXPECT_EQ(found.Info.HostName, u"srv");
    EXPECT_FALSE(found.Info.IsAvailable);
    EXPECT_EQ(found.Info.ARAvailability, 1u);
    EXPECT_EQ(found.Info.Extras, (std::map<std::u16string, std::u16string>{{u"tier", u"cold"}}));
    EXPECT_FALSE(found.Stats.DataStoreSize.is_null);
    EXPECT_EQ(found.Stats.DataStoreSize.value, 5u);
    EXPECT_EQ(found.Stats.DataSizeForIndexing.value, 6u);
    EXPECT_EQ(found.Stats.ExtraCount.value, 77u);
    EXPECT_TRUE(found.Stats.OnlineAccountStats.is_null);
    EXPECT_EQ(std::memcmp(found.ID.bytes, GuidA().bytes, 16), 0);
  }
  {
    Locations l;
    ASSERT_NE(l.api, nullptr);
    l.channel->Script(test::ReplyWith(Locations::Reply(
        "GetLocationStats", "<stats>" + Count("OriginalDataSize", "8") + Count("DataStoreSize", "9") + "</stats>")));
    host::LocationStats stats;
    stats.ExtraCount = Held<uint64_t>(12);
    EXPECT_EQ(l.api->GetLocationStats(u"u", {}, As<LocationManagement::LocationStats>(stats)).GetCode(),
              0u);
    EXPECT_EQ(stats.OriginalDataSize.value, 8u);
    EXPECT_EQ(stats.DataStoreSize.value, 9u);
    EXPECT_FALSE(stats.DataStoreSize.is_null);
    EXPECT_EQ(stats.ExtraCount.value, 12u);
    EXPECT_TRUE(stats.Capacity.is_null);
  }
}

TEST(HostViewRecords, TheHostsMediaInformationGoesOutWithItsTapeSet) {
  using RemovableStorageManagement::RemovableStorageManager;
  using Storage = xidltest::HostProxy<RemovableStorageManager>;
  Storage s;
  ASSERT_NE(s.api, nullptr);
  host::AdditionalMediaInfo info;
  info.Extra1 = Held<uint64_t>(1);
  info.Extra2 = Held(std::vector<uint32_t>{2, 3});
  info.Extra3 = Held<uint32_t>(4);
  info.Extra5 = Held<uint32_t>(5);
  info.TapeSet = Held<std::u16string>(u"set-7");
  EXPECT_EQ(s.api->UpdateAdditionalMediaInfo(
                    {u"t1"}, As<const RemovableStorageManagement::AdditionalMediaInfo>(info))
                .GetCode(),
            0u);
  EXPECT_EQ(s.channel->LastPacket(),
            Storage::Request("UpdateAdditionalMediaInfo",
                             "<mediaID><vector><item>t1</item></vector></mediaID><additionalInfo><TapeSet>"
                             "<optional_type><is_null>0</is_null><value>set-7</value></optional_type></TapeSet>"
                             "</additionalInfo>"));
  EXPECT_EQ(info.Extra2.value, (std::vector<uint32_t>{2, 3}));
}

// The condition's members as the host sets them, and where its elements travel.
const std::string kIntervalWire =
    "<Condition><polyType>8</polyType><impl><StartTime><Second>5</Second><Minute>30</Minute><Hour>22</Hour>" +
    Traits("ScheduleManagement::TimeOfDay") + "</StartTime><IntervalInSeconds>3600</IntervalInSeconds>"
    "<UtcBasedSettings>1</UtcBasedSettings><DaysDisabled>65</DaysDisabled><IsInvertedInterval>1"
    "</IsInvertedInterval></impl></Condition>";


// The object is the library's own (its table is the condition family's concern); the host sets and reads its
// members through its declaration.
TEST(HostViewRecords, ATasksTimeIntervalConditionTravelsFromTheHostsMembers) {
  using TaskManagement::TaskManager;
  using Tasks = xidltest::HostProxy<TaskManager>;
  {
    auto condition = std::make_shared<ScheduleManagement::TimeIntervalCondition>();
    auto& mine = As<host::TimeIntervalCondition>(*condition);
    mine.UtcBasedSettings = true;
    mine.IntervalInSeconds = 3600;
    mine.StartTime = {5, 30, 22};
    mine.DaysDisabled = 65;
    mine.IsInvertedInterval = true;
    TaskManagement::Task task;
    task.Schedule.Conditions = {condition};
    auto& schedule = As<host::Schedule>(task.Schedule);
    schedule.MaxDelayPeriod = 10;
    schedule.WaitActionType = 5;
    schedule.RetryPeriod = 20;
    schedule.MaxRetries = 3;
    schedule.PreventFromSleeping = false;
    schedule.Type = 7;
    schedule.Extra2 = 0xFFFF;
    schedule.Extra5 = 9;
    Tasks t;
    ASSERT_NE(t.api, nullptr);
    EXPECT_EQ(t.api->Deploy(task).GetCode(), 0u);
    EXPECT_EQ(Between(t.channel->LastPacket(), "<Schedule", "</Schedule>"),
              "<Schedule version=\"7\"><Alarms><list></list></Alarms><Conditions><list><item>" + kIntervalWire +
                  "</item></list></Conditions><MaxDelayPeriod>10</MaxDelayPeriod><RetryPeriod>20</RetryPeriod>"
                  "<MaxRetries>3</MaxRetries><WaitActionType>5</WaitActionType><Unique>0</Unique>"
                  "<PreventFromSleeping>0</PreventFromSleeping><Type>7</Type>" +
                  Traits("ScheduleManagement::Schedule") + "</Schedule>");
    EXPECT_EQ(schedule.Extra2, 0xFFFFu);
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
    const auto& schedule = As<const host::Schedule>(tasks.front().TaskObject.Schedule);
    EXPECT_EQ(schedule.MaxDelayPeriod, -1);
    EXPECT_EQ(schedule.RetryPeriod, 40);
    EXPECT_EQ(schedule.WaitActionType, 6u);
    EXPECT_TRUE(schedule.PreventFromSleeping);
    ASSERT_EQ(schedule.Conditions.size(), 1u);
    const auto* read = tasks.front().TaskObject.Schedule.Conditions.front().get();
    ASSERT_NE(dynamic_cast<const ScheduleManagement::TimeIntervalCondition*>(read), nullptr);
    const auto& theirs = As<const host::TimeIntervalCondition>(*read);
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
  t.channel->Script(test::ReplyWith(Tasks::Reply(
      "GetCapabilities", "<caps><ConditionTypes><vector><item>8</item></vector></ConditionTypes><Quantum>15"
                         "</Quantum></caps>")));
  host::Capabilities caps;
  caps.AlarmTypes = {1, 16384};
  caps.Quantum = 60;
  caps.Extra1 = 1;
  caps.Extra3 = 3;
  EXPECT_EQ(t.api->GetCapabilities(As<ScheduleManagement::Capabilities>(caps)).GetCode(), 0u);
  EXPECT_EQ(t.channel->LastPacket(),
            Tasks::Request("GetCapabilities", "<caps><AlarmTypes><vector><item>1</item><item>16384</item></vector>"
                                              "</AlarmTypes><ConditionTypes><vector></vector></ConditionTypes>"
                                              "<Quantum>60</Quantum></caps>"));
  EXPECT_EQ(caps.AlarmTypes, (std::vector<uint32_t>{1, 16384}));
  EXPECT_EQ(caps.ConditionTypes, (std::vector<uint32_t>{8}));
  EXPECT_EQ(caps.Quantum, 15u);
  EXPECT_EQ(caps.Extra1, 1);
  EXPECT_EQ(caps.Extra3, 3);
}

}  // namespace
