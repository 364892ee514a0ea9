// The type check-in as a host sees it (CheckInXIDLTypes of the loaded library over the fake host's
// recording registry) and the factories of the check-in table, judged against the check-in order file
// and against units written by hand.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "enterprise/common/por/serialize/por_serializer.h"
#include "enterprise/common/por/unit_equality.h"
#include "host/recording_registry.h"
#include "tests/enterprise/common/por/por_test_support.h"
#include "xidl/family_host.h"
#include "xidl/type_checkin.h"

// A type whose writer fails halfway, inside an element of its own, while counting its live values.
namespace checkintest {
struct Counted {
  static inline int alive = 0;
  Counted() { ++alive; }
  Counted(const Counted&) { ++alive; }
  ~Counted() { --alive; }
};
struct Failing {
  Counted counted;
  uint32_t A = 7;
  static inline bool fails = true;
};
// A GUID drawn on every construction, as the generator spells "= fresh".
struct Drawn {
  Common::Guid ID = [] { ::Common::Guid g; ::Common::GenerateGuid(g, 0); return g; }();
};
}  // namespace checkintest

template <>
struct Serialization::XidlStruct<checkintest::Drawn> {
  static constexpr uint64_t kVersion = 1;
  static const TypeTraitsList& Traits() {
    static const TypeTraitsList traits = MakeTypeTraits("Test::Drawn");
    return traits;
  }
  static void Write(Serializer& s, const checkintest::Drawn& v) { WriteField(s, "ID", v.ID); }
};

template <>
struct Serialization::XidlStruct<checkintest::Failing> {
  static constexpr uint64_t kVersion = 5;
  static const TypeTraitsList& Traits() {
    static const TypeTraitsList traits = MakeTypeTraits("Test::Failing");
    return traits;
  }
  static void Write(Serializer& s, const checkintest::Failing& v) {
    WriteField(s, "A", v.A);
    ElementScope inner(s, ElementDescriptor("Inner"));
    if (checkintest::Failing::fails) throw Common::Error(0x40003, Common::SourceLocation{0x0, "f", "g", 3});
    inner.Close();
  }
};

namespace {

using portest::Composite;
using portest::Describe;
using portest::Str;
using portest::U32;
using portest::U64;
using portest::With;
using Por::Construction::UnitPtr;

struct OrderRow {
  uint32_t position;
  std::string name;
  uint64_t version;
};

// The check-in order as the repository holds it, read here on its own.
const std::vector<OrderRow>& Order() {
  static const std::vector<OrderRow> rows = [] {
    std::vector<OrderRow> out;
    std::ifstream file(std::string(VANTREL_SOURCE_DIR) + "/xidl/checkin.order");
    std::string line;
    while (std::getline(file, line)) {
      line = line.substr(0, line.find('#'));
      std::istringstream words(line);
      OrderRow row;
      if (words >> row.position >> row.name >> row.version) out.push_back(row);
    }
    return out;
  }();
  return rows;
}

const OrderRow* OrderRowOf(const std::string& name) {
  for (const auto& row : Order()) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

using CheckInFn = void (*)(XidlTypeRegistry*);

CheckInFn LibraryCheckIn() {
  static void* const library = dlopen(VANTREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  return library ? reinterpret_cast<CheckInFn>(dlsym(library, "CheckInXIDLTypes")) : nullptr;
}

UnitPtr Traited(UnitPtr unit, const std::string& type, uint64_t version) {
  return With(With(std::move(unit), "Version", U64(version)), "Is", Str(std::u16string(type.begin(), type.end())));
}

// What `write` puts under "Root" with the version and the type's own "Is" trait, built here step by step.
UnitPtr WrittenUnderRoot(const std::string& type, uint64_t version, void (*write)(Serialization::Serializer&)) {
  UnitPtr unit;
  {
    std::unique_ptr<Serialization::Serializer> serializer;
    Por::Serialization::CreatePORSerializer(serializer, portest::Factory(), &unit);
    serializer->BeginElement(ElementDescriptor("Root", version, Serialization::MakeTypeTraits(type.c_str())));
    write(*serializer);
    serializer->EndElement(ElementDescriptor("Root", version));
  }
  return unit;
}

const Xidl::CheckInEntry* Entry(const std::string& name) {
  for (size_t i = 0; i < Xidl::kCheckInCount; ++i) {
    if (name == Xidl::kCheckInTable[i].name) return &Xidl::kCheckInTable[i];
  }
  return nullptr;
}

// The host's table: CheckInType is its fourth operation, after the destructor pair and the host's lookup.
TEST(TypeCheckIn, CheckInTypeIsTheFourthEntryOfTheRegistryTable) {
  EXPECT_EQ(xidltest::SlotOf(&XidlTypeRegistry::CheckInType), 3u);
  EXPECT_EQ(xidltest::SlotOf(&XidlTypeRegistry::FindType), 2u);
}

TEST(TypeCheckIn, OrderFileHoldsTheWholeOrder) {
  const auto& order = Order();
  ASSERT_EQ(order.size(), 635u);
  std::set<std::string> names;
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i].position, i + 1);
    EXPECT_TRUE(names.insert(order[i].name).second) << order[i].name << " repeats";
  }
  EXPECT_EQ(order[0].name, "Tol::ActivityOrigin");
  EXPECT_EQ(order[27].name, "Core::AccessControlList");
  EXPECT_EQ(order[28].name, "DiskManagement::FileSystem");
  EXPECT_EQ(order[634].name, "VMwareManagement::Events::ApplianceUpdated");
}

