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
#include "xidl/policy_common.h"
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

// This is the text a default GUID must have in a packet. It stands for the unset ID, OwnerID and
// CentralizedProtectionPlan members in the expected strings below; in the described factory units
// the same value shows as guid0.
const char kZeroGuid[] = "00000000-0000-0000-0000-000000000000";

// The XML writer puts the traits of an element at its end: the type's list, then the field's.
std::string TraitBlock(std::initializer_list<std::pair<const char*, const char*>> traits) {
  // Pairs come out in the order given, and that order matters because the result is compared as
  // exact text, down to the two spaces after "trait". It covers only traits without a value:
  // {"PrimaryKey", "NilValue"} gives an element with nothing between its tags. Traits with a
  // value, such as TemplateSource, are spelled out in the tests that need them.
  std::string out = "<traits>";
  for (const auto& [name, kind] : traits) out += std::string("<trait  name=\"") + name + "\" type=\"" + kind + "\"></trait>";
  return out + "</traits>";
}

// A Write function called directly puts out only the fields of its type. The type's trait list and
// version appear only when the value is nested in an element or item, so the trait lists are
// checked here through their accessors instead.
TEST(PlanOptionTypes, DiskAndFileBackupOptions) {
  xidltest::ExpectTypeTraits(&GetDiskBackupOptionsTraits, "Gtob::Dto::DiskBackupOptions");
  xidltest::ExpectTypeTraits(&GetFileBackupOptionsTraits, "Gtob::Dto::FileBackupOptions");
  EXPECT_EQ(Written([](auto& w) { WriteDiskBackupOptions(w, DiskBackupOptions{}); }),
            Packet("<ExcludePYX>0</ExcludePYX><ExcludePagefiles>0</ExcludePagefiles>"
                   "<CheckFileTimeStamp>0</CheckFileTimeStamp><ChunkBlockSize>0</ChunkBlockSize>"
                   "<ResetFreeBlocksList>0</ResetFreeBlocksList>"));
  // The braces follow the member order, which is also the wire order: true, false, true, 4096,
  // true becomes 1, 0, 1, 4096, 1. Writing at version 9 must leave the text in the same form as
  // the default version does, since none of these fields is a nested type.
  EXPECT_EQ(Written([](auto& w) { WriteDiskBackupOptions(w, DiskBackupOptions{true, false, true, 4096, true}); }, 9),
            Packet("<ExcludePYX>1</ExcludePYX><ExcludePagefiles>0</ExcludePagefiles>"
                   "<CheckFileTimeStamp>1</CheckFileTimeStamp><ChunkBlockSize>4096</ChunkBlockSize>"
                   "<ResetFreeBlocksList>1</ResetFreeBlocksList>"));
  // This type writes no fields, so its packet body stays empty whatever version the writer is at.
  EXPECT_EQ(Written([](auto& w) { WriteFileBackupOptions(w, FileBackupOptions{}); }, 3), Packet(""));
}

