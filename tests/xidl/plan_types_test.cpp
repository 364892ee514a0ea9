// The plan value types through the packet writer: field order and forms, the defaults their factories
// write, field traits, nested versions, and containers handed whole to a serializer that takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "dml_units.h"
#include "family_host.h"
#include "tests/enterprise/serialize/whole_containers.h"
#include "xidl/backup_scheme_common.h"
#include "xidl/disk_backup_options_common.h"
#include "xidl/filebackup_common.h"
#include "xidl/protection_plan_common.h"
#include "xidl/protection_rules_common.h"
#include "xidl/protection_sources_common.h"
#include "xidl/type_checkin.h"
#include "tests/enterprise/common/por/por_test_support.h"

namespace {

using namespace Gtob::Dto;
using xidltest::Packet;
using xidltest::Traits;
using xidltest::Written;

const char kZeroGuid[] = "00000000-0000-0000-0000-000000000000";

// The XML writer puts the traits of an element at its end: the type's list, then the field's.
std::string TraitBlock(std::initializer_list<std::pair<const char*, const char*>> traits) {
  std::string out = "<traits>";
  for (const auto& [name, kind] : traits) out += std::string("<trait  name=\"") + name + "\" type=\"" + kind + "\"></trait>";
  return out + "</traits>";
}

TEST(PlanOptionTypes, DiskAndFileBackupOptions) {
  xidltest::ExpectTypeTraits(&GetDiskBackupOptionsTraits, "Gtob::Dto::DiskBackupOptions");
  xidltest::ExpectTypeTraits(&GetFileBackupOptionsTraits, "Gtob::Dto::FileBackupOptions");
  EXPECT_EQ(Written([](auto& w) { WriteDiskBackupOptions(w, DiskBackupOptions{}); }),
            Packet("<ExcludePYX>0</ExcludePYX><ExcludePagefiles>0</ExcludePagefiles>"
                   "<CheckFileTimeStamp>0</CheckFileTimeStamp><ChunkBlockSize>0</ChunkBlockSize>"
                   "<ResetFreeBlocksList>0</ResetFreeBlocksList>"));
  EXPECT_EQ(Written([](auto& w) { WriteDiskBackupOptions(w, DiskBackupOptions{true, false, true, 4096, true}); }, 9),
            Packet("<ExcludePYX>1</ExcludePYX><ExcludePagefiles>0</ExcludePagefiles>"
                   "<CheckFileTimeStamp>1</CheckFileTimeStamp><ChunkBlockSize>4096</ChunkBlockSize>"
                   "<ResetFreeBlocksList>1</ResetFreeBlocksList>"));
  EXPECT_EQ(Written([](auto& w) { WriteFileBackupOptions(w, FileBackupOptions{}); }, 3), Packet(""));
}

TEST(PlanRuleTypes, RulesInVectorsAndNamedRulesWithTheirTraits) {
  xidltest::ExpectTypeTraits(&GetCompositeRuleTraits, "Gtob::Dto::CompositeRule");
  xidltest::ExpectTypeTraits(&GetCentralizedProtectionRulesTraits, "Gtob::Dto::CentralizedProtectionRules");
  EXPECT_EQ(Written([](auto& w) { WriteCentralizedProtectionRules(w, CentralizedProtectionRules{}); }),
            Packet("<RulesType>0</RulesType><Rules><vector></vector></Rules><NamedRules><vector></vector></NamedRules>"));
  const CentralizedProtectionRules rules{7, {u"os=linux", u"a<b"}, {{u"Group", u"Web"}}};
  const std::string named = "<PropertyName>Group</PropertyName><PropertyValue>Web</PropertyValue>" +
                            Traits("Gtob::Dto::CompositeRule");
  EXPECT_EQ(Written([&](auto& w) { WriteCentralizedProtectionRules(w, rules); }),
            Packet("<RulesType>7</RulesType><Rules><vector><item>os=linux</item><item>a&lt;b</item></vector></Rules>"
                   "<NamedRules><vector><item version=\"1\">" + named + "</item></vector></NamedRules>"));
  // Already at the module version, an item carries no version.
  EXPECT_EQ(Written([&](auto& w) { WriteCentralizedProtectionRules(w, rules); }, 1),
            Packet("<RulesType>7</RulesType><Rules><vector><item>os=linux</item><item>a&lt;b</item></vector></Rules>"
                   "<NamedRules><vector><item>" + named + "</item></vector></NamedRules>"));

  serialize_test::WholeContainers whole;
  WriteCentralizedProtectionRules(whole, rules);
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"container:Rules", "container:NamedRules"}));
  std::vector<uint8_t> bytes;
  whole.GetData(bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            Packet("<RulesType>7</RulesType><whole><item>os=linux</item><item>a&lt;b</item></whole><whole><item>"
                   "<PropertyName>Group</PropertyName><PropertyValue>Web</PropertyValue></item></whole>"));
}