// The loaded library offers every name of the order, in its order, each with a factory of its own; a second
// call offers the same sequence again.
TEST(TypeCheckIn, HostRegistrySeesEveryNameOfTheOrderInOrder) {
  CheckInFn checkIn = LibraryCheckIn();
  ASSERT_NE(checkIn, nullptr) << dlerror();
  test::RecordingRegistry registry;
  checkIn(&registry);
  ASSERT_EQ(registry.offers.size(), Xidl::kCheckInCount);
  ASSERT_EQ(registry.offers.size(), Order().size());

  std::set<XidlTypeFactory> factories;
  for (size_t i = 0; i < registry.offers.size(); ++i) {
    const auto& offer = registry.offers[i];
    EXPECT_EQ(offer.name, Order()[i].name) << "offer " << i + 1;
    EXPECT_NE(offer.factory, nullptr) << offer.name;
    EXPECT_TRUE(factories.insert(offer.factory).second) << offer.name << " shares a factory";
  }

  // Whatever CheckInType answers, the sequence is the same.
  test::RecordingRegistry again;
  again.answer = false;
  checkIn(&again);
  ASSERT_EQ(again.offers.size(), registry.offers.size());
  for (size_t i = 0; i < again.offers.size(); ++i) {
    EXPECT_EQ(again.offers[i].name, registry.offers[i].name);
    EXPECT_EQ(again.offers[i].factory, registry.offers[i].factory);
  }
}

// Every factory the host received builds a unit whose root names the offered type and carries its version
// of the order.
TEST(TypeCheckIn, EveryOfferedFactoryBuildsItsOwnType) {
  CheckInFn checkIn = LibraryCheckIn();
  ASSERT_NE(checkIn, nullptr) << dlerror();
  test::RecordingRegistry registry;
  checkIn(&registry);
  for (const auto& offer : registry.offers) {
    const OrderRow* row = OrderRowOf(offer.name);
    ASSERT_NE(row, nullptr) << offer.name;
    UnitPtr unit = offer.factory();
    ASSERT_NE(unit, nullptr) << offer.name;
    std::map<std::string, std::string> traits;
    for (const auto* trait : portest::TraitsOf(*unit)) traits[trait->GetName().GetText()] = Describe(trait->GetValue());
    EXPECT_EQ(traits["Is"], "'" + offer.name + "'");
    EXPECT_EQ(traits["Version"], std::to_string(row->version)) << offer.name;
  }
}

