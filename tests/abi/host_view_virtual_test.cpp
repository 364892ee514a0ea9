// The virtual class families as a host sees them. The host's classes (host_view_classes.h) are written from
// the declared class tables and built in a module of their own, so their objects carry the host's tables and
// the product's class names; the test looks at them through the same declarations in a namespace of its own.
// Host-built objects go through the library's proxies (their tag read through the host's table, their members
// written into the hand-written packet, none of them destroyed by the library), and library-made objects are
// used through the host's slots and members.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "abi/host_mirrors.h"
#include "xidl/diskex_common.h"
#include "xidl/family_host.h"
#include "xidl/protection_configuration_common.h"
#include "xidl/protection_configuration_types.h"
#include "xidl/schedule_common.h"
#include "xidl/task_manager_common.h"

namespace HostView {
#include "abi/host_view_classes.h"
}  // namespace HostView

namespace {

namespace HV = HostView;

// The host module: its objects and the count of its objects destroyed so far.
struct HostModule {
  void* (*make)(const char*) = nullptr;
  int (*destroyed)() = nullptr;
};
const HostModule& Host() {
  static const HostModule module = [] {
    HostModule m;
    void* handle = dlopen(VANTREL_HOST_VIEW_CLASSES, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr) << dlerror();
    if (handle) {
      m.make = reinterpret_cast<void* (*)(const char*)>(dlsym(handle, "HostViewMake"));
      m.destroyed = reinterpret_cast<int (*)()>(dlsym(handle, "HostViewDestroyed"));
    }
    return m;
  }();
  return module;
}
int Destroyed() { return Host().destroyed ? Host().destroyed() : -1; }

// A host object of `name`, owned as the host owns it: its shared pointer deletes it through the host's table.
template <typename Concrete, typename Base>
std::shared_ptr<Concrete> HostMade(const char* name) {
  void* made = Host().make ? Host().make(name) : nullptr;
  EXPECT_NE(made, nullptr) << name;
  return std::static_pointer_cast<Concrete>(std::shared_ptr<Base>(static_cast<Base*>(made)));
}

// The host's pointer as the library's declaration names it (the same pointer and the same owners).
template <typename Library, typename Mirror>
std::shared_ptr<Library> AsLibrary(const std::shared_ptr<Mirror>& host) {
  return *reinterpret_cast<const std::shared_ptr<Library>*>(&host);
}
// A library-made object seen through the host's declaration.
template <typename Mirror, typename Library>
const Mirror& AsHost(const std::shared_ptr<Library>& made) {
  return *reinterpret_cast<const Mirror*>(made.get());
}

template <typename Object, typename Member>
size_t OffsetIn(const Object& object, const Member& member) {
  return reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&object);
}

// One class of a layout table: sizes, alignments and each member's offset, the library's and the host's.
struct MemberRow {
  const char* name;
  size_t library, host;
};
struct ClassRow {
  const char* name;
  size_t librarySize, hostSize, libraryAlign, hostAlign;
  std::vector<MemberRow> members;
};
#define HOST_VIEW_MEMBER(m) MemberRow{#m, OffsetIn(lib, lib.m), OffsetIn(host, host.m)}

template <typename Library, typename Mirror, typename MirrorBase, typename Members>
ClassRow Row(const char* name, Members members) {
  Library lib;
  const auto held = HostMade<Mirror, MirrorBase>(name);
  return ClassRow{name, sizeof(Library), sizeof(Mirror), alignof(Library), alignof(Mirror),
                  held ? members(lib, *held) : std::vector<MemberRow>{}};
}

void ExpectLayouts(const std::vector<ClassRow>& rows) {
  for (const ClassRow& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.librarySize, row.hostSize) << "sizeof";
    EXPECT_EQ(row.libraryAlign, row.hostAlign) << "alignof";
    for (const MemberRow& member : row.members) EXPECT_EQ(member.library, member.host) << member.name;
  }
}

// ---- Schedules: calendars, alarms and conditions --------------------------------------------------------

using TaskManagerProxy = xidltest::HostProxy<TaskManagement::TaskManager>;