TEST(PlanSchemeTypes, TraitListsOfEveryType) {
  const std::pair<const TypeTraitsList& (*)(), const char*> cases[] = {
      {&GetBackupKindTraits, "Gtob::Dto::BackupKind"},
      {&GetScheduleTraits, "Gtob::Dto::Schedule"},
      {&GetBackupSchemeTraits, "Gtob::Dto::BackupScheme"},
      {&GetBackupNowParametersTraits, "Gtob::Dto::BackupNowParameters"},
      {&GetTowerOfHanoiParametersTraits, "Gtob::Dto::TowerOfHanoiParameters"},
      {&GetGfsParametersTraits, "Gtob::Dto::GfsParameters"},
      {&GetDateTimeTraits, "Gtob::Dto::DateTime"},
      {&GetRunOnceParametersTraits, "Gtob::Dto::RunOnceParameters"},
      {&GetProtectionSourceTraits, "Gtob::Dto::ProtectionSource"},
      {&GetBackupSourceTraits, "Gtob::Dto::BackupSource"},
      {&GetProtectionSetOptionsTraits, "Gtob::Dto::ProtectionSetOptions"},
      {&GetProtectionSetTraits, "Gtob::Dto::ProtectionSet"},
      {&GetBackupSetTraits, "Gtob::Dto::BackupSet"},
  };
  for (const auto& [accessor, name] : cases) xidltest::ExpectTypeTraits(accessor, name);
}