TEST(TypeCheckIn, ThrowingRegistryEndsTheWalkAtItsOffer) {
  CheckInFn checkIn = LibraryCheckIn();
  ASSERT_NE(checkIn, nullptr) << dlerror();
  ASSERT_GT(Xidl::kCheckInCount, 1u);
  test::RecordingRegistry registry;
  registry.throwAt = std::min<size_t>(100, Xidl::kCheckInCount - 1);
  EXPECT_THROW(checkIn(&registry), std::runtime_error);
  EXPECT_EQ(registry.offers.size(), registry.throwAt);
  EXPECT_EQ(registry.FindType(registry.offers.back().name), registry.offers.back().factory);
}

// The table, type by type: the factory's unit is what the type's writer yields for a default value under
// "Root" with the order's version and the type's trait; two calls give two distinct units of equal content.
TEST(TypeCheckIn, EveryFactoryYieldsItsWritersDefaultUnit) {
  ASSERT_GT(Xidl::kCheckInCount, 0u);
  uint32_t previous = 0;
  for (size_t i = 0; i < Xidl::kCheckInCount; ++i) {
    const Xidl::CheckInEntry& entry = Xidl::kCheckInTable[i];
    SCOPED_TRACE(entry.name);
    const OrderRow* row = OrderRowOf(entry.name);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(entry.position, row->position);
    EXPECT_EQ(entry.version, row->version);
    EXPECT_GT(entry.position, previous);
    previous = entry.position;

    UnitPtr first = entry.factory();
    UnitPtr second = entry.factory();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    if (entry.drawsFresh) continue;  // a fresh GUID or time per call: the units differ there
    UnitPtr expected = WrittenUnderRoot(entry.name, row->version, entry.writeDefault);
    EXPECT_TRUE(Por::Util::IsEqual(*first, *expected)) << "factory " << Describe(*first) << "\nwriter  "
                                                        << Describe(*expected);
    const std::string text = Describe(*second);
    first.reset();
    EXPECT_TRUE(Por::Util::IsEqual(*second, *expected));
    EXPECT_EQ(Describe(*second), text);
  }
}

UnitPtr Tagged(UnitPtr unit, const char* name, const std::u16string& value) {
  return With(std::move(unit), name, Str(value));
}
UnitPtr Null() { return With(Tagged(portest::Nil(), "IsOptional", u"optional_type"), "is_null", portest::Bool(true)); }
UnitPtr NoUnit() { return With(portest::Nil(), "IsEmpty", portest::Nil()); }
UnitPtr Container(const char16_t* kind) { return Tagged(portest::Array({}), "IsContainer", kind); }