TEST(PlanRuleTypes, RulesInVectorsAndNamedRulesWithTheirTraits) {
  xidltest::ExpectTypeTraits(&GetCompositeRuleTraits, "Gtob::Dto::CompositeRule");
  xidltest::ExpectTypeTraits(&GetCentralizedProtectionRulesTraits, "Gtob::Dto::CentralizedProtectionRules");
  EXPECT_EQ(Written([](auto& w) { WriteCentralizedProtectionRules(w, CentralizedProtectionRules{}); }),
            Packet("<RulesType>0</RulesType><Rules><vector></vector></Rules><NamedRules><vector></vector></NamedRules>"));
  // The second rule holds a "<" so that escaping is covered too: a<b must arrive as a&lt;b. The
  // named rule is a nested type, while the plain rules are strings and carry neither version nor
  // traits.
  const CentralizedProtectionRules rules{7, {u"os=linux", u"a<b"}, {{u"Group", u"Web"}}};
  const std::string named = "<PropertyName>Group</PropertyName><PropertyValue>Web</PropertyValue>" +
                            Traits("Gtob::Dto::CompositeRule");
  // At the default version the writer has to switch to version 1 for a CompositeRule, so the item
  // is marked version="1". The type's traits close the item, after its two fields.
  EXPECT_EQ(Written([&](auto& w) { WriteCentralizedProtectionRules(w, rules); }),
            Packet("<RulesType>7</RulesType><Rules><vector><item>os=linux</item><item>a&lt;b</item></vector></Rules>"
                   "<NamedRules><vector><item version=\"1\">" + named + "</item></vector></NamedRules>"));
  // Already at the module version, an item carries no version.
  EXPECT_EQ(Written([&](auto& w) { WriteCentralizedProtectionRules(w, rules); }, 1),
            Packet("<RulesType>7</RulesType><Rules><vector><item>os=linux</item><item>a&lt;b</item></vector></Rules>"
                   "<NamedRules><vector><item>" + named + "</item></vector></NamedRules>"));

  // This serializer accepts a container in a single call and records the call as a kind and a
  // field name. RulesType is not a container, so it is absent from the record and is written in
  // the ordinary way. In the packet each container appears as a "whole" element instead of under
  // its field name, and the named rule in it has no version or trait list.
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
  // The table pairs each accessor with the exact class name its trait list must give. Passing the
  // function instead of its result lets the helper make the call itself. A new type of this family
  // needs a row here, or its trait list goes unchecked by this test.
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
  // This is a default BackupKind as a nested field: the switch to version 1 is marked on the
  // element and the type's traits come last. The first case below writes the same value directly
  // and so gets only Type and DataType.
  const std::string kind = "<Kind version=\"1\"><Type>0</Type><DataType>0</DataType>" +
                           Traits("Gtob::Dto::BackupKind") + "</Kind>";
  // A default TimeOfDay is written from the smallest part up: second, minute, hour. The text is
  // shared by the BackupTimeOfDay of GfsParameters and the TimePart of DateTime, both of which
  // wrap it in an element marked version="7".
  const std::string midnight = "<Second>0</Second><Minute>0</Minute><Hour>0</Hour>" +
                               Traits("ScheduleManagement::TimeOfDay");
  // Both strings are built while the table is filled, so the loop at the end only compares them.
  // The name goes into the failure message, and since the check does not stop the test, one wrong
  // type does not hide the others.
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  };
  // Not every default is zero: NumberOfSets is 2, the two day fields of GfsParameters are 127 and
  // BackupTypeRule is 1, so zeroing a structure does not give its default. Empty members keep
  // their elements as well: an unset alarm leaves an empty Alarm, an unset unit the empty unit's
  // text, and an unset optional is_null 1.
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
  // Two backup tasks with different last digits show that list order is kept, and the untouched
  // ServiceTasks still gives an empty list. The ID keeps its two field traits when it has a value;
  // the task items have none.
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
  // The inner braces are day, month, year and then second, minute, hour, so {5, 30, 23} means
  // 23:30:05 and must come out as Second 5, Minute 30, Hour 23. Six different numbers make any
  // swapped pair visible.
  once.BackupTime.Set(DateTime{{27, 12, 2026}, {5, 30, 23}});
  // The writer starts at 7, which is also the version of the date and time parts, yet they are
  // still marked. The optional's value first switches the writer to 1 for DateTime, and each part
  // then switches it from 1 back to 7. The optional_type wrapper itself has no version.
  EXPECT_EQ(Written([&](auto& w) { WriteRunOnceParameters(w, once); }, 7),
            Packet("<Kind version=\"1\"><Type>3</Type><DataType>4</DataType>" + Traits("Gtob::Dto::BackupKind") +
                   "</Kind><BackupTime><optional_type><is_null>0</is_null><value version=\"1\"><DatePart version=\"7\">"
                   "<Day>27</Day><Month>12</Month><Year>2026</Year>" + Traits("ScheduleManagement::Date") +
                   "</DatePart><TimePart version=\"7\"><Second>5</Second><Minute>30</Minute><Hour>23</Hour>" +
                   Traits("ScheduleManagement::TimeOfDay") + "</TimePart>" + Traits("Gtob::Dto::DateTime") +
                   "</value></optional_type></BackupTime>"));

  BackupScheme scheme;
  scheme.Type = 5;
  // The parameters are an arbitrary unit, here a composite with one number, and the scheme does
  // not tie it to its Type of 5. The expected element is built from the same shared unit, so the
  // test checks that the unit is passed on whole and under the right name.
  scheme.Parameters = xidltest::Shared(portest::Composite("NumberOfSets", portest::U32(3)));
  EXPECT_EQ(Written([&](auto& w) { WriteBackupScheme(w, scheme); }),
            Packet("<Type>5</Type>" + xidltest::UnitElement("Parameters", scheme.Parameters)));

  TowerOfHanoiParameters hanoi;
  // An alarm that is set is written by its concrete type: polyType comes first, then the fields.
  // Only the start of the element is compared, because the rest belongs to the alarm's own family.
  // Compare the defaults above, where a null pointer leaves Alarm empty.
  hanoi.BasicAlarm = std::make_shared<ScheduleManagement::TimeAlarm>();
  const std::string alarm = Written([&](auto& w) { WriteTowerOfHanoiParameters(w, hanoi); });
  EXPECT_NE(alarm.find("<BasicAlarm><Alarm><polyType>1</polyType><OnceADayFlag>0</OnceADayFlag><impl"),
            std::string::npos)
      << alarm;
}