TEST(HostViewVirtual, ScheduleClassLayouts) {
  namespace S = ScheduleManagement;
  namespace H = HV::ScheduleManagement;
  ExpectLayouts({
      Row<S::DailyCalendar, H::DailyCalendar, H::Calendar>(
          "DailyCalendar", [](auto& lib, auto& host) { return std::vector{HOST_VIEW_MEMBER(DayInterval)}; }),
      Row<S::StartupAlarm, H::StartupAlarm, H::Alarm>(
          "StartupAlarm", [](auto& lib, auto& host) { return std::vector{HOST_VIEW_MEMBER(OnceADayFlag)}; }),
      Row<S::LogonAlarm, H::LogonAlarm, H::Alarm>("LogonAlarm",
                                                  [](auto& lib, auto& host) {
                                                    return std::vector{HOST_VIEW_MEMBER(OnceADayFlag),
                                                                       HOST_VIEW_MEMBER(Sid),
                                                                       HOST_VIEW_MEMBER(SessType)};
                                                  }),
      Row<S::DestinationAvailableCondition, H::DestinationAvailableCondition, H::Condition>(
          "DestinationAvailableCondition",
          [](auto& lib, auto& host) { return std::vector{HOST_VIEW_MEMBER(HostName), HOST_VIEW_MEMBER(Port)}; }),
      Row<S::BatteryLevelEnoughCondition, H::BatteryLevelEnoughCondition, H::Condition>(
          "BatteryLevelEnoughCondition",
          [](auto& lib, auto& host) { return std::vector{HOST_VIEW_MEMBER(DemandedPercent)}; }),
  });
}

// A task whose schedule holds the host's alarms and conditions, and a time alarm with the host's calendar,
// and whose script is the host's: each is asked its tag (or class id) through the host's table and written
// with its members; none is destroyed by the library, and every one is released once the host lets go of it.
TEST(HostViewVirtual, HostSchedulesAreWrittenAndKept) {
  const int before = Destroyed();
  {
    auto startup = HostMade<HV::ScheduleManagement::StartupAlarm, HV::ScheduleManagement::Alarm>("StartupAlarm");
    auto logon = HostMade<HV::ScheduleManagement::LogonAlarm, HV::ScheduleManagement::Alarm>("LogonAlarm");
    auto daily = HostMade<HV::ScheduleManagement::DailyCalendar, HV::ScheduleManagement::Calendar>("DailyCalendar");
    auto destination = HostMade<HV::ScheduleManagement::DestinationAvailableCondition,
                                HV::ScheduleManagement::Condition>("DestinationAvailableCondition");
    auto battery = HostMade<HV::ScheduleManagement::BatteryLevelEnoughCondition, HV::ScheduleManagement::Condition>(
        "BatteryLevelEnoughCondition");
    ASSERT_TRUE(startup && logon && daily && destination && battery);
    startup->OnceADayFlag = true;
    logon->Sid = u"S-1-5-21";
    logon->SessType = 2;
    daily->DayInterval = 3;
    destination->HostName = u"nas";
    destination->Port = 445;
    battery->DemandedPercent = 30;

    auto script = HostMade<HV::HostScripts::Nightly, HV::Core::Script>("Nightly");
    ASSERT_NE(script, nullptr);

    TaskManagement::Task task;
    task.Script = AsLibrary<Core::Script>(std::static_pointer_cast<HV::Core::Script>(script));
    auto time = std::make_shared<ScheduleManagement::TimeAlarm>();
    time->Calendar = AsLibrary<ScheduleManagement::Calendar>(daily);
    task.Schedule.Alarms = {AsLibrary<ScheduleManagement::Alarm>(startup),
                            AsLibrary<ScheduleManagement::Alarm>(logon), time};
    task.Schedule.Conditions = {AsLibrary<ScheduleManagement::Condition>(destination),
                                AsLibrary<ScheduleManagement::Condition>(battery)};
    for (const char* method : {"Deploy", "Modify"}) {
      SCOPED_TRACE(method);
      TaskManagerProxy p;
      ASSERT_NE(p.api, nullptr);
      const int serialized = script->serialized;
      const Common::Error result =
          std::string(method) == "Deploy" ? p.api->Deploy(task) : p.api->Modify(task);
      EXPECT_EQ(result.GetCode(), 0u);
      EXPECT_GT(script->serialized, serialized);
      const std::string packet = p.channel->LastPacket();
      for (const std::string& fragment : {
               std::string("<Script><shared_ptr><ClassID>7</ClassID><Object></Object></shared_ptr></Script>"),
               std::string("<Alarms><list><item><Alarm><polyType>8</polyType><OnceADayFlag>1</OnceADayFlag>"
                           "<impl></impl></Alarm></item><item><Alarm><polyType>2</polyType><OnceADayFlag>0"
                           "</OnceADayFlag><impl><Sid>S-1-5-21</Sid><SessType><SessionType>ST_ANY_USER</SessionType>"
                           "</SessType></impl></Alarm></item><item><Alarm><polyType>1</polyType>"),
               std::string("<Calendar><Calendar><polyType>1</polyType><impl><DayInterval>3</DayInterval></impl>"
                           "</Calendar></Calendar>"),
               std::string("<Conditions><list><item><Condition><polyType>4</polyType><impl><HostName>nas"
                           "</HostName><Port>445</Port></impl></Condition></item><item><Condition><polyType>16384"
                           "</polyType><impl><DemandedPercent>30</DemandedPercent></impl></Condition></item></list>"
                           "</Conditions>"),
           }) {
        EXPECT_NE(packet.find(fragment), std::string::npos) << fragment << "\nin " << packet;
      }
      EXPECT_EQ(Destroyed(), before);
    }
    EXPECT_EQ(Destroyed(), before);
  }
  EXPECT_EQ(Destroyed(), before + 6);
}