TEST(PlanSchemeTypes, DefaultsInWireOrder) {
  const std::string kind = "<Kind version=\"1\"><Type>0</Type><DataType>0</DataType>" +
                           Traits("Gtob::Dto::BackupKind") + "</Kind>";
  const std::string midnight = "<Second>0</Second><Minute>0</Minute><Hour>0</Hour>" +
                               Traits("ScheduleManagement::TimeOfDay");
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  };
  const Case cases[] = {
      {"BackupKind", Written([](auto& w) { WriteBackupKind(w, BackupKind{}); }),
       Packet("<Type>0</Type><DataType>0</DataType>")},
      {"Schedule", Written([](auto& w) { WriteSchedule(w, Schedule{}); }),
       Packet(std::string("<ID>") + kZeroGuid +
              TraitBlock({{"PrimaryKey", "NilValue"}, {"ProtectionSchedule", "NilValue"}}) +
              "</ID><BackupTasks><list></list></BackupTasks><ServiceTasks><list></list></ServiceTasks>")},
      {"BackupScheme", Written([](auto& w) { WriteBackupScheme(w, BackupScheme{}); }),
       Packet("<Type>0</Type><Parameters>" + std::string(xidltest::kNoUnit) + "</Parameters>")},
      {"BackupNowParameters", Written([](auto& w) { WriteBackupNowParameters(w, BackupNowParameters{}); }),
       Packet(kind)},
      {"TowerOfHanoiParameters", Written([](auto& w) { WriteTowerOfHanoiParameters(w, TowerOfHanoiParameters{}); }),
       Packet("<NumberOfSets>2</NumberOfSets><BasicAlarm><Alarm></Alarm></BasicAlarm><BackupTypeRule>1</BackupTypeRule>")},
      {"GfsParameters", Written([](auto& w) { WriteGfsParameters(w, GfsParameters{}); }),
       Packet("<BackupTimeOfDay version=\"7\">" + midnight + "</BackupTimeOfDay><BackupDays>127</BackupDays>"
              "<WeeklyBackupDays>127</WeeklyBackupDays><WakeMachine>0</WakeMachine><Distribution version=\"7\">"
              "<Enabled>0</Enabled><Interval>0</Interval><Method>0</Method>" +
              Traits("ScheduleManagement::TimeDistributionParameters") +
              "</Distribution><BackupTypeRule>1</BackupTypeRule>")},
      {"DateTime", Written([](auto& w) { WriteDateTime(w, DateTime{}); }),
       Packet("<DatePart version=\"7\"><Day>0</Day><Month>0</Month><Year>0</Year>" +
              Traits("ScheduleManagement::Date") + "</DatePart><TimePart version=\"7\">" + midnight + "</TimePart>")},
      {"RunOnceParameters", Written([](auto& w) { WriteRunOnceParameters(w, RunOnceParameters{}); }),
       Packet(kind + "<BackupTime><optional_type><is_null>1</is_null></optional_type></BackupTime>")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

TEST(PlanSchemeTypes, SetValuesTravelUnchanged) {
  Schedule schedule;
  schedule.ID = Common::Guid("0A0B0C0D-0102-0304-0506-0708090A0B0C");
  schedule.BackupTasks = {Common::Guid("00000000-0000-0000-0000-000000000001"),
                          Common::Guid("00000000-0000-0000-0000-000000000002")};
  EXPECT_EQ(Written([&](auto& w) { WriteSchedule(w, schedule); }, 1),
            Packet("<ID>0A0B0C0D-0102-0304-0506-0708090A0B0C" +
                   TraitBlock({{"PrimaryKey", "NilValue"}, {"ProtectionSchedule", "NilValue"}}) +
                   "</ID><BackupTasks><list><item>00000000-0000-0000-0000-000000000001</item>"
                   "<item>00000000-0000-0000-0000-000000000002</item></list></BackupTasks>"
                   "<ServiceTasks><list></list></ServiceTasks>"));

  RunOnceParameters once;
  once.Kind = BackupKind{3, 4};
  once.BackupTime.Set(DateTime{{27, 12, 2026}, {5, 30, 23}});
  EXPECT_EQ(Written([&](auto& w) { WriteRunOnceParameters(w, once); }, 7),
            Packet("<Kind version=\"1\"><Type>3</Type><DataType>4</DataType>" + Traits("Gtob::Dto::BackupKind") +
                   "</Kind><BackupTime><optional_type><is_null>0</is_null><value version=\"1\"><DatePart version=\"7\">"
                   "<Day>27</Day><Month>12</Month><Year>2026</Year>" + Traits("ScheduleManagement::Date") +
                   "</DatePart><TimePart version=\"7\"><Second>5</Second><Minute>30</Minute><Hour>23</Hour>" +
                   Traits("ScheduleManagement::TimeOfDay") + "</TimePart>" + Traits("Gtob::Dto::DateTime") +
                   "</value></optional_type></BackupTime>"));

  BackupScheme scheme;
  scheme.Type = 5;
  scheme.Parameters = xidltest::Shared(portest::Composite("NumberOfSets", portest::U32(3)));
  EXPECT_EQ(Written([&](auto& w) { WriteBackupScheme(w, scheme); }),
            Packet("<Type>5</Type>" + xidltest::UnitElement("Parameters", scheme.Parameters)));

  TowerOfHanoiParameters hanoi;
  hanoi.BasicAlarm = std::make_shared<ScheduleManagement::TimeAlarm>();
  const std::string alarm = Written([&](auto& w) { WriteTowerOfHanoiParameters(w, hanoi); });
  EXPECT_NE(alarm.find("<BasicAlarm><Alarm><polyType>1</polyType><OnceADayFlag>0</OnceADayFlag><impl"),
            std::string::npos)
      << alarm;
}

TEST(PlanSourceTypes, DefaultsAndItemsAsUnits) {
  const std::string logon = Written([](auto& w) {
    Serialization::WriteField(w, "CommonCredentials", AccessManagement::Logon{});
  }, 1);
  EXPECT_EQ(Written([](auto& w) { WriteProtectionSetOptions(w, ProtectionSetOptions{}); }, 1),
            Packet("<ProtectionSetAccessType>2</ProtectionSetAccessType>" + xidltest::PacketBody(logon)));
  EXPECT_EQ(Written([](auto& w) { WriteProtectionSet(w, ProtectionSet{}); }, 1),
            Packet("<Inclusions><vector></vector></Inclusions><Exclusions><vector></vector></Exclusions>"
                   "<Options><ProtectionSetAccessType>2</ProtectionSetAccessType>" + xidltest::PacketBody(logon) +
                   Traits("Gtob::Dto::ProtectionSetOptions") + "</Options>"));
  EXPECT_EQ(Written([](auto& w) { WriteBackupSource(w, BackupSource{}); }),
            Packet("<Item>" + std::string(xidltest::kNoUnit) + "</Item><Options>" + xidltest::kNoUnit + "</Options>"));
  BackupSet set;
  set.Exclusions.push_back(nullptr);
  EXPECT_EQ(Written([&](auto& w) { WriteBackupSet(w, set); }),
            Packet("<Inclusions><vector></vector></Inclusions><Exclusions><vector><item>" +
                   std::string(xidltest::kNoUnit) + "</item></vector></Exclusions>"));
}

// Excluded keys carry the key's two traits, excluded items none.
TEST(PlanSourceTypes, ExcludedKeysCarryTheKeyTraits) {
  const Gtob::Gxt::ItemKey key{u"m", "machine", "#00000000-0000-0000-0000-000000000001{x}"};
  const xidltest::SharedUnit keyUnit = xidltest::Shared(Gtob::Gxt::MakeItemKeyUnit(key, portest::Factory()));
  const std::string keyTraits = "<traits><trait  name=\"Is\" type=\"StringValue\">Gtob::Gxt::ItemKey</trait>"
                                "<trait  name=\"PrimaryKey\" type=\"NilValue\"></trait></traits>";
  ProtectionSet set;
  set.Exclusions.push_back(key);
  ProtectionSource source;
  source.Key = key;
  source.Options = xidltest::Shared(portest::Str(u"o"));
  set.Inclusions.push_back(source);
  EXPECT_EQ(Written([&](auto& w) { WriteProtectionSet(w, set); }, 1),
            Packet("<Inclusions><vector><item><Key>" + xidltest::UnitWire(keyUnit) + keyTraits + "</Key>" +
                   xidltest::UnitElement("Options", source.Options) + Traits("Gtob::Dto::ProtectionSource") +
                   "</item></vector></Inclusions><Exclusions><vector><item>" + xidltest::UnitWire(keyUnit) +
                   keyTraits + "</item></vector></Exclusions>" +
                   xidltest::PacketBody(Written([&](auto& w) {
                     Serialization::WriteField(w, "Options", ProtectionSetOptions{});
                   }, 1))));

  serialize_test::WholeContainers whole;
  WriteProtectionSet(whole, set);
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"container:Inclusions", "container:Exclusions"}));
  serialize_test::WholeContainers wholeItems;
  WriteBackupSet(wholeItems, BackupSet{{BackupSource{}}, {nullptr}});
  EXPECT_EQ(wholeItems.calls, (std::vector<std::string>{"container:Inclusions", "container:Exclusions"}));
}

}  // namespace