// Defaults the catalogue names for the described types, as units written out here: declared numbers and
// texts, defaults of member types, enumerations by constant name, null optionals as their mark alone.
TEST(TypeCheckIn, DeclaredDefaultsReachTheUnits) {
  struct Case {
    const char* type;
    UnitPtr (*expected)();
  };
  const Case cases[] = {
      {"StreamManagement::StreamParameters",
       [] { return Composite("Format", U32(2), "Compression", U32(1), "Codepage", Str(u"UTF-8")); }},
      {"ServiceProcess::ProcessSpec",
       [] {
         return Composite("AddonsToUse", Str(u""), "BitDepth", Tagged(U32(0), "serialize_as", u"dword"), "Priority",
                          U32(2), "RunAsCurrentUser", portest::Bool(false));
       }},
      {"RestoreRaidsManagement::RestoreRaidsInfo",
       [] {
         return Composite("Summary", Str(u""), "Failed", Str(u""), "InfoID", Str(u""), "Type",
                          Composite("RestoreRaidsInfoType", Str(u"RRI_NOT_PRESENT")), "Info", U32(15269889));
       }},
      {"Dml::ViewManagement::ViewUpdate",
       [] { return Composite("Type", U32(3), "Key", NoUnit(), "PackedUpdate", NoUnit()); }},
      {"Dml::ViewManagement::SubscriptionSpec", [] { return Composite(); }},
      {"Tol::Decision", [] { return Composite("Action", U32(1), "Solution", NoUnit()); }},
      {"TaskManagement::Events::TaskCounterChanged", [] { return Composite(); }},
      {"TaskManagement::TaskFilter",
       [] {
         return Composite("IDs", Container(u"list"), "MachineID", portest::GuidOf("00000000-0000-0000-0000-000000000000"),
                          "State", U32(31), "LastResult", U32(31), "Description", Str(u""), "Categories",
                          Container(u"vector"));
       }},
      {"Common::TimePeriod", [] { return Composite("PeriodType", U32(4), "Value", U32(0)); }},
      {"GroupManagement::GroupFilter",
       [] {
         return Composite("OrphansOnly", portest::Bool(false), "InstanceID",
                          portest::GuidOf("00000000-0000-0000-0000-000000000000"), "Tag",
                          Composite("first", Str(u""), "second", Str(u"")));
       }},
      {"PolicyManagement::PolicyStatistics",
       [] {
         return Composite("Status", U32(3), "State", U32(16), "IsApplied", portest::Bool(true), "IsInherited",
                          portest::Bool(false), "LastRunTime", portest::I64(0));
       }},
      {"PolicyManagement::InstancePolicyInfo",
       [] {
         const char* zero = "00000000-0000-0000-0000-000000000000";
         return Composite("ID", portest::GuidOf(zero), "Policy", portest::GuidOf(zero), "Instance", portest::GuidOf(zero),
                          "Status", U32(3), "State", U32(16), "CreationTime", portest::I64(0), "LastRunTime",
                          portest::I64(0), "LastBackupTime", portest::I64(0));
       }},
      {"ReportManagement::NumberComparisonFilter",
       [] {
         return Composite("Operand", Composite("ComparisonOperand", Str(u"COMPARISON_OPERAND_EQUAL")), "Value",
                          U64(0));
       }},
      {"Core::User",
       [] {
         return Composite("UID", Str(u""), "Name", Str(u""), "HasAdminPrivileges", Null(), "ProfileID",
                          portest::GuidOf("00000000-0000-0000-0000-000000000000"));
       }},
      {"Dml::ViewManagement::TopicSpec",
       [] {
         return Composite("Subscription", U32(0), "Interest",
                          Traited(Composite("Pattern", NoUnit(), "Options", NoUnit()), "Dml::ViewSpec", 2));
       }},
      {"Common::TimeInterval", [] { return Composite("From", Null(), "To", Null()); }},
      {"VremManagement::VremParameters", [] { return Composite("IsOcr", portest::Bool(false), "Config", Null()); }},
      {"Core::AccessControlList",
       [] {
         return Composite("AllowMethodCalls", portest::Bool(false), "MethodExclusions", Container(u"set"),
                          "AllowCommands", portest::Bool(false), "CommandExclusions", Container(u"set"));
       }},
      {"ArchiveManagement::SortingOptions", [] { return Composite("Field", U32(0), "Ascending", portest::Bool(true)); }},
      {"ArchiveManagement::SliceFilter",
       [] {
         return Composite("IncludeMarkedAsDeleted", portest::Bool(true), "IncludeDeletedImmutable",
                          portest::Bool(false), "IncludeDeletedArchive", portest::Bool(false));
       }},
      {"ArchiveManagement::BackupSetTraits", [] { return Composite("BackupSet", U32(0), "SkipSliceAge", Null()); }},
      {"InstanceManagement::InstanceFilter", [] { return Composite("Type", U32(0), "HostList", Container(u"list")); }},
      {"DMS::TaskExecution::SpeedConfiguration", [] { return Composite("Mode", U32(0), "Value", U32(100)); }},
      {"ConfigurationManagement::CommandConfiguration",
       [] {
         return Composite("Command", Str(u""), "CommandArguments", Str(u""), "WorkingDirectory", Str(u""),
                          "WaitCommandComplete", portest::Bool(true), "ContinueOnCommandError", portest::Bool(false));
       }},
      {"ConfigurationManagement::SnapshotStorageConfiguration",
       [] {
         return Composite("StoragePath", Str(u""), "AbsoluteSize", U32(0), "RelativeSize", U32(20),
                          "CacheDriveMinimumFreeSpaceBytes", U64(~0ull));
       }},
      {"ConfigurationManagement::ErrorConfiguration",
       [] {
         return Composite("SilentMode", portest::Bool(false), "ReattemptOnError", portest::Bool(true),
                          "ReattemptTimeFrame",
                          Traited(Composite("PeriodType", U32(1), "Value", U32(30)), "Common::TimePeriod", 1),
                          "ReattemptsCount", U32(30), "IgnoreErrors", portest::Bool(true));
       }},
      {"ConfigurationManagement::RetentionLimit", [] { return Composite("Type", U32(1), "Value", U32(30)); }},
      // "WeekStart" is written inside its element under an unnamed descriptor: the unit holds the number there
      // as for any plain field.
      {"ConfigurationManagement::GfsRetentionRules",
       [] {
         const auto limit = [](uint32_t type, uint32_t value) {
           return Traited(Composite("Type", U32(type), "Value", U32(value)), "ConfigurationManagement::RetentionLimit",
                          55);
         };
         return Composite("DayStart", portest::I64(0), "WeekStart", U32(1), "DailyBackupsToKeep", limit(1, 5),
                          "WeeklyBackupsToKeep", limit(2, 1), "MonthlyBackupsToKeep", limit(3, 1));
       }},
      // The binding weights of the record's declaration, not zeros.
      {"ConfigurationManagement::ApplianceBindingParams",
       [] {
         return Composite("SameServerBinding", portest::Dbl(10000.0), "SameClusterBinding", portest::Dbl(5.0),
                          "AnotherServerBinding", portest::Dbl(1.0), "AnotherAgentBinding", portest::Dbl(1.0),
                          "BalancingLimit", portest::Dbl(0.1), "InstanceBindings", Container(u"set"));
       }},
      {"ConfigurationManagement::CatalogConfiguration",
       [] { return Composite("Enabled", portest::Bool(true), "MaxSizePerArchive", U32(0)); }},
      {"ScheduleManagement::WeeklyCalendar", [] { return Composite("WeekInterval", portest::U16(0), "Days", portest::U8(0)); }},
      {"ScheduleManagement::Schedule",
       [] {
         return Composite("Alarms", Container(u"list"), "Conditions", Container(u"list"), "MaxDelayPeriod",
                          portest::I64(-1), "RetryPeriod", portest::I64(0), "MaxRetries", U32(0), "WaitActionType",
                          U32(2), "Unique", portest::Bool(false), "PreventFromSleeping", portest::Bool(true), "Type",
                          U32(0));
       }},
      {"ScheduleManagement::Capabilities",
       [] { return Composite("AlarmTypes", Container(u"vector"), "ConditionTypes", Container(u"vector"), "Quantum", U32(0)); }},
      {"ScheduleManagement::TimeSinceTaskFinishedAlarm",
       [] {
         return Composite("Criteria", Composite("TaskResultCriteria", Str(u"TASK_RESULT_SUCCESS")), "IntervalInSeconds",
                          U32(0), "TID", portest::GuidOf("00000000-0000-0000-0000-000000000000"));
       }},
      // A session type of 0 names no constant: written as its number, and the factory still yields its unit.
      {"ScheduleManagement::LogonAlarm",
       [] { return Composite("Sid", Str(u""), "SessType", Composite("SessionType", Str(u"0"))); }},
      {"ScheduleManagement::StartupAlarm", [] { return Composite(); }},
      {"ScheduleManagement::OnlineCondition", [] { return Composite(); }},
      {"ConfigurationManagement::WumoReportingConfiguration",
       [] { return Composite("IsEnabled", portest::Bool(false)); }},
      {"Tol::ActivityOrigin",
       [] {
         return Composite("ParentProcess", portest::GuidOf("00000000-0000-0000-0000-000000000000"), "ParentActivity",
                          portest::GuidOf("00000000-0000-0000-0000-000000000000"));
       }},
      {"MachineManagement::MachineFilter", [] { return Composite("ActivityStatus", portest::U8(2)); }},
      {"MachineManagement::CentralizedManagementInfo",
       [] {
         return Composite("RhuID", portest::GuidOf("00000000-0000-0000-0000-000000000000"), "RhuHost", Str(u""),
                          "LastRhuConnectionTime", portest::I64(0));
       }},
      {"OnlineAccountManagement::PaidPeriod",
       [] {
         return Composite("ID", U64(0), "SubaccountID", U64(0), "TariffType", U64(0), "Name", Str(u""), "Quota",
                          U64(0), "TTL", U64(0), "Retention", U64(0), "Product", U64(18446744073709551615u),
                          "Status", U64(18446744073709551615u));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const Xidl::CheckInEntry* entry = Entry(c.type);
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->drawsFresh);
    UnitPtr unit = entry->factory();
    UnitPtr expected = Traited(c.expected(), c.type, entry->version);
    EXPECT_TRUE(Por::Util::IsEqual(*unit, *expected)) << "factory  " << Describe(*unit) << "\nexpected "
                                                       << Describe(*expected);
  }
}

// A writer that throws makes the factory throw that error: no unit comes back, the value is gone (a leak
// of the partial unit or the serializer shows under the sanitizers), and the next call works normally.
TEST(TypeCheckIn, FailingWriterLeavesTheFactoryWithItsError) {
  using checkintest::Failing;
  XidlTypeFactory factory = &Xidl::TypeFactory<Failing, 5>;
  Failing::fails = true;
  const Common::Error error = portest::CaughtError([&] { UnitPtr unit = factory(); ADD_FAILURE() << "no throw"; });
  EXPECT_EQ(error.GetCode(), 0x40003u);
  EXPECT_EQ(checkintest::Counted::alive, 0);

  Failing::fails = false;
  UnitPtr unit = factory();
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(Por::Util::IsEqual(*unit, *Traited(Composite("A", U32(7), "Inner", Composite()), "Test::Failing", 5)))
      << Describe(*unit);
  EXPECT_EQ(checkintest::Counted::alive, 0);
}

// A unit factory that makes no composites: the serializer's close of a structure then fails (0xFA0019, no
// value), the root's included.
class NoCompositeFactory : public Por::Construction::InMemoryUnitFactory {
 public:
  UnitPtr CreateComposite() override { return nullptr; }
};

void WriteNothing(Serialization::Serializer&, const void*) {}

// Goes on after the serializer refused an element nested too deeply; the refused run builds nothing more.
void WriteOnAfterARefusal(Serialization::Serializer& s, const void*) {
  try {
    for (;;) s.BeginElement(ElementDescriptor("Level"));
  } catch (const Common::Error& error) {
    EXPECT_EQ(error.GetCode(), Por::Serialization::kErrorSerialization);
  }
}

// The worker never hands back a root that failed to close, nor one that closed without a unit, as a unit:
// either way the factory's caller gets the Common::Error.
TEST(TypeCheckIn, ARootClosedWithoutAUnitFailsTheBuild) {
  const TypeTraitsList traits = Serialization::MakeTypeTraits("Test::Empty");
  struct Case {
    const char* what;
    Por::Construction::UnitFactory* factory;
    void (*write)(Serialization::Serializer&, const void*);
    const char* raisedIn;  // the source of the error: the serializer's own, or the worker's
  };
  NoCompositeFactory noComposites;
  const Case cases[] = {
      {"the root's close fails", &noComposites, WriteNothing, "enterprise/common/por/serialize/por_serializer"},
      {"the writer caught a refusal", &portest::Factory(), WriteOnAfterARefusal, "xidl/type_checkin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Common::Error error = portest::CaughtError([&] {
      UnitPtr unit = Xidl::BuildTypeUnit(*c.factory, 1, traits, c.write, nullptr);
      ADD_FAILURE() << "built " << (unit ? Describe(*unit) : std::string("no unit"));
    });
    EXPECT_EQ(error.GetCode(), Por::Serialization::kErrorSerialization);
    EXPECT_EQ(error.GetText(), u"POR: An error occurred while serializing 'Root'. No value was set.");
    ASSERT_NE(error.GetRecord(), nullptr);
    EXPECT_STREQ(error.GetRecord()->file, c.raisedIn);
  }
  // The same worker with a factory that makes composites builds the empty structure.
  UnitPtr unit = Xidl::BuildTypeUnit(portest::Factory(), 1, traits, WriteNothing, nullptr);
  ASSERT_NE(unit, nullptr);
  EXPECT_TRUE(Por::Util::IsEqual(*unit, *Traited(Composite(), "Test::Empty", 1))) << Describe(*unit);
}