// The library's alarms, conditions and calendars answer the host's slot 0 with their tag, and their members
// lie where the host's declarations put them.
TEST(HostViewVirtual, LibrarySchedulesAnswerThroughTheHostSlots) {
  TaskManagerProxy p;
  ASSERT_NE(p.api, nullptr);
  const std::string schedule =
      "<Schedule><Alarms><list><item><Alarm><polyType>2</polyType><OnceADayFlag>1</OnceADayFlag><impl><Sid>S-1"
      "</Sid></impl></Alarm></item><item><Alarm><polyType>1</polyType><OnceADayFlag>0</OnceADayFlag><impl>"
      "<Calendar><Calendar><polyType>1</polyType><impl><DayInterval>9</DayInterval></impl></Calendar></Calendar>"
      "</impl></Alarm></item></list></Alarms><Conditions><list><item><Condition><polyType>4</polyType><impl>"
      "<HostName>nas</HostName><Port>8</Port></impl></Condition></item></list></Conditions></Schedule>";
  p.channel->Script(test::ReplyWith(
      TaskManagerProxy::Reply("GetList", "<result><list><item><TaskObject>" + schedule +
                                             "</TaskObject></item></list></result>")));
  std::list<TaskManagement::DeployedTask> tasks;
  ASSERT_EQ(p.api->GetList({}, false, tasks).GetCode(), 0u);
  ASSERT_EQ(tasks.size(), 1u);
  const ScheduleManagement::Schedule& read = tasks.front().TaskObject.Schedule;
  ASSERT_EQ(read.Alarms.size(), 2u);
  ASSERT_EQ(read.Conditions.size(), 1u);
  const auto& logon = AsHost<HV::ScheduleManagement::LogonAlarm>(read.Alarms.front());
  EXPECT_EQ(logon.GetPolyType(), 2u);
  EXPECT_TRUE(logon.OnceADayFlag);
  EXPECT_EQ(logon.Sid, u"S-1");
  const auto& time = AsHost<HV::ScheduleManagement::Alarm>(read.Alarms.back());
  EXPECT_EQ(time.GetPolyType(), 1u);
  const auto* library = dynamic_cast<const ScheduleManagement::TimeAlarm*>(read.Alarms.back().get());
  ASSERT_NE(library, nullptr);
  ASSERT_NE(library->Calendar, nullptr);
  const auto& daily = AsHost<HV::ScheduleManagement::DailyCalendar>(library->Calendar);
  EXPECT_EQ(daily.GetPolyType(), 1u);
  EXPECT_EQ(daily.DayInterval, 9u);
  const auto& destination = AsHost<HV::ScheduleManagement::DestinationAvailableCondition>(read.Conditions.front());
  EXPECT_EQ(destination.GetPolyType(), 4u);
  EXPECT_EQ(destination.HostName, u"nas");
  EXPECT_EQ(destination.Port, 8u);
}