namespace {

std::string FactoryUnit(const char* name) {
  for (size_t i = 0; i < Xidl::kCheckInCount; ++i) {
    if (std::string(name) == Xidl::kCheckInTable[i].name) return portest::Describe(*Xidl::kCheckInTable[i].factory());
  }
  ADD_FAILURE() << name << " is not checked in";
  return "";
}

// What the catalogue fixes of the defaults, as they show in the factories' units.
TEST(PlanCatalogue, FactoriesWriteTheCataloguedDefaults) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"Gtob::Dto::DiskBackupOptions",
       {"ExcludePYX:0,", "ExcludePagefiles:0,", "CheckFileTimeStamp:0,", "ChunkBlockSize:0,",
        "ResetFreeBlocksList:0,", "Is='Gtob::Dto::DiskBackupOptions',Version=1,"}},
      {"Gtob::Dto::GfsParameters", {"BackupDays:127,", "WeeklyBackupDays:127,", "BackupTypeRule:1,"}},
      {"Gtob::Dto::TowerOfHanoiParameters", {"NumberOfSets:2,", "BackupTypeRule:1,"}},
      {"Gtob::Dto::ProtectionSetOptions", {"ProtectionSetAccessType:2,"}},
      {"Gtob::Dto::ProtectionSet", {"ProtectionSetAccessType:2,"}},
      {"Gtob::Dto::RunOnceParameters", {"BackupTime:nil{IsOptional='optional_type',is_null=1,}"}},
      {"Gtob::Dto::BackupSource", {"Item:nil{IsEmpty=nil,}", "Options:nil{IsEmpty=nil,}"}},
      {"Gtob::Dto::BackupScheme", {"Type:0,", "Parameters:nil{IsEmpty=nil,}"}},
      {"Gtob::Dto::ProtectionSource", {"LocalID:'',", "ItemType:'',", "PrimaryKey=nil,", "Is='Gtob::Gxt::ItemKey'"}},
  };
  for (const auto& [name, parts] : cases) {
    const std::string unit = FactoryUnit(name);
    for (const std::string& part : parts) EXPECT_NE(unit.find(part), std::string::npos) << name << ": " << part << "\n" << unit;
  }
}

}  // namespace