TEST(PlanSourceTypes, DefaultsAndItemsAsUnits) {
  // The expected credentials come from the writer of their own family, so this test need not
  // repeat that type's layout. They are written at version 1 because the options around them are,
  // and version marks depend on the version the writer is at.
  const std::string logon = Written([](auto& w) {
    Serialization::WriteField(w, "CommonCredentials", AccessManagement::Logon{});
  }, 1);
  EXPECT_EQ(Written([](auto& w) { WriteProtectionSetOptions(w, ProtectionSetOptions{}); }, 1),
            Packet("<ProtectionSetAccessType>2</ProtectionSetAccessType>" + xidltest::PacketBody(logon)));
  // The nested Options element has no version mark here: the writer is already at 1, the version
  // of ProtectionSetOptions. Its traits still follow the fields, since they do not depend on a
  // version switch.
  EXPECT_EQ(Written([](auto& w) { WriteProtectionSet(w, ProtectionSet{}); }, 1),
            Packet("<Inclusions><vector></vector></Inclusions><Exclusions><vector></vector></Exclusions>"
                   "<Options><ProtectionSetAccessType>2</ProtectionSetAccessType>" + xidltest::PacketBody(logon) +
                   Traits("Gtob::Dto::ProtectionSetOptions") + "</Options>"));
  EXPECT_EQ(Written([](auto& w) { WriteBackupSource(w, BackupSource{}); }),
            Packet("<Item>" + std::string(xidltest::kNoUnit) + "</Item><Options>" + xidltest::kNoUnit + "</Options>"));
  BackupSet set;
  // A null entry in the vector is not dropped. It keeps its place as an item with the empty unit,
  // so the number of items on the wire equals the size of the vector.
  set.Exclusions.push_back(nullptr);
  EXPECT_EQ(Written([&](auto& w) { WriteBackupSet(w, set); }),
            Packet("<Inclusions><vector></vector></Inclusions><Exclusions><vector><item>" +
                   std::string(xidltest::kNoUnit) + "</item></vector></Exclusions>"));
}

// Excluded keys carry the key's two traits, excluded items none.
TEST(PlanSourceTypes, ExcludedKeysCarryTheKeyTraits) {
  // One key is used twice below, as the Key of an included source and as an excluded item. Both
  // places must give the same unit and the same traits, which is why the expected text is built
  // once and reused.
  const Gtob::Gxt::ItemKey key{u"m", "machine", "#00000000-0000-0000-0000-000000000001{x}"};
  const xidltest::SharedUnit keyUnit = xidltest::Shared(Gtob::Gxt::MakeItemKeyUnit(key, portest::Factory()));
  // The class name is the value of the first trait, and PrimaryKey follows without one. This order
  // is part of the expected text. It is written out by hand because TraitBlock cannot give a trait
  // a value.
  const std::string keyTraits = "<traits><trait  name=\"Is\" type=\"StringValue\">Gtob::Gxt::ItemKey</trait>"
                                "<trait  name=\"PrimaryKey\" type=\"NilValue\"></trait></traits>";
  ProtectionSet set;
  set.Exclusions.push_back(key);
  ProtectionSource source;
  source.Key = key;
  source.Options = xidltest::Shared(portest::Str(u"o"));
  set.Inclusions.push_back(source);
  // The set is written as inclusions, exclusions, options. An included source is a nested type, so
  // its item ends with the traits of ProtectionSource after Key and Options. An excluded key is
  // written as a bare unit, so its item holds just the unit and the key's own traits.
  EXPECT_EQ(Written([&](auto& w) { WriteProtectionSet(w, set); }, 1),
            Packet("<Inclusions><vector><item><Key>" + xidltest::UnitWire(keyUnit) + keyTraits + "</Key>" +
                   xidltest::UnitElement("Options", source.Options) + Traits("Gtob::Dto::ProtectionSource") +
                   "</item></vector></Inclusions><Exclusions><vector><item>" + xidltest::UnitWire(keyUnit) +
                   keyTraits + "</item></vector></Exclusions>" +
                   xidltest::PacketBody(Written([&](auto& w) {
                     // The options were left at their defaults, so a default value written under
                     // the same name gives the expected element. It has to be written at version 1
                     // like the set; at another version the element would carry a version mark and
                     // the texts would differ.
                     Serialization::WriteField(w, "Options", ProtectionSetOptions{});
                   }, 1))));

  serialize_test::WholeContainers whole;
  WriteProtectionSet(whole, set);
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"container:Inclusions", "container:Exclusions"}));
  // A second recorder is used because calls pile up in one object, and the names here are the same
  // as those of ProtectionSet. Options of a ProtectionSet is a single value, so it does not show
  // up among the recorded calls.
  serialize_test::WholeContainers wholeItems;
  WriteBackupSet(wholeItems, BackupSet{{BackupSource{}}, {nullptr}});
  EXPECT_EQ(wholeItems.calls, (std::vector<std::string>{"container:Inclusions", "container:Exclusions"}));
}

}  // namespace