// ---- Configuration kinds -------------------------------------------------------------------------------

using ConfigurationProxy = xidltest::HostProxy<ConfigurationManagement::ConfigurationManager>;

TEST(HostViewVirtual, ConfigurationClassLayouts) {
  namespace C = ConfigurationManagement;
  namespace H = HV::ConfigurationManagement;
  ExpectLayouts({Row<C::CatalogConfiguration, H::CatalogConfiguration, H::ConfigurationBase>(
      "CatalogConfiguration", [](auto& lib, auto& host) {
        return std::vector{HOST_VIEW_MEMBER(Enabled), HOST_VIEW_MEMBER(MaxSizePerArchive)};
      })});
}

// The host's configuration is asked its kind through the host's table (after the destructor pair and the
// cast) and written with its fields; the library keeps it alive only while it holds it.
TEST(HostViewVirtual, HostConfigurationsAreWrittenAndKept) {
  const int before = Destroyed();
  {
    auto catalog = HostMade<HV::ConfigurationManagement::CatalogConfiguration,
                            HV::ConfigurationManagement::ConfigurationBase>("CatalogConfiguration");
    ASSERT_NE(catalog, nullptr);
    catalog->Enabled = false;
    catalog->MaxSizePerArchive = 77;
    ConfigurationProxy p;
    ASSERT_NE(p.api, nullptr);
    const std::list<std::shared_ptr<ConfigurationManagement::ConfigurationBase>> configuration{
        AsLibrary<ConfigurationManagement::ConfigurationBase>(catalog)};
    EXPECT_EQ(p.api->SetConfiguration(configuration).GetCode(), 0u);
    EXPECT_EQ(p.channel->LastPacket(),
              ConfigurationProxy::Request("SetConfiguration",
                                          "<configuration><list><item><ConfigurationBase><polyType>15</polyType>"
                                          "<impl><Enabled>0</Enabled><MaxSizePerArchive>77</MaxSizePerArchive>"
                                          "</impl></ConfigurationBase></item></list></configuration>"));
    EXPECT_EQ(Destroyed(), before);
  }
  EXPECT_EQ(Destroyed(), before + 1);
}

// A configuration the library made answers the host's kind slot and the host's cast by name.
TEST(HostViewVirtual, LibraryConfigurationsAnswerThroughTheHostSlots) {
  ConfigurationProxy p;
  ASSERT_NE(p.api, nullptr);
  p.channel->Script(test::ReplyWith(ConfigurationProxy::Reply(
      "GetConfiguration", "<configuration><list><item><ConfigurationBase><polyType>15</polyType><impl><Enabled>0"
                          "</Enabled><MaxSizePerArchive>5</MaxSizePerArchive></impl></ConfigurationBase></item>"
                          "</list></configuration>")));
  std::list<std::shared_ptr<ConfigurationManagement::ConfigurationBase>> configuration;
  ASSERT_EQ(p.api->GetConfiguration({15}, false, configuration).GetCode(), 0u);
  ASSERT_EQ(configuration.size(), 1u);
  ASSERT_NE(configuration.front(), nullptr);
  const auto& catalog = AsHost<HV::ConfigurationManagement::CatalogConfiguration>(configuration.front());
  EXPECT_EQ(catalog.GetKind(), 15u);
  EXPECT_FALSE(catalog.Enabled);
  EXPECT_EQ(catalog.MaxSizePerArchive, 5u);
  auto& caster = const_cast<HV::ConfigurationManagement::CatalogConfiguration&>(catalog);
  EXPECT_EQ(caster.Cast("PN23ConfigurationManagement20CatalogConfigurationE"), configuration.front().get());
  EXPECT_EQ(caster.Cast("PN23ConfigurationManagement17ConfigurationBaseE"), nullptr);
}

// ---- Extended disk contexts and analyses ----------------------------------------------------------------

using DiskManagerProxy = xidltest::HostProxy<DiskManagementEx::DiskManagerEx>;

std::string Element(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}
std::string Code(const std::string& element, const std::string& code) {
  return Element(element, Element("OperationCode", code));
}
std::string Envelope(const std::string& base, const std::string& code, const std::string& impl) {
  return Element(base, Code("operationCode", code) + Element("impl", impl));
}