// A default that draws a GUID draws it on every call of the factory; a type holding a progress record,
// whose constructor stamps the time, is marked as drawing.
TEST(TypeCheckIn, FreshDefaultsDifferBetweenCalls) {
  const Xidl::CheckInEntry* job = Entry("JobManagement::LocalJobInfo");
  ASSERT_NE(job, nullptr);
  EXPECT_TRUE(job->drawsFresh);
  XidlTypeFactory factory = &Xidl::TypeFactory<checkintest::Drawn, 1>;
  UnitPtr first = factory();
  UnitPtr second = factory();
  EXPECT_FALSE(Por::Util::IsEqual(*first, *second)) << Describe(*first);
  EXPECT_EQ(Describe(*first).find("ID:guid0,"), std::string::npos) << Describe(*first);
}

// The instance records hold a progress record, which stamps the time, inside a null optional: the time never
// reaches their units, so two calls give equal units, with "BackupProgress" holding only "is_null".
TEST(TypeCheckIn, InstanceUnitsCarryNoTimestamp) {
  for (const char* name : {"InstanceManagement::Instance", "InstanceManagement::Events::InstanceUpdate",
                           "InstanceManagement::Events::InstanceRemoved", "GroupManagement::Events::InstancesAddToGroup",
                           "InstanceBinding::BindingScope"}) {
    SCOPED_TRACE(name);
    const Xidl::CheckInEntry* entry = Entry(name);
    ASSERT_NE(entry, nullptr);
    UnitPtr first = entry->factory();
    UnitPtr second = entry->factory();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Por::Util::IsEqual(*first, *second)) << Describe(*first);
    EXPECT_EQ(Describe(*first).find("Timestamp"), std::string::npos) << Describe(*first);
  }
}

// A nested value carries its own module's defaults and version: the stream parameters inside the download
// parameters hold the same three values as their own unit.
TEST(TypeCheckIn, NestedDefaultsKeepTheirModuleVersion) {
  const Xidl::CheckInEntry* entry = Entry("ArchivedFilesDownloadManagement::DownloadParameters");
  ASSERT_NE(entry, nullptr);
  const std::string text = Describe(*entry->factory());
  EXPECT_NE(text.find("StreamParameters:(Codepage:'UTF-8',Compression:1,Format:2,){Is='StreamManagement::"
                      "StreamParameters',Version=1,}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("CommonRoot:nil{IsOptional='optional_type',is_null=1,}"), std::string::npos) << text;
}

}  // namespace