namespace {

std::string FactoryUnit(const char* name) {
  // The table is searched by class name and compared as text, since two equal names need not be
  // the same pointer. The matching factory is run and its unit described as one string, in which
  // the tests then look for parts.
  for (size_t i = 0; i < Xidl::kCheckInCount; ++i) {
    if (std::string(name) == Xidl::kCheckInTable[i].name) return portest::Describe(*Xidl::kCheckInTable[i].factory());
  }
  // An unknown name records a failure but does not stop the test. The empty string returned then
  // matches none of the parts looked for, so the caller reports failures as well instead of using
  // a missing factory.
  ADD_FAILURE() << name << " is not checked in";
  return "";
}

// What the catalogue fixes of the defaults, as they show in the factories' units.
TEST(PlanCatalogue, FactoriesWriteTheCataloguedDefaults) {
  // Each part is looked up on its own, so this table fixes values and traits but not their order.
  // The comma after a number belongs to the match: "ChunkBlockSize:0," would not accept 05. Traits
  // stand in braces after the value, as in nil{IsEmpty=nil,} for an empty unit. For ProtectionSet
  // the part found lies in its nested options.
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
    // The whole unit is printed with a missing part, because a failed search alone would not show
    // what the factory wrote instead.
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

  // The reason is a Common::Error, which is written through the serializer's WriteError and not as
  // a field of a plan type. A serializer of its own therefore produces the expected element, and
  // its packet body is joined to the status, whose default is 1.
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
  // The packet wrapper is taken off so that the element can be joined into a larger expected text.
  // The version must be that of the surrounding type: a BackupKind written at 0 gives an element
  // marked version="1", while the same value written at 1 gives one without a mark.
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
  // This check also allows the text to be reused below. The schedule has version 7, so it is
  // marked version="7" whether the writer comes from 0 or from 1, and the one string fits both the
  // direct write and the nested items. The kind has version 1 and needs a text for each case.
  EXPECT_NE(schedule.find("<Schedule version=\"7\">"), std::string::npos) << schedule;
  EXPECT_EQ(Written([](auto& w) { WriteBackupScheduleItem(w, BackupScheduleItem{}); }), Packet(kind + schedule));
  // Nested under version 1, the kind switches nothing.
  const std::string item = FieldOf("Kind", BackupKind{}, 1) + schedule;
  EXPECT_EQ(Written([](auto& w) { WriteSimpleParameters(w, SimpleParameters{}); }),
            Packet("<BackupSchedule version=\"1\">" + item + Traits("Gtob::Dto::BackupScheduleItem") +
                   "</BackupSchedule><BackupTypeRule>1</BackupTypeRule>"));
  // The second item has kind {2, 0} and a default schedule. It differs from the first only in its
  // Type, enough to show that both items are written and in which order.
  const CustomParameters custom{{BackupScheduleItem{}, BackupScheduleItem{{2, 0}, {}}}};
  const std::string second = FieldOf("Kind", BackupKind{2, 0}, 1) + schedule;
  // Both items are marked version="1", not just the first: after an item the writer is back at the
  // outer version and has to switch again for the next.
  EXPECT_EQ(Written([&](auto& w) { WriteCustomParameters(w, custom); }),
            Packet("<Items><vector><item version=\"1\">" + item + Traits("Gtob::Dto::BackupScheduleItem") +
                   "</item><item version=\"1\">" + second + Traits("Gtob::Dto::BackupScheduleItem") +
                   "</item></vector></Items>"));

  // A default period is not all zero: its type is 4 and its value 0. The text is checked before it
  // is used in the expected packet, where the two period fields differ only in name.
  const std::string period = FieldOf("DeleteOlderBackupsTimePeriod", Common::TimePeriod{});
  EXPECT_NE(period.find("<PeriodType>4</PeriodType><Value>0</Value>"), std::string::npos) << period;
  EXPECT_EQ(Written([](auto& w) { WriteStagingRules(w, StagingRules{}); }),
            Packet("<BeforeBackup>0</BeforeBackup><AfterBackup>0</AfterBackup><OnSchedule>0</OnSchedule>" +
                   FieldOf("RetentionSchedule", ScheduleManagement::Schedule{}) + period +
                   FieldOf("DeleteYoungerBackupsTimePeriod", Common::TimePeriod{}) +
                   "<BackupUpperLimitSize>0</BackupUpperLimitSize><BackupCountUpperLimit>0</BackupCountUpperLimit>"
                   "<ConsolidateBackup>0</ConsolidateBackup><StagingOperationType>0</StagingOperationType>"
                   "<BackupSetIndex><optional_type><is_null>1</is_null></optional_type></BackupSetIndex>"));
  // Setting the optional turns is_null to 0 and adds a value element, without version or traits
  // because it is a plain number. The size limit is 1 shifted left by 40, or 1099511627776, which
  // does not fit in 32 bits and so shows that the field is written at full width.
  StagingRules set;
  set.BackupSetIndex.Set(3);
  set.BackupUpperLimitSize = 1ull << 40;
  const std::string written = Written([&](auto& w) { WriteStagingRules(w, set); }, 1);
  EXPECT_NE(written.find("<BackupUpperLimitSize>1099511627776</BackupUpperLimitSize>"), std::string::npos);
  EXPECT_NE(written.find("<BackupSetIndex><optional_type><is_null>0</is_null><value>3</value></optional_type>"),
            std::string::npos) << written;
}

TEST(PlanScheduleTypes, StagingConfigurationWithAndWithoutRules) {
  // The window belongs to another family and follows the optional and the flag in wire order. It
  // is built again at version 1 further down, since the configuration is then written at 1.
  const std::string window = FieldOf("TaskExecutionWindow", ConfigurationManagement::TaskExecutionWindowConfigurationEx{});
  EXPECT_EQ(Written([](auto& w) { WriteStagingConfiguration(w, StagingConfiguration{}); }),
            Packet("<StagingRulesSet><list></list></StagingRulesSet><MaintenanceWindow><optional_type>"
                   "<is_null>1</is_null></optional_type></MaintenanceWindow><CleanUpIfNoSpace>0</CleanUpIfNoSpace>" +
                   window));
  StagingConfiguration configuration;
  // Resizing gives two default rules and only the last one is changed, so the expected items
  // differ in OnSchedule alone. That is enough to catch a lost, repeated or reordered item.
  configuration.StagingRulesSet.resize(2);
  configuration.StagingRulesSet.back().OnSchedule = true;
  configuration.MaintenanceWindow.Set(ScheduleManagement::TimeIntervalCondition{});
  // The rules are written at 1 to match the configuration that holds them. With the writer already
  // at their version, the list items carry no version mark but still end with the traits of
  // StagingRules.
  const std::string rules = xidltest::PacketBody(Written([](auto& w) { WriteStagingRules(w, StagingRules{}); }, 1));
  StagingRules onSchedule;
  onSchedule.OnSchedule = true;
  const std::string second = xidltest::PacketBody(Written([&](auto& w) { WriteStagingRules(w, onSchedule); }, 1));
  // The optional writes its content as an element named "value", so the condition is built under
  // that name. Its version is 7, and it is therefore marked even though the configuration around
  // it is at 1.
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
  // Two structures go into one recorder, so their calls form a single sequence. The rules are the
  // first field of the first structure and must be at the front. The schedule items come later,
  // and they are searched for because other containers may be recorded before them. The prefix
  // tells a list from a vector.
  WriteStagingConfiguration(whole, configuration);
  WriteCustomParameters(whole, CustomParameters{{BackupScheduleItem{}}});
  ASSERT_FALSE(whole.calls.empty());
  EXPECT_EQ(whole.calls.front(), "list:StagingRulesSet");
  EXPECT_NE(std::find(whole.calls.begin(), whole.calls.end(), "container:Items"), whole.calls.end());
  std::vector<uint8_t> bytes;
  whole.GetData(bytes);
  // A container taken whole is not written under its field name, so finding this tag would mean
  // that the ordinary item-by-item path had run.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("<StagingRulesSet>"), std::string::npos);
}

TEST(PlanCatalogue, ScheduleDefaultsInTheStagingUnits) {
  // Nested composites appear in parentheses after the field name, and an unset optional as nil
  // with is_null=1. These are the defaults the packet tests see for the same types, here read from
  // the factories, so the two sources have to agree.
  const std::string rules = FactoryUnit("Gtob::Dto::StagingRules");
  EXPECT_NE(rules.find("DeleteOlderBackupsTimePeriod:(PeriodType:4,Value:0,)"), std::string::npos) << rules;
  EXPECT_NE(rules.find("DeleteYoungerBackupsTimePeriod:(PeriodType:4,Value:0,)"), std::string::npos) << rules;
  EXPECT_NE(rules.find("BackupSetIndex:nil{IsOptional='optional_type',is_null=1,}"), std::string::npos) << rules;
  EXPECT_NE(FactoryUnit("Gtob::Dto::SimpleParameters").find("BackupTypeRule:1,"), std::string::npos);
  const std::string configuration = FactoryUnit("Gtob::Dto::StagingConfiguration");
  EXPECT_NE(configuration.find("MaintenanceWindow:nil{IsOptional='optional_type',is_null=1,}"), std::string::npos)
      << configuration;
  // The item has only a kind and a schedule, and the kind holds just Type and DataType. The delay
  // of -1 therefore comes from the nested schedule's default.
  EXPECT_NE(FactoryUnit("Gtob::Dto::BackupScheduleItem").find("MaxDelayPeriod:-1,"), std::string::npos);
}

}  // namespace