void SetGuid(HV::Common::GuidTemplate<HV::Common::LittleEndian>& guid, const hostview::HostGuid& value) {
  std::memcpy(guid.bytes, value.bytes, sizeof(guid.bytes));
}
bool IsGuid(const HV::Common::GuidTemplate<HV::Common::LittleEndian>& guid, const hostview::HostGuid& value) {
  return std::memcmp(guid.bytes, value.bytes, sizeof(guid.bytes)) == 0;
}
std::string Unset(const std::string& name) { return Element(name, "<optional><is_init>0</is_init></optional>"); }
std::string Set(const std::string& name, const std::string& value) {
  return Element(name, "<optional><is_init>1</is_init><value>" + value + "</value></optional>");
}

TEST(HostViewVirtual, DiskContextAndAnalysisLayouts) {
  namespace D = DiskManagementEx;
  namespace H = HV::DiskManagementEx;
  ExpectLayouts({
      Row<D::DeleteVolumeContext, H::DeleteVolumeContext, H::Context>(
          "DeleteVolumeContext",
          [](auto& lib, auto& host) { return std::vector{HOST_VIEW_MEMBER(Opcode), HOST_VIEW_MEMBER(VolumeID)}; }),
      Row<D::DeleteVolumeAnalysis, H::DeleteVolumeAnalysis, H::Analysis>(
          "DeleteVolumeAnalysis", [](auto& lib, auto& host) { return std::vector{HOST_VIEW_MEMBER(Opcode)}; }),
      Row<D::CreateVolumeContext, H::CreateVolumeContext, H::Context>(
          "CreateVolumeContext",
          [](auto& lib, auto& host) {
            return std::vector{
                HOST_VIEW_MEMBER(Opcode),         HOST_VIEW_MEMBER(Letter),          HOST_VIEW_MEMBER(Offset),
                HOST_VIEW_MEMBER(Size),           HOST_VIEW_MEMBER(FileSystemType),  HOST_VIEW_MEMBER(BlockSize),
                HOST_VIEW_MEMBER(Label),          HOST_VIEW_MEMBER(Boot),            HOST_VIEW_MEMBER(System),
                HOST_VIEW_MEMBER(LayoutType),     HOST_VIEW_MEMBER(HumanReadableName), HOST_VIEW_MEMBER(Primary),
                HOST_VIEW_MEMBER(Active),         HOST_VIEW_MEMBER(PartitionType),   HOST_VIEW_MEMBER(HiddenType),
                HOST_VIEW_MEMBER(TargetSpaceId),  HOST_VIEW_MEMBER(SourceSpaceId),   HOST_VIEW_MEMBER(ResultPartitionId),
                HOST_VIEW_MEMBER(Space),          HOST_VIEW_MEMBER(Retained),        HOST_VIEW_MEMBER(OperatingSystemID)};
          }),
      Row<D::CopyDiskContext, H::CopyDiskContext, H::Context>(
          "CopyDiskContext",
          [](auto& lib, auto& host) {
            return std::vector{HOST_VIEW_MEMBER(Opcode), HOST_VIEW_MEMBER(SourceDiskID),
                               HOST_VIEW_MEMBER(DestinationDiskID), HOST_VIEW_MEMBER(ProportionalCopy),
                               HOST_VIEW_MEMBER(NTSignatureMode)};
          }),
      Row<D::CreateVolumeAnalysis, H::CreateVolumeAnalysis, H::Analysis>(
          "CreateVolumeAnalysis",
          [](auto& lib, auto& host) {
            return std::vector{HOST_VIEW_MEMBER(Opcode),           HOST_VIEW_MEMBER(PossibleLetters),
                               HOST_VIEW_MEMBER(PossibleFilesystemTypes), HOST_VIEW_MEMBER(PossibleBlockSizes),
                               HOST_VIEW_MEMBER(FileSystemSizeLimit), HOST_VIEW_MEMBER(PossibleSpace),
                               HOST_VIEW_MEMBER(PossibleTargetSpaces), HOST_VIEW_MEMBER(IsBoot),
                               HOST_VIEW_MEMBER(IsActive),         HOST_VIEW_MEMBER(IsLogical),
                               HOST_VIEW_MEMBER(LabelConstraints), HOST_VIEW_MEMBER(Reserved)};
          }),
  });
}

