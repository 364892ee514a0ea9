// The policy types: their writers as the type factories and the plan writers use them, under the module's
// version 10.
#include <gtest/gtest.h>

#include "enterprise/serialize/whole_containers.h"
#include "family_checks.h"
#include "enterprise/serialize/serializable.h"
#include "xidl/policy_common.h"

namespace {

using namespace PolicyManagement;
using xidltest::Packet;
using xidltest::Traits;
using xidltest::Written;

using namespace xidltest::guids;

// A nested record's element as written from a serializer at another version than the record's module's.
std::string Nested(const std::string& element, const std::string& version, const std::string& fields,
                   const std::string& type) {
  // An empty version leaves the attribute out altogether, which is the form of a record that stays
  // at its parent's version. The type's traits come after the fields, just before the closing tag,
  // so the fields passed in must already be in wire order.
  return "<" + element + (version.empty() ? "" : " version=\"" + version + "\"") + ">" + fields + Traits(type) +
         "</" + element + ">";
}

// The default schedule, as a field of a policy record (written at version 10, so it switches to 7).
std::string DefaultSchedule(const std::string& element) {
  // Both lists are expected as empty elements rather than left out, and the delay's default is -1,
  // not 0. Several tests share this text, so a changed schedule default shows up in all of them.
  return Nested(element, "7",
                "<Alarms><list></list></Alarms><Conditions><list></list></Conditions><MaxDelayPeriod>-1"
                "</MaxDelayPeriod><RetryPeriod>0</RetryPeriod><MaxRetries>0</MaxRetries><WaitActionType>2"
                "</WaitActionType><Unique>0</Unique><PreventFromSleeping>1</PreventFromSleeping><Type>0</Type>",
                "ScheduleManagement::Schedule");
}

// The defaults are those of an untouched period: Period("DailyRotation") gives a DailyRotation
// element at version 1 holding PeriodType 4 and Value 0, then the traits.
std::string Period(const std::string& element, uint32_t type = 4, uint32_t value = 0) {
  return Nested(element, "1",
                "<PeriodType>" + std::to_string(type) + "</PeriodType><Value>" + std::to_string(value) + "</Value>",
                "Common::TimePeriod");
}

// The expected text of a logon with nothing set: the empty name and password still get their
// elements.
std::string Logon(const std::string& element) {
  return Nested(element, "1", "<UserName></UserName><Password></Password>", "AccessManagement::Logon");
}

// Fields only, without an enclosing element or the parameters' own traits, so one test can compare
// it as a whole record and another can wrap it as a pointer's value. The latter also edits the
// text in place and relies on finding "<NumberOfSets>2" here.
const std::string kDefaultParams =
    Nested("BackupTimeOfDay", "7", "<Second>0</Second><Minute>0</Minute><Hour>0</Hour>", "ScheduleManagement::TimeOfDay") +
    "<BackupDays>127</BackupDays><WeeklyBackupDays>127</WeeklyBackupDays><MonthlyBackupDays>127</MonthlyBackupDays>" +
    Period("DailyRotation") + Period("WeeklyRotation") + Period("MonthlyRotation") +
    "<NumberOfSets>2</NumberOfSets><HanoiAlarm><Alarm></Alarm></HanoiAlarm><MachineWake>0</MachineWake>" +
    Nested("Distribution", "7", "<Enabled>0</Enabled><Interval>0</Interval><Method>0</Method>",
           "ScheduleManagement::TimeDistributionParameters");

TEST(PolicyTypes, TraitLists) {
  // The table holds the accessors themselves, not the lists they return, because the check takes
  // the function. A new policy type needs its accessor and its qualified name added here.
  const std::pair<const TypeTraitsList& (*)(), const char*> lists[] = {
      {&GetSourceDiskInfoTraits, "PolicyManagement::SourceDiskInfo"},
      {&GetSourceFileInfoTraits, "PolicyManagement::SourceFileInfo"},
      {&GetSourceContentInfoTraits, "PolicyManagement::SourceContentInfo"},
      {&GetDestinationInfoTraits, "PolicyManagement::DestinationInfo"},
      {&GetBackupKindTraits, "PolicyManagement::BackupKind"},
      {&GetBackupScheduleItemTraits, "PolicyManagement::BackupScheduleItem"},
      {&GetBackupScheduleTraits, "PolicyManagement::BackupSchedule"},
      {&GetSyntheticBackupOptionsTraits, "PolicyManagement::SyntheticBackupOptions"},
      {&GetBackupRetentionRulesTraits, "PolicyManagement::BackupRetentionRules"},
      {&GetBackupSchemeParamsTraits, "PolicyManagement::BackupSchemeParams"},
      {&GetBackupSchemeInfoTraits, "PolicyManagement::BackupSchemeInfo"},
      {&GetStartupEventsTraits, "PolicyManagement::StartupEvents"},
      {&GetArchiveValidationInfoTraits, "PolicyManagement::ArchiveValidationInfo"},
      {&GetPolicyStatisticsTraits, "PolicyManagement::PolicyStatistics"},
      {&GetCentralizedDiskBackupRuleTraits, "PolicyManagement::CentralizedDiskBackupRule"},
      {&GetGroupVmBackupRuleTraits, "PolicyManagement::GroupVmBackupRule"},
      {&GetCentralizedFileBackupRuleTraits, "PolicyManagement::CentralizedFileBackupRule"},
      {&GetPolicyTraits, "PolicyManagement::Policy"},
      {&GetInstancePolicyInfoTraits, "PolicyManagement::InstancePolicyInfo"},
  };
  for (const auto& [accessor, name] : lists) xidltest::ExpectTypeTraits(accessor, name);
}

TEST(PolicyTypes, DefaultsAsWritten) {
  struct Case {
    const char* label;
    // std::function gives the generic lambdas one common type, so writers of different records can
    // sit in one table.
    std::function<void(Serialization::Serializer&)> write;
    std::string wire;
  };
  // Each record is built with no arguments, so its own initial values are what gets compared;
  // several are not zero, such as Status 3, State 16 and UsePolicyCredentials 1. The last case
  // differs: it sets both rule strings, to show which member goes to which element.
  const Case cases[] = {
      {"statistics", [](auto& w) { WritePolicyStatistics(w, PolicyStatistics{}); },
       "<Status>3</Status><State>16</State><IsApplied>1</IsApplied><IsInherited>0</IsInherited><LastRunTime>0"
       "</LastRunTime>"},
      {"instance policy", [](auto& w) { WriteInstancePolicyInfo(w, InstancePolicyInfo{}); },
       "<ID>" + kZero + "</ID><Policy>" + kZero + "</Policy><Instance>" + kZero + "</Instance><Status>3</Status>"
       "<State>16</State><CreationTime>0</CreationTime><LastRunTime>0</LastRunTime><LastBackupTime>0"
       "</LastBackupTime>"},
      {"destination", [](auto& w) { WriteDestinationInfo(w, DestinationInfo{}); },
       "<UsePolicyCredentials>1</UsePolicyCredentials>" + Logon("Account") + "<LocationUri></LocationUri>"
       "<LocationUriType>0</LocationUriType><ArchiveName></ArchiveName><ArchiveComments></ArchiveComments>"},
      {"scheme parameters", [](auto& w) { WriteBackupSchemeParams(w, BackupSchemeParams{}); }, kDefaultParams},
      {"retention", [](auto& w) { WriteBackupRetentionRules(w, BackupRetentionRules{}); },
       "<Enabled>0</Enabled><BeforeBackup>0</BeforeBackup><AfterBackup>0</AfterBackup><OnSchedule>0</OnSchedule>" +
           DefaultSchedule("RetentionSchedule") + Period("DeleteOlderBackupsTimePeriod") +
           Period("DeleteYoungerBackupsTimePeriod") +
           "<BackupUpperLimitSize>0</BackupUpperLimitSize><ConsolidateBackup>0</ConsolidateBackup>"},
      {"schedule", [](auto& w) { WriteBackupSchedule(w, BackupSchedule{}); },
       DefaultSchedule("Full") + DefaultSchedule("Incremental") + DefaultSchedule("Differential") +
           DefaultSchedule("TransactionLogs") + "<Items><vector></vector></Items>"},
      {"validation", [](auto& w) { WriteArchiveValidationInfo(w, ArchiveValidationInfo{}); },
       "<AfterFullBackup>0</AfterFullBackup><AfterIncrementalBackup>0</AfterIncrementalBackup>"
       "<AfterDifferentialBackup>0</AfterDifferentialBackup><AfterTransactionLogsBackup>0"
       "</AfterTransactionLogsBackup><AfterApplyingRetentionRules>0</AfterApplyingRetentionRules><OnSchedule>0"
       "</OnSchedule>" + DefaultSchedule("ValidationSchedule") +
           "<ValidationScope>0</ValidationScope><AfterBackups><vector></vector></AfterBackups>"},
      {"rules", [](auto& w) { WriteCentralizedFileBackupRule(w, CentralizedFileBackupRule{u"C:", u"*.doc"}); },
       "<DiskPartRule>C:</DiskPartRule><FilePartRule>*.doc</FilePartRule>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The comparison is of the whole output, so an extra, missing or reordered element fails the
    // case. The trace label tells which case failed, and the loop goes on to the rest.
    EXPECT_EQ(Written(c.write, 10), Packet(c.wire));
  }
}

// The policy writes its owner before its backup options (the record declares them the other way round); the
// embedded records switch to their own modules' versions.
TEST(PolicyTypes, DefaultPolicyWritesTheOwnerBeforeTheBackupOptions) {
  const std::string wire = Written([](auto& w) { WritePolicy(w, Policy{}); }, 10);
  // Markers in the order they must appear, not the full text. Some carry a version or a value, so
  // they also pin the switch to 1, 3 or 55 for the embedded records and the defaults of a few
  // flags.
  const char* order[] = {"<ID>" , "<Name>", "<Comments>", "<UseCurrentUserCredentials>1</UseCurrentUserCredentials>",
                         "<Account version=\"1\">", "<BackupScheme>", "<SourceContent>", "<Destination>",
                         "<ArchiveValidation>", "<Statistics><Status>3</Status><State>16</State><IsApplied>1",
                         "<IsCentralized>0</IsCentralized>", "<Owner version=\"3\">",
                         "<BackupOptions version=\"55\">",
                         "<ConversionToVM><optional_type><is_null>1</is_null></optional_type></ConversionToVM>",
                         "<LegacyMode>0</LegacyMode>", "<UserDefinedLabel></UserDefinedLabel>"};
  // Each search starts one character past the start of the previous match, so a marker counts only
  // if it comes later in the text; the same element further forward is not accepted.
  size_t at = 0;
  for (const char* part : order) {
    const size_t found = wire.find(part, at);
    // This has to stop the test: going on with npos would make the next start npos + 1, which
    // wraps to 0 and would restart the search at the beginning.
    ASSERT_NE(found, std::string::npos) << part << " missing or out of order in " << wire;
    at = found + 1;
  }
  // The loop proves only that an owner comes before the options; this rules out a second one after
  // them.
  EXPECT_EQ(wire.find("<Owner", wire.find("</BackupOptions>")), std::string::npos);

  // Declared order differs from the wire: a policy built member by member keeps the backup options.
  Policy policy;
  policy.BackupOptions = ConfigurationManagement::BackupConfiguration{};
  policy.Owner.Name = u"owner";
  const std::string set = Written([&](auto& w) { WritePolicy(w, policy); }, 10);
  // The value is not a default, so finding it shows that the owner set above reached the wire.
  EXPECT_NE(set.find("<Name>owner</Name>"), std::string::npos);
  EXPECT_LT(set.find("<Owner"), set.find("<BackupOptions"));
}

TEST(PolicyTypes, SchemeParametersBehindTheirPointer) {
  BackupSchemeInfo info;
  // With no parameters set, the pointer is written as mark 0 with no value element after it.
  const std::string none = Written([&](auto& w) { WriteBackupSchemeInfo(w, info); }, 10);
  EXPECT_NE(none.find("<Params><shared_ptr><raw_ptr><ptr_mark>0</ptr_mark></raw_ptr></shared_ptr></Params>"),
            std::string::npos)
      << none;
  // Set, the parameters follow the mark under the module's version: no switch, the parameters' traits.
  info.Params = std::make_shared<BackupSchemeParams>();
  // A value other than the default 2 shows that the pointed-to object is written, not a fresh one.
  info.Params->NumberOfSets = 5;
  std::string params = kDefaultParams;
  // The count 15 is the length of "<NumberOfSets>2": 14 characters of tag and one digit. The
  // closing tag stays in place, so the search text and the count must change together.
  params.replace(params.find("<NumberOfSets>2"), 15, "<NumberOfSets>5");
  const std::string set = Written([&](auto& w) { WriteBackupSchemeInfo(w, info); }, 10);
  EXPECT_NE(set.find("<Params><shared_ptr><raw_ptr><ptr_mark>1</ptr_mark>" +
                     Nested("ptr_value", "", params, "PolicyManagement::BackupSchemeParams") +
                     "</raw_ptr></shared_ptr></Params>"),
            std::string::npos)
      << set;
  // This embedded record has no version attribute but does carry its traits, as it belongs to the
  // same module.
  EXPECT_NE(set.find("<SyntheticBackupOptions><Enabled>0</Enabled>" + Traits("PolicyManagement::SyntheticBackupOptions") +
                     "</SyntheticBackupOptions>"),
            std::string::npos);
  // A record of another module, by contrast, gets its version attribute, here 55; its unset
  // optional is written as is_null 1.
  EXPECT_NE(set.find(Nested("OnlineBackup", "55", "<InitialSeeding><optional_type><is_null>1</is_null></optional_type>"
                                                  "</InitialSeeding>",
                            "ConfigurationManagement::OnlineBackupConfiguration")),
            std::string::npos);
}

// A source object of the host's: it writes one field of its own.
class SourceNote final : public Serialization::Serializable {
 public:
  // One known field is enough to recognise the object's own output inside the Object element.
  void Serialize(Serialization::Serializer& s) const override { s.WriteString(ElementDescriptor("Text"), u"n"); }
  void Deserialize(Serialization::Deserializer&) override {}
  // An arbitrary number that must come back as the ClassID in the expected text below.
  uint32_t GetClassId() const override { return 77; }
};

TEST(PolicyTypes, SourceDataByItsClassId) {
  SourceContentInfo content;
  const std::string head = "<UsePolicyCredentials>1</UsePolicyCredentials>" + Logon("Account");
  // A null source leaves the shared_ptr element empty, with no mark, unlike the scheme parameters'
  // pointer, which writes ptr_mark 0.
  EXPECT_EQ(Written([&](auto& w) { WriteSourceContentInfo(w, content); }, 10),
            Packet(head + "<SourceData><shared_ptr></shared_ptr></SourceData>"));
  // Once set, the object is written as its class id and then its own fields, with no traits after
  // them.
  content.SourceData = std::make_shared<SourceNote>();
  EXPECT_EQ(Written([&](auto& w) { WriteSourceContentInfo(w, content); }, 10),
            Packet(head + "<SourceData><shared_ptr><ClassID>77</ClassID><Object><Text>n</Text></Object></shared_ptr>"
                          "</SourceData>"));
}

TEST(PolicyTypes, VectorsOfKindsAndItems) {
  BackupSchedule schedule;
  // The first item keeps its defaults and only the second gets a kind, so the expected pair (0, 0)
  // then (2, 7) checks the order of the items as well as their values.
  schedule.Items.resize(2);
  schedule.Items[1].Kind = {2, 7};
  const std::string items = Written([&](auto& w) { WriteBackupSchedule(w, schedule); }, 10);
  // Neither the item nor its Kind has a version attribute, yet both end with their traits; only
  // the schedule inside switches version.
  auto item = [](uint32_t type, uint32_t format) {
    return Nested("item", "",
                  "<Kind><Type>" + std::to_string(type) + "</Type><Format>" + std::to_string(format) + "</Format>" +
                      Traits("PolicyManagement::BackupKind") + "</Kind>" + DefaultSchedule("Schedule"),
                  "PolicyManagement::BackupScheduleItem");
  };
  EXPECT_NE(items.find("<Items><vector>" + item(0, 0) + item(2, 7) + "</vector></Items>"), std::string::npos) << items;

  // A serializer that takes whole containers gets the vectors whole, with plain items.
  StartupEvents events;
  events.AfterBackups = {{1, 2}};
  serialize_test::WholeContainers whole;
  // Both records go to the same serializer, so its calls add up in this order and the expected
  // list below depends on it.
  WriteStartupEvents(whole, events);
  WriteBackupSchedule(whole, schedule);
  // The startup events give one Alarms and Conditions pair, then AfterBackups. The schedule gives
  // four pairs, for Full, Incremental, Differential and TransactionLogs, then Items, then one pair
  // for each of the two items: 3 + 8 + 1 + 4 = 16 calls. Empty lists are recorded too.
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"list:Alarms", "list:Conditions", "container:AfterBackups",
                                                   "list:Alarms", "list:Conditions", "list:Alarms", "list:Conditions",
                                                   "list:Alarms", "list:Conditions", "list:Alarms",
                                                   "list:Conditions", "container:Items", "list:Alarms",
                                                   "list:Conditions", "list:Alarms", "list:Conditions"}));
  std::vector<uint8_t> bytes;
  whole.inner.GetData(bytes);
  // The one kind {1, 2} appears as a bare item: no traits follow its Format, whereas the
  // element-by-element form above ends each record with them.
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("<whole><item><Type>1</Type><Format>2</Format></item></whole>"),
            std::string::npos);
}

}  // namespace