namespace {

TEST(PlanTypes, StageDefaultsWithFieldTraitsAndItsPostAction) {
  xidltest::ExpectTypeTraits(&GetStageTraits, "Gtob::Dto::Stage");
  xidltest::ExpectTypeTraits(&GetDataRouteTraits, "Gtob::Dto::DataRoute");
  xidltest::ExpectTypeTraits(&GetProtectionOptionsTraits, "Gtob::Dto::ProtectionOptions");
  xidltest::ExpectTypeTraits(&GetProtectionPlanTraits, "Gtob::Dto::ProtectionPlan");
  xidltest::ExpectTypeTraits(&GetBackupPlanTraits, "Gtob::Dto::BackupPlan");
  // The opening tag is left out on purpose while the closing one is included. The text can then
  // finish a list that already holds a type's traits, or follow a bare opening tag where the field
  // has no others.
  const std::string taskAffecting = "<trait  name=\"TaskAffecting\" type=\"NilValue\"></trait></traits>";
  const std::string configuration = FieldOf("Configuration", StagingConfiguration{});
  const std::string written = Written([](auto& w) { WriteStage(w, Stage{}); });
  // Configuration has both the type's traits and a field trait in one list. The expected text cuts
  // the closing tags off the element, appends TaskAffecting and closes it again. ValidationOptions
  // is an optional without type traits, so its list is opened just for the field's. Trait order
  // counts: LocationUri starts with CDPAffecting, ArchiveName with TemplateInstantiation.
  EXPECT_EQ(written,
            Packet("<LocationUri><traits><trait  name=\"CDPAffecting\" type=\"NilValue\"></trait><trait  name=\""
                   "TemplateInstantiation\" type=\"NilValue\"></trait><trait  name=\"TemplateProhibitedExclusions\" "
                   "type=\"StringValue\">\\/:</trait></traits></LocationUri><LocationUriType>0</LocationUriType>"
                   "<ArchiveName><traits><trait  name=\"TemplateInstantiation\" type=\"NilValue\"></trait><trait  "
                   "name=\"CDPAffecting\" type=\"NilValue\"></trait></traits></ArchiveName><ArchiveDisplayName>"
                   "<traits><trait  name=\"TemplateInstantiation\" type=\"NilValue\"></trait></traits>"
                   "</ArchiveDisplayName><ArchiveComments></ArchiveComments><SliceComments></SliceComments>" +
                   FieldOf("LocationCredentials", AccessManagement::Logon{}) +
                   "<UseProtectionPlanCredentials>1</UseProtectionPlanCredentials>" +
                   configuration.substr(0, configuration.size() - std::string("</traits></Configuration>").size()) +
                   taskAffecting + "</Configuration><DestinationKind>0</DestinationKind><ValidationOptions>"
                   "<optional_type><is_null>1</is_null></optional_type><traits>" + taskAffecting +
                   "</ValidationOptions><PostAction>" + xidltest::kNoUnit + "</PostAction><LocationScript>"
                   "<optional_type><is_null>1</is_null></optional_type><traits><trait  name=\"TemplateSource\" "
                   "type=\"StringValue\">Location Script</trait></traits></LocationScript><VaultID></VaultID>"));

  // A stage with an action of its own and a validation set: the action's unit, the validation under 10.
  Stage stage;
  stage.ValidationOptions.Set(PolicyManagement::ArchiveValidationInfo{});
  // The validation info has version 10, so the optional's value is marked when the stage is
  // written at 1. Only the start of the ValidationOptions element is compared; the field's traits
  // after it are covered by the default packet above.
  const std::string validation = FieldOf("value", PolicyManagement::ArchiveValidationInfo{}, 1);
  EXPECT_NE(validation.find("<value version=\"10\">"), std::string::npos) << validation;
  const std::string set = Written([&](auto& w) { WriteStage(w, stage); }, 1);
  EXPECT_NE(set.find("<ValidationOptions><optional_type><is_null>0</is_null>" + validation + "</optional_type>"),
            std::string::npos) << set;
}

TEST(PlanTypes, RoutesAndTheirStages) {
  // The field trait stands outside optional_type, directly in MaintenanceWindow, so it is written
  // even when the optional is null. The string serves both packets below because neither route
  // sets a window.
  const std::string window = "<MaintenanceWindow><optional_type><is_null>1</is_null></optional_type><traits><trait  "
                             "name=\"TaskAffecting\" type=\"NilValue\"></trait></traits></MaintenanceWindow>";
  EXPECT_EQ(Written([](auto& w) { WriteDataRoute(w, DataRoute{}); }),
            Packet("<Stages><list></list></Stages>" + window + "<ArchiveSlicing>" + xidltest::kNoUnit +
                   "</ArchiveSlicing>"));
  DataRoute route;
  route.Stages.emplace_back();
  route.Stages.emplace_back();
  // Only the second stage gets a VaultID, which makes the two expected bodies differ and so fixes
  // the order of the list.
  route.Stages.back().VaultID = u"v2";
  // The stage bodies are written at 1 because a list item switches the writer to the version of
  // Stage before its fields. Written at 0, nested elements could carry version marks that are
  // absent inside the route.
  const std::string first = xidltest::PacketBody(Written([&](auto& w) { WriteStage(w, route.Stages.front()); }, 1));
  const std::string second = xidltest::PacketBody(Written([&](auto& w) { WriteStage(w, route.Stages.back()); }, 1));
  EXPECT_EQ(Written([&](auto& w) { WriteDataRoute(w, route); }),
            Packet("<Stages><list><item version=\"1\">" + first + Traits("Gtob::Dto::Stage") +
                   "</item><item version=\"1\">" + second + Traits("Gtob::Dto::Stage") + "</item></list></Stages>" +
                   window + "<ArchiveSlicing>" + xidltest::kNoUnit + "</ArchiveSlicing>"));
  serialize_test::WholeContainers whole;
  WriteDataRoute(whole, route);
  ASSERT_FALSE(whole.calls.empty());
  // Only the first recorded call is fixed. The stages have to arrive as one list before anything
  // else of the route is handed over whole.
  EXPECT_EQ(whole.calls.front(), "list:Stages");
}

TEST(PlanTypes, PlansInWireOrder) {
  // The options hold records of other families with their own versions, 55 for the backup options
  // and 10 for the conversion. The same text serves both kinds of plan, since both are written at
  // the default version.
  const std::string options = FieldOf("Options", ProtectionOptions{});
  EXPECT_NE(options.find("<BackupOptions version=\"55\">"), std::string::npos);
  EXPECT_NE(options.find("<ConversionToVM version=\"10\">"), std::string::npos);
  const std::string protection = Written([](auto& w) { WriteProtectionPlan(w, ProtectionPlan{}); });
  const std::string primaryKey = "<traits><trait  name=\"PrimaryKey\" type=\"NilValue\"></trait></traits>";
  // Scheme has a field trait besides its type's traits, so TaskAffecting is inserted right before
  // the closing tags. The element is built twice, once to insert into and once to work out the
  // position from its length. Enabled defaults to 1, and its trait follows the value inside the
  // element.
  EXPECT_EQ(protection,
            Packet(std::string("<ID>") + kZeroGuid + primaryKey + "</ID><Origin>0</Origin><Name><traits><trait  "
                   "name=\"TemplateSource\" type=\"StringValue\">Plan Name</trait></traits></Name><Label></Label>"
                   "<Comments></Comments>" + FieldOf("Scheme", BackupScheme{}).insert(
                       FieldOf("Scheme", BackupScheme{}).size() - std::string("</traits></Scheme>").size(),
                       "<trait  name=\"TaskAffecting\" type=\"NilValue\"></trait>") +
                   FieldOf("Target", ProtectionSet{}) + FieldOf("Route", DataRoute{}) + options +
                   "<Enabled>1<traits><trait  name=\"TaskAffecting\" type=\"NilValue\"></trait></traits></Enabled>"
                   "<OwnerID>" + kZeroGuid + "</OwnerID><BootableMediaPlan>0</BootableMediaPlan>"));
  // Both texts are empty in the default packet, which cannot show whether each member goes to its
  // own element. With the values L and C a mix-up of the two would be visible.
  ProtectionPlan labelled;
  labelled.Label = u"L";
  labelled.Comments = u"C";
  const std::string order = Written([&](auto& w) { WriteProtectionPlan(w, labelled); });
  EXPECT_LT(order.find("<Label>L</Label>"), order.find("<Comments>C</Comments>"));

  // A backup plan is not a protection plan with more fields. Here ID has no PrimaryKey trait and
  // Scheme no TaskAffecting trait, and Target is a BackupSet. Scheme also comes after Route and
  // the options, whereas the protection plan writes it before Target.
  EXPECT_EQ(Written([](auto& w) { WriteBackupPlan(w, BackupPlan{}); }),
            Packet(std::string("<ID>") + kZeroGuid + "</ID>" + FieldOf("Target", BackupSet{}) +
                   FieldOf("Route", DataRoute{}) + options + "<Frame></Frame><Type>0</Type><DataType>0</DataType>"
                   "<BackupComment></BackupComment><SetLevel>0</SetLevel><Name></Name><UserDefinedLabel>"
                   "</UserDefinedLabel><Origin>0</Origin>" + FieldOf("Scheme", BackupScheme{}) + "<OwnerID>" +
                   kZeroGuid + "</OwnerID><CentralizedProtectionPlan>" + kZeroGuid + "</CentralizedProtectionPlan>"));
}

TEST(PlanCatalogue, PlanDefaultsInTheFactoryUnits) {
  const std::string plan = FactoryUnit("Gtob::Dto::ProtectionPlan");
  // Some of these parts belong to the plan itself, such as Enabled and ID; others lie deeper, such
  // as the access type in the target's options and the conversion record with its version 10.
  // Finding them shows that the plan's factory fills nested types with their defaults too.
  for (const char* part : {"Enabled:1{TaskAffecting=nil,},", "ID:guid0{PrimaryKey=nil,},", "ProtectionSetAccessType:2,",
                           "Stages:[]{IsContainer='list',}",
                           "MaintenanceWindow:nil{IsOptional='optional_type',TaskAffecting=nil,is_null=1,}",
                           "MediaSelectionRule:128,", "Is='PolicyManagement::ConversionToVMInfo',Version=10,"}) {
    EXPECT_NE(plan.find(part), std::string::npos) << part << "\n" << plan;
  }
  const std::string stage = FactoryUnit("Gtob::Dto::Stage");
  // In a unit an optional's own traits and the field's traits share one pair of braces, with the
  // field's trait between IsOptional and is_null. A packet instead writes is_null as an element
  // and keeps only the field's trait in the trait list.
  for (const char* part : {"UseProtectionPlanCredentials:1,", "ValidationOptions:nil{IsOptional='optional_type',TaskAffecting=nil,is_null=1,}",
                           "LocationScript:nil{IsOptional='optional_type',TemplateSource='Location Script',is_null=1,}",
                           "PostAction:nil{IsEmpty=nil,}"}) {
    EXPECT_NE(stage.find(part), std::string::npos) << part << "\n" << stage;
  }
  EXPECT_NE(FactoryUnit("Gtob::Dto::BackupPlan").find("CentralizedProtectionPlan:guid0,"), std::string::npos);
  EXPECT_NE(FactoryUnit("Gtob::Dto::DataRoute").find("ArchiveSlicing:nil{IsEmpty=nil,}"), std::string::npos);
}

TEST(PolicyRecords, ValidationAndConversionDefaults) {
  using namespace PolicyManagement;
  // The full name is needed because Gtob::Dto has a function of the same name and both namespaces
  // are opened here. Unqualified, the name would be ambiguous.
  xidltest::ExpectTypeTraits(&PolicyManagement::GetBackupKindTraits, "PolicyManagement::BackupKind");
  xidltest::ExpectTypeTraits(&GetStartupEventsTraits, "PolicyManagement::StartupEvents");
  xidltest::ExpectTypeTraits(&GetArchiveValidationInfoTraits, "PolicyManagement::ArchiveValidationInfo");
  xidltest::ExpectTypeTraits(&GetConversionToVMInfoTraits, "PolicyManagement::ConversionToVMInfo");
  // ArchiveValidationInfo and StartupEvents both start with these six flags in the same order, so
  // the text is shared. They part right after it: the schedule is named ValidationSchedule in one
  // and Schedule in the other.
  const std::string flags = "<AfterFullBackup>0</AfterFullBackup><AfterIncrementalBackup>0</AfterIncrementalBackup>"
                            "<AfterDifferentialBackup>0</AfterDifferentialBackup><AfterTransactionLogsBackup>0"
                            "</AfterTransactionLogsBackup><AfterApplyingRetentionRules>0</AfterApplyingRetentionRules>"
                            "<OnSchedule>0</OnSchedule>";
  EXPECT_EQ(Written([](auto& w) { WriteArchiveValidationInfo(w, ArchiveValidationInfo{}); }),
            Packet(flags + FieldOf("ValidationSchedule", ScheduleManagement::Schedule{}) +
                   "<ValidationScope>0</ValidationScope><AfterBackups><vector></vector></AfterBackups>"));
  StartupEvents events;
  events.AfterBackups = {{1, 2}};
  // The writer is at 10, the version of the items, so the item has no version mark. The pair {1,
  // 2} is written as Type and Format; this BackupKind is not the one of the plan types, whose
  // second field is DataType.
  EXPECT_EQ(Written([&](auto& w) { WriteStartupEvents(w, events); }, 10),
            Packet(flags + FieldOf("Schedule", ScheduleManagement::Schedule{}, 10) +
                   "<AfterBackups><vector><item><Type>1</Type><Format>2</Format>" +
                   Traits("PolicyManagement::BackupKind") + "</item></vector></AfterBackups>"));

  const std::string null = "<optional_type><is_null>1</is_null></optional_type>";
  // This gives the element of an unset optional without field traits: for "CpuCount" it is a
  // CpuCount element holding is_null 1. Most optionals of the conversion look like this, which
  // keeps the long expected text below readable.
  auto optional = [&](const char* name) { return std::string("<") + name + ">" + null + "</" + name + ">"; };
  // The nested fields are built at 10 like the conversion itself. Schedule is a StartupEvents
  // here, with its flags and list, and not a plain schedule as in the other types.
  EXPECT_EQ(Written([](auto& w) { WriteConversionToVMInfo(w, ConversionToVMInfo{}); }, 10),
            Packet(FieldOf("Schedule", StartupEvents{}, 10) + "<TargetHost></TargetHost>" +
                   FieldOf("TargetHostAccount", AccessManagement::Logon{}, 10) +
                   "<VirtualServerType>0</VirtualServerType><VirtualServerStorage></VirtualServerStorage>"
                   "<VirtualMachineName><traits><trait  name=\"TemplateInstantiation\" type=\"NilValue\"></trait>"
                   "</traits></VirtualMachineName>" + optional("CpuCount") + optional("MemorySize") +
                   optional("VCenterFolder") + optional("VirtualServerStorageCreds") +
                   optional("TargetHostCertificate") + optional("VirtualServerHost") + "<Enabled>0</Enabled>" +
                   optional("ResourcePoolID") + optional("DisplayedName") + "<ExactMemorySize>0</ExactMemorySize>"
                   "<DiskAllocationType>0</DiskAllocationType><NetworkAdapters><vector></vector></NetworkAdapters>"
                   "<AgentIDs><list></list></AgentIDs>" + FieldOf("VirtualServerHostKey", Gtob::Gxt::ItemKey{}, 10) +
                   "<InfrastructureType></InfrastructureType><UseBackupAgent>0</UseBackupAgent>"
                   "<VirtualServerStorageType>0</VirtualServerStorageType>" + optional("ProjectID") +
                   optional("FlavorID") + optional("DiskStoragePolicyID")));

  // The certificates of a conversion go whole to a serializer that takes containers, under "value".
  ConversionToVMInfo conversion;
  conversion.TargetHostCertificate.Set({SecurityManagement::X509Certificate{}});
  serialize_test::WholeContainers whole;
  WriteConversionToVMInfo(whole, conversion);
  // The calls are searched because the conversion hands over several containers and the test fixes
  // just two of them. AgentIDs is empty here and still goes over whole, so an empty list takes the
  // same path as a filled one.
  EXPECT_NE(std::find(whole.calls.begin(), whole.calls.end(), "container:value"), whole.calls.end());
  EXPECT_NE(std::find(whole.calls.begin(), whole.calls.end(), "list:AgentIDs"), whole.calls.end());
}

}  // namespace