// The host's volume contexts with their optionals: each written by the code it holds, a volume class holding
// the code of another volume class as that class (they share their members), the optionals by their
// is_init flag; a copy-disk context's optional mode likewise.
TEST(HostViewVirtual, HostVolumeContextsAreWrittenByTheirCode) {
  namespace H = HV::DiskManagementEx;
  const int before = Destroyed();
  {
    auto change = HostMade<H::ChangeVolumeContext, H::Context>("ChangeVolumeContext");
    auto createAsCopy = HostMade<H::CreateVolumeContext, H::Context>("CreateVolumeContext");
    auto copyDisk = HostMade<H::CopyDiskContext, H::Context>("CopyDiskContext");
    ASSERT_TRUE(change && createAsCopy && copyDisk);
    change->Letter = {true, 69};
    change->Size = {true, 1000};
    change->Label = {true, u"Data"};
    change->Boot = {true, false};
    change->Offset = {false, 77};  // a value without its flag is not written
    H::SubDisk piece;
    SetGuid(piece.DiskID, hostview::kHostGuid);
    piece.Size = 1000;
    change->Space = {true, {piece}};
    createAsCopy->Opcode = H::OPERATION_COPY_VOLUME;
    SetGuid(createAsCopy->TargetSpaceId.value, hostview::kHostGuid);
    createAsCopy->TargetSpaceId.is_init = true;
    SetGuid(copyDisk->SourceDiskID, hostview::kHostGuid);
    copyDisk->ProportionalCopy = false;
    copyDisk->NTSignatureMode = {true, H::NT_SIGNATURE_LITE};

    const auto volume = [](const std::string& code, const std::map<std::string, std::string>& set) {
      std::string members = Code("Opcode", code);
      for (const char* name : {"Letter", "Offset", "Size", "FileSystemType", "BlockSize", "PartitionType", "Label",
                               "LayoutType", "HumanReadableName", "Primary", "Active", "Boot", "System",
                               "HiddenType", "TargetSpaceId", "SourceSpaceId", "ResultPartitionId", "Space",
                               "Retained", "OperatingSystemID"}) {
        const auto found = set.find(name);
        members += found == set.end() ? Unset(name) : Set(name, found->second);
      }
      return members;
    };
    const std::string space = std::string("<list><item version=\"3\"><DiskID>") + hostview::kHostGuidText +
                              "</DiskID><Start>0</Start><Size>1000</Size>" + xidltest::Traits("DiskManagementEx::SubDisk") +
                              "</item></list>";
    struct Case {
      const char* label;
      std::shared_ptr<DiskManagementEx::Context> context;
      std::string envelope;
    } cases[] = {
        {"change volume", AsLibrary<DiskManagementEx::Context>(change),
         Envelope("Context", "OPERATION_CHANGE_VOLUME",
                  volume("OPERATION_CHANGE_VOLUME",
                         {{"Letter", "69"}, {"Size", "1000"}, {"Label", "Data"}, {"Boot", "0"}, {"Space", space}}))},
        {"create volume holding the copy code", AsLibrary<DiskManagementEx::Context>(createAsCopy),
         Envelope("Context", "OPERATION_COPY_VOLUME",
                  volume("OPERATION_COPY_VOLUME", {{"TargetSpaceId", hostview::kHostGuidText}}))},
        {"copy disk", AsLibrary<DiskManagementEx::Context>(copyDisk),
         Envelope("Context", "OPERATION_COPY_DISK",
                  Code("Opcode", "OPERATION_COPY_DISK") + Element("SourceDiskID", hostview::kHostGuidText) +
                      Element("DestinationDiskID", hostview::kZeroGuidText) + Element("ProportionalCopy", "0") +
                      Set("NTSignatureMode", "<NtSignatureMode>NT_SIGNATURE_LITE</NtSignatureMode>"))},
    };
    for (Case& c : cases) {
      SCOPED_TRACE(c.label);
      DiskManagerProxy p;
      ASSERT_NE(p.api, nullptr);
      testing::internal::CaptureStderr();
      EXPECT_EQ(p.api->Probe(DiskManagementEx::View{}, c.context).GetCode(), 0u);
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_NE(p.channel->LastPacket().find(Element("context", c.envelope)), std::string::npos)
          << p.channel->LastPacket();
      EXPECT_EQ(log.find("Unknown polymorph type"), std::string::npos) << log;
    }
    EXPECT_EQ(Destroyed(), before);
  }
  EXPECT_EQ(Destroyed(), before + 3);
}