namespace {

TEST(PlanTypes, CommonParametersAndTheBackupRestriction) {
  xidltest::ExpectTypeTraits(&GetCommonProtectionParametersTraits, "Gtob::Dto::CommonProtectionParameters");
  xidltest::ExpectTypeTraits(&GetItemsBackupRestrictionTraits, "Gtob::Dto::ItemsBackupRestriction");
  // The account carries its type's trait list and the "TaskAffecting" field trait.
  const std::string logon = xidltest::PacketBody(Written([](auto& w) {
    Serialization::WriteField(w, "Account", AccessManagement::Logon{},
                              Serialization::MakeTraitList({{"TaskAffecting", "NilValue", ""}}));
  }, 0));
  EXPECT_NE(logon.find("<trait  name=\"TaskAffecting\" type=\"NilValue\"></trait></traits></Account>"),
            std::string::npos) << logon;
  EXPECT_EQ(Written([](auto& w) { WriteCommonProtectionParameters(w, CommonProtectionParameters{}); }),
            Packet("<UseCurrentUserCredentials>0</UseCurrentUserCredentials>" + logon +
                   "<BackupToFile>0</BackupToFile><ArchiveOwnerName></ArchiveOwnerName>"));

  Serialization::XMLPacketSerializer alone(2, 0);
  alone.WriteError(ElementDescriptor("BackupForbiddenReason"), Common::Error());
  std::vector<uint8_t> bytes;
  alone.GetData(bytes);
  EXPECT_EQ(Written([](auto& w) { WriteItemsBackupRestriction(w, ItemsBackupRestriction{}); }),
            Packet("<BackupAllowedStatus>1</BackupAllowedStatus>" +
                   xidltest::PacketBody(std::string(bytes.begin(), bytes.end()))));
  EXPECT_NE(FactoryUnit("Gtob::Dto::ItemsBackupRestriction").find("BackupAllowedStatus:1,"), std::string::npos);
}

}  // namespace