// The host's contexts and analyses are written by the code they hold, read from the member itself: the
// library calls nothing in their tables and destroys none of them, also when a reply replaces the host's
// pointer with an object of its own.
TEST(HostViewVirtual, HostContextsAreWrittenAndKept) {
  const int before = Destroyed();
  {
    auto del = HostMade<HV::DiskManagementEx::DeleteVolumeContext, HV::DiskManagementEx::Context>(
        "DeleteVolumeContext");
    auto analysis = HostMade<HV::DiskManagementEx::DeleteVolumeAnalysis, HV::DiskManagementEx::Analysis>(
        "DeleteVolumeAnalysis");
    ASSERT_TRUE(del && analysis);
    SetGuid(del->VolumeID, hostview::kHostGuid);
    const std::string context =
        Element("context", Envelope("Context", "OPERATION_DELETE_VOLUME",
                                    Code("Opcode", "OPERATION_DELETE_VOLUME") + Element("VolumeID", hostview::kHostGuidText)));
    const std::string analysed =
        Element("analysis", Envelope("Analysis", "OPERATION_DELETE_VOLUME", Code("Opcode", "OPERATION_DELETE_VOLUME")));
    {
      DiskManagerProxy p;
      ASSERT_NE(p.api, nullptr);
      std::shared_ptr<DiskManagementEx::Context> held = AsLibrary<DiskManagementEx::Context>(del);
      EXPECT_EQ(p.api->Probe(DiskManagementEx::View{}, held).GetCode(), 0u);
      EXPECT_NE(p.channel->LastPacket().find(context), std::string::npos) << p.channel->LastPacket();
      std::shared_ptr<DiskManagementEx::Analysis> answer = AsLibrary<DiskManagementEx::Analysis>(analysis);
      EXPECT_EQ(p.api->Analyse(DiskManagementEx::View{}, held, answer).GetCode(), 0u);
      EXPECT_NE(p.channel->LastPacket().find(context + analysed), std::string::npos) << p.channel->LastPacket();
      // A checkpoint that holds the host's context among its contexts.
      DiskManagementEx::Checkpoint checkpoint;
      checkpoint.Contexts = {held};
      std::list<DiskManagementEx::Checkpoint> checkpoints{checkpoint};
      EXPECT_EQ(p.api->GetCheckpoints(DiskManagementEx::View{}, checkpoints).GetCode(), 0u);
      EXPECT_NE(p.channel->LastPacket().find(
                    "<Contexts><list><item>" +
                    Envelope("Context", "OPERATION_DELETE_VOLUME",
                             Code("Opcode", "OPERATION_DELETE_VOLUME") + Element("VolumeID", hostview::kHostGuidText)) +
                    "</item></list></Contexts>"),
                std::string::npos)
          << p.channel->LastPacket();
      // A reply's context replaces the host's in the argument; the host's own stays the host's.
      p.channel->Script(test::ReplyWith(DiskManagerProxy::Reply(
          "Probe", Element("context", Envelope("Context", "OPERATION_DELETE_VOLUME",
                                               Code("Opcode", "OPERATION_DELETE_VOLUME"))))));
      EXPECT_EQ(p.api->Probe(DiskManagementEx::View{}, held).GetCode(), 0u);
      EXPECT_NE(held.get(), reinterpret_cast<DiskManagementEx::Context*>(del.get()));
      EXPECT_EQ(Destroyed(), before);
    }
    EXPECT_EQ(Destroyed(), before);
  }
  EXPECT_EQ(Destroyed(), before + 2);
}

// A context and an analysis the library made: their code and members read where the host's declarations
// put them.
TEST(HostViewVirtual, LibraryContextsReadThroughTheHostMembers) {
  DiskManagerProxy p;
  ASSERT_NE(p.api, nullptr);
  p.channel->Script(test::ReplyWith(DiskManagerProxy::Reply(
      "Analyse",
      Element("context", Envelope("Context", "OPERATION_DELETE_VOLUME",
                                  Code("Opcode", "OPERATION_DELETE_VOLUME") + Element("VolumeID", hostview::kHostGuidText))) +
          Element("analysis", Envelope("Analysis", "OPERATION_COPY_DISK", Code("Opcode", "OPERATION_COPY_DISK"))))));
  std::shared_ptr<DiskManagementEx::Context> context;
  std::shared_ptr<DiskManagementEx::Analysis> analysis;
  ASSERT_EQ(p.api->Analyse(DiskManagementEx::View{}, context, analysis).GetCode(), 0u);
  ASSERT_NE(context, nullptr);
  ASSERT_NE(analysis, nullptr);
  const auto& del = AsHost<HV::DiskManagementEx::DeleteVolumeContext>(context);
  EXPECT_EQ(del.Opcode, HV::DiskManagementEx::OPERATION_DELETE_VOLUME);
  EXPECT_TRUE(IsGuid(del.VolumeID, hostview::kHostGuid));
  EXPECT_EQ(AsHost<HV::DiskManagementEx::Analysis>(analysis).Opcode, HV::DiskManagementEx::OPERATION_COPY_DISK);
}

// The library's volume context and analysis: their optionals read through the host's is_init and value.
TEST(HostViewVirtual, LibraryVolumeClassesReadThroughTheHostOptionals) {
  DiskManagerProxy p;
  ASSERT_NE(p.api, nullptr);
  p.channel->Script(test::ReplyWith(DiskManagerProxy::Reply(
      "Analyse",
      Element("context", Envelope("Context", "OPERATION_CHANGE_VOLUME",
                                  Code("Opcode", "OPERATION_CHANGE_VOLUME") + Set("Letter", "70") +
                                      Unset("Size") + Set("Label", "Old") +
                                      Set("TargetSpaceId", hostview::kHostGuidText))) +
          Element("analysis",
                  Envelope("Analysis", "OPERATION_CREATE_VOLUME",
                           Code("Opcode", "OPERATION_CREATE_VOLUME") +
                               Set("IsBoot", "<set><item><AnalyseSetValue>CAN_BE_TRUE</AnalyseSetValue></item></set>") +
                               Set("PossibleLetters", "<set><item>69</item><item>71</item></set>") +
                               Unset("LabelConstraints"))))));
  std::shared_ptr<DiskManagementEx::Context> context;
  std::shared_ptr<DiskManagementEx::Analysis> analysis;
  ASSERT_EQ(p.api->Analyse(DiskManagementEx::View{}, context, analysis).GetCode(), 0u);
  ASSERT_NE(context, nullptr);
  ASSERT_NE(analysis, nullptr);
  const auto& change = AsHost<HV::DiskManagementEx::ChangeVolumeContext>(context);
  EXPECT_EQ(change.Opcode, HV::DiskManagementEx::OPERATION_CHANGE_VOLUME);
  EXPECT_TRUE(change.Letter.is_init);
  EXPECT_EQ(change.Letter.value, 70u);
  EXPECT_FALSE(change.Size.is_init);
  EXPECT_TRUE(change.Label.is_init);
  EXPECT_EQ(change.Label.value, u"Old");
  EXPECT_TRUE(change.TargetSpaceId.is_init);
  EXPECT_TRUE(IsGuid(change.TargetSpaceId.value, hostview::kHostGuid));
  EXPECT_FALSE(change.Space.is_init);
  const auto& create = AsHost<HV::DiskManagementEx::CreateVolumeAnalysis>(analysis);
  EXPECT_EQ(create.Opcode, HV::DiskManagementEx::OPERATION_CREATE_VOLUME);
  EXPECT_TRUE(create.IsBoot.is_init);
  EXPECT_EQ(create.IsBoot.value, std::set<HV::DiskManagementEx::AnalyseSetValue>{HV::DiskManagementEx::CAN_BE_TRUE});
  EXPECT_TRUE(create.PossibleLetters.is_init);
  EXPECT_EQ(create.PossibleLetters.value, (std::set<uint8_t>{69, 71}));
  EXPECT_FALSE(create.LabelConstraints.is_init);
  EXPECT_FALSE(create.IsActive.is_init);
}

}  // namespace