namespace {

// A field of another family's type as that family writes it, at the writer's version.
template <typename T>
std::string FieldOf(const char* name, const T& value, uint64_t version = 0) {
  return xidltest::PacketBody(Written([&](auto& w) { Serialization::WriteField(w, name, value); }, version));
}

TEST(PlanScheduleTypes, ScheduleItemsAndStagingRules) {
  const std::pair<const TypeTraitsList& (*)(), const char*> traits[] = {
      {&GetBackupScheduleItemTraits, "Gtob::Dto::BackupScheduleItem"},
      {&GetSimpleParametersTraits, "Gtob::Dto::SimpleParameters"},
      {&GetCustomParametersTraits, "Gtob::Dto::CustomParameters"},
      {&GetStagingRulesTraits, "Gtob::Dto::StagingRules"},
      {&GetStagingConfigurationTraits, "Gtob::Dto::StagingConfiguration"},
  };
  for (const auto& [accessor, name] : traits) xidltest::ExpectTypeTraits(accessor, name);

  const std::string kind = FieldOf("Kind", BackupKind{});
  const std::string schedule = FieldOf("Schedule", ScheduleManagement::Schedule{});
  EXPECT_NE(schedule.find("<Schedule version=\"7\">"), std::string::npos) << schedule;
  EXPECT_EQ(Written([](auto& w) { WriteBackupScheduleItem(w, BackupScheduleItem{}); }), Packet(kind + schedule));
  // Nested under version 1, the kind switches nothing.
  const std::string item = FieldOf("Kind", BackupKind{}, 1) + schedule;
  EXPECT_EQ(Written([](auto& w) { WriteSimpleParameters(w, SimpleParameters{}); }),
            Packet("<BackupSchedule version=\"1\">" + item + Traits("Gtob::Dto::BackupScheduleItem") +
                   "</BackupSchedule><BackupTypeRule>1</BackupTypeRule>"));
  const CustomParameters custom{{BackupScheduleItem{}, BackupScheduleItem{{2, 0}, {}}}};
  const std::string second = FieldOf("Kind", BackupKind{2, 0}, 1) + schedule;
  EXPECT_EQ(Written([&](auto& w) { WriteCustomParameters(w, custom); }),
            Packet("<Items><vector><item version=\"1\">" + item + Traits("Gtob::Dto::BackupScheduleItem") +
                   "</item><item version=\"1\">" + second + Traits("Gtob::Dto::BackupScheduleItem") +
                   "</item></vector></Items>"));

  const std::string period = FieldOf("DeleteOlderBackupsTimePeriod", Common::TimePeriod{});
  EXPECT_NE(period.find("<PeriodType>4</PeriodType><Value>0</Value>"), std::string::npos) << period;
  EXPECT_EQ(Written([](auto& w) { WriteStagingRules(w, StagingRules{}); }),
            Packet("<BeforeBackup>0</BeforeBackup><AfterBackup>0</AfterBackup><OnSchedule>0</OnSchedule>" +
                   FieldOf("RetentionSchedule", ScheduleManagement::Schedule{}) + period +
                   FieldOf("DeleteYoungerBackupsTimePeriod", Common::TimePeriod{}) +
                   "<BackupUpperLimitSize>0</BackupUpperLimitSize><BackupCountUpperLimit>0</BackupCountUpperLimit>"
                   "<ConsolidateBackup>0</ConsolidateBackup><StagingOperationType>0</StagingOperationType>"
                   "<BackupSetIndex><optional_type><is_null>1</is_null></optional_type></BackupSetIndex>"));
  StagingRules set;
  set.BackupSetIndex.Set(3);
  set.BackupUpperLimitSize = 1ull << 40;
  const std::string written = Written([&](auto& w) { WriteStagingRules(w, set); }, 1);
  EXPECT_NE(written.find("<BackupUpperLimitSize>1099511627776</BackupUpperLimitSize>"), std::string::npos);
  EXPECT_NE(written.find("<BackupSetIndex><optional_type><is_null>0</is_null><value>3</value></optional_type>"),
            std::string::npos) << written;
}

TEST(PlanScheduleTypes, StagingConfigurationWithAndWithoutRules) {
  const std::string window = FieldOf("TaskExecutionWindow", ConfigurationManagement::TaskExecutionWindowConfigurationEx{});
  EXPECT_EQ(Written([](auto& w) { WriteStagingConfiguration(w, StagingConfiguration{}); }),
            Packet("<StagingRulesSet><list></list></StagingRulesSet><MaintenanceWindow><optional_type>"
                   "<is_null>1</is_null></optional_type></MaintenanceWindow><CleanUpIfNoSpace>0</CleanUpIfNoSpace>" +
                   window));
  StagingConfiguration configuration;
  configuration.StagingRulesSet.resize(2);
  configuration.StagingRulesSet.back().OnSchedule = true;
  configuration.MaintenanceWindow.Set(ScheduleManagement::TimeIntervalCondition{});
  const std::string rules = xidltest::PacketBody(Written([](auto& w) { WriteStagingRules(w, StagingRules{}); }, 1));
  StagingRules onSchedule;
  onSchedule.OnSchedule = true;
  const std::string second = xidltest::PacketBody(Written([&](auto& w) { WriteStagingRules(w, onSchedule); }, 1));
  const std::string condition = FieldOf("value", ScheduleManagement::TimeIntervalCondition{}, 1);
  EXPECT_NE(condition.find("<value version=\"7\">"), std::string::npos) << condition;
  EXPECT_EQ(Written([&](auto& w) { WriteStagingConfiguration(w, configuration); }, 1),
            Packet("<StagingRulesSet><list><item>" + rules + Traits("Gtob::Dto::StagingRules") + "</item><item>" +
                   second + Traits("Gtob::Dto::StagingRules") + "</item></list></StagingRulesSet><MaintenanceWindow>"
                   "<optional_type><is_null>0</is_null>" + condition + "</optional_type></MaintenanceWindow>"
                   "<CleanUpIfNoSpace>0</CleanUpIfNoSpace>" + FieldOf("TaskExecutionWindow",
                   ConfigurationManagement::TaskExecutionWindowConfigurationEx{}, 1)));

  // Whole containers: the list of rules and the vector of schedule items go to the serializer in one call.
  serialize_test::WholeContainers whole;
  WriteStagingConfiguration(whole, configuration);
  WriteCustomParameters(whole, CustomParameters{{BackupScheduleItem{}}});
  ASSERT_FALSE(whole.calls.empty());
  EXPECT_EQ(whole.calls.front(), "list:StagingRulesSet");
  EXPECT_NE(std::find(whole.calls.begin(), whole.calls.end(), "container:Items"), whole.calls.end());
  std::vector<uint8_t> bytes;
  whole.GetData(bytes);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("<StagingRulesSet>"), std::string::npos);
}

TEST(PlanCatalogue, ScheduleDefaultsInTheStagingUnits) {
  const std::string rules = FactoryUnit("Gtob::Dto::StagingRules");
  EXPECT_NE(rules.find("DeleteOlderBackupsTimePeriod:(PeriodType:4,Value:0,)"), std::string::npos) << rules;
  EXPECT_NE(rules.find("DeleteYoungerBackupsTimePeriod:(PeriodType:4,Value:0,)"), std::string::npos) << rules;
  EXPECT_NE(rules.find("BackupSetIndex:nil{IsOptional='optional_type',is_null=1,}"), std::string::npos) << rules;
  EXPECT_NE(FactoryUnit("Gtob::Dto::SimpleParameters").find("BackupTypeRule:1,"), std::string::npos);
  const std::string configuration = FactoryUnit("Gtob::Dto::StagingConfiguration");
  EXPECT_NE(configuration.find("MaintenanceWindow:nil{IsOptional='optional_type',is_null=1,}"), std::string::npos)
      << configuration;
  EXPECT_NE(FactoryUnit("Gtob::Dto::BackupScheduleItem").find("MaxDelayPeriod:-1,"), std::string::npos);
}

}  // namespace
