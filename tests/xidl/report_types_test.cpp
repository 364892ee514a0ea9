// The report family's types: their trait lists, the filter and parameter writers, and the table and
// result writers and readers, through the packet writer and reader.
#include <gtest/gtest.h>

#include "family_host.h"
#include "report_wire.h"
#include "xidl/report_common.h"

namespace {

using namespace ReportManagement;
using xidltest::Packet;
using xidltest::Traits;

template <typename T>
std::string Written(const T& value, uint64_t version = 0) {
  Serialization::XMLPacketSerializer writer(2, 0);
  writer.SetVersion(version);
  writer << value;
  EXPECT_EQ(writer.GetVersion(), version) << "the writer sets the serializer's version back";
  std::vector<uint8_t> bytes;
  writer.GetData(bytes);
  return std::string(bytes.begin(), bytes.end());
}

template <typename T>
T Read(const std::string& body, T start) {
  return xidltest::ReadBody(body, std::move(start));
}

using reportwire::Null;
using reportwire::Present;

TEST(ReportTraits, EveryAccessorAnswersItsOwnListOfOneTrait) {
  struct Case {
    const TypeTraitsList& (*accessor)();
    const char* name;
  };
  const Case cases[] = {
      {&GetMachineFilterTraits, "ReportManagement::MachineFilter"},
      {&GetTimePeriodFilterTraits, "ReportManagement::TimePeriodFilter"},
      {&GetFixedTimePeriodFilterTraits, "ReportManagement::FixedTimePeriodFilter"},
      {&GetHistoricalReportFiltersTraits, "ReportManagement::HistoricalReportFilters"},
      {&GetNumericRangeFilterTraits, "ReportManagement::NumericRangeFilter"},
      {&GetIPAddressRangeFilterTraits, "ReportManagement::IPAddressRangeFilter"},
      {&GetNumberComparisonFilterTraits, "ReportManagement::NumberComparisonFilter"},
      {&GetColumnTraits, "ReportManagement::Column"},
      {&GetTableSpecificationTraits, "ReportManagement::TableSpecification"},
      {&GetMetricDetailTraits, "ReportManagement::MetricDetail"},
      {&GetMetricTraits, "ReportManagement::Metric"},
      {&GetRowTraits, "ReportManagement::Row"},
      {&GetTableTraits, "ReportManagement::Table"},
      {&GetReportResultTraits, "ReportManagement::ReportResult"},
      {&GetTaskReportFiltersTraits, "ReportManagement::TaskReportFilters"},
      {&GetTaskReportParametersTraits, "ReportManagement::TaskReportParameters"},
      {&GetInstanceReportFiltersTraits, "ReportManagement::InstanceReportFilters"},
      {&GetInstanceReportParametersTraits, "ReportManagement::InstanceReportParameters"},
      {&GetPolicyReportFiltersTraits, "ReportManagement::PolicyReportFilters"},
      {&GetPolicyReportParametersTraits, "ReportManagement::PolicyReportParameters"},
      {&GetBackupPlanReportFiltersTraits, "ReportManagement::BackupPlanReportFilters"},
      {&GetBackupPlanReportParametersTraits, "ReportManagement::BackupPlanReportParameters"},
      {&GetArchiveReportFiltersTraits, "ReportManagement::ArchiveReportFilters"},
      {&GetArchiveReportParametersTraits, "ReportManagement::ArchiveReportParameters"},
      {&GetLocationReportFiltersTraits, "ReportManagement::LocationReportFilters"},
      {&GetLocationReportParametersTraits, "ReportManagement::LocationReportParameters"},
      {&GetJobReportFiltersTraits, "ReportManagement::JobReportFilters"},
      {&GetJobReportParametersTraits, "ReportManagement::JobReportParameters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TypeTraitsList& list = c.accessor();
    EXPECT_EQ(&list, &c.accessor());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_STREQ((*list)[0].name, "Is");
    EXPECT_STREQ((*list)[0].kind, "StringValue");
    EXPECT_STREQ((*list)[0].value, c.name);
  }
}

// ---- Filters -----------------------------------------------------------------------------------------

TEST(ReportFilters, OptionalBoundsAndSets) {
  EXPECT_EQ(Written(TimePeriodFilter{}), Packet(Null("From") + Null("To")));
  EXPECT_EQ(Written(TimePeriodFilter{Core::Optional<int64_t>(-7), {}}), Packet(Present("From", "-7") + Null("To")));
  EXPECT_EQ(Written(NumericRangeFilter{{}, Core::Optional<uint64_t>(18446744073709551615ull)}),
            Packet(Null("LowerBound") + Present("UpperBound", "18446744073709551615")));

  // Sets go out in their own order: numbers ascending, 8-bit strings by byte, present but empty as "set" alone.
  PolicyReportFilters policy;
  policy.Types = Core::Optional<std::set<uint32_t>>(std::set<uint32_t>{7, 3, 5});
  policy.Statuses = Core::Optional<std::set<uint32_t>>(std::set<uint32_t>{});
  policy.Owners = Core::Optional<std::set<std::u16string>>(std::set<std::u16string>{u"z\u00E9", u"a"});
  EXPECT_EQ(Written(policy), Packet(Null("Policies") + Null("States") +
                                    Present("Types", "<set><item>3</item><item>5</item><item>7</item></set>") +
                                    Present("Statuses", "<set></set>") + Null("ScheduleTypes") +
                                    Present("Owners", "<set><item>a</item><item>z\xC3\xA9</item></set>")));
  JobReportFilters job;
  job.Types = Core::Optional<std::set<std::string>>(std::set<std::string>{"backup", "Backup", "archive"});
  EXPECT_EQ(Written(job), Packet("<Period version=\"3\"><From>0</From><To>0</To>" + Traits("ReportManagement::FixedTimePeriodFilter") +
                                 "</Period>" + Null("Policies") + Null("Origin") +
                                 Present("Types", "<set><item>Backup</item><item>archive</item><item>backup</item></set>") +
                                 Null("Owners") + Null("Machines")));
}

TEST(ReportFilters, ComparisonOperandByNameOrSigned32BitNumber) {
  struct Case {
    uint32_t operand;
    const char* written;
  };
  const Case cases[] = {{0, "COMPARISON_OPERAND_EQUAL"}, {1, "COMPARISON_OPERAND_LESS"},
                        {2, "COMPARISON_OPERAND_GREATER"}, {3, "3"}, {4294967295u, "-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const NumberComparisonFilter filter{static_cast<ComparisonOperand>(c.operand), 10};
    EXPECT_EQ(Written(filter), Packet(std::string("<Operand><ComparisonOperand>") + c.written +
                                      "</ComparisonOperand></Operand><Value>10</Value>"));
  }
}

TEST(ReportFilters, NestedStructuresCarryTheirTraitsAndVersionOnlyWhenSwitched) {
  MachineFilter machines;
  machines.Essences = Core::Optional<std::set<Common::Guid>>(
      std::set<Common::Guid>{Common::Guid("00000000-0000-0000-0000-0000000000B2"),
                             Common::Guid("00000000-0000-0000-0000-0000000000A1")});
  machines.Type = 4;
  const std::string machineFields =
      Present("Essences", "<set><item>00000000-0000-0000-0000-0000000000A1</item>"
                          "<item>00000000-0000-0000-0000-0000000000B2</item></set>") +
      "<Type>4</Type>" + Traits("ReportManagement::MachineFilter");
  const std::string size = "<Operand><ComparisonOperand>COMPARISON_OPERAND_GREATER</ComparisonOperand></Operand>"
                           "<Value>9</Value>" + Traits("ReportManagement::NumberComparisonFilter");
  ArchiveReportFilters archive;
  archive.Size = Core::Optional<NumberComparisonFilter>(NumberComparisonFilter{COMPARISON_OPERAND_GREATER, 9});
  archive.Instances = Core::Optional<MachineFilter>(machines);
  auto wire = [&](const std::string& version) {
    return Packet(Null("Locations") + Null("Types") +
                  "<Size><optional_type><is_null>0</is_null><value" + version + ">" + size +
                  "</value></optional_type></Size>" + Null("OriginalSize") + Null("SliceCount") +
                  "<CreationTime" + version + ">" + Null("From") + Null("To") +
                  Traits("ReportManagement::TimePeriodFilter") + "</CreationTime>" + Null("Owners") +
                  "<Instances><optional_type><is_null>0</is_null><value" + version + ">" + machineFields +
                  "</value></optional_type></Instances>" + Null("OccupiedSpace"));
  };
  EXPECT_EQ(Written(archive, 0), wire(" version=\"3\""));
  EXPECT_EQ(Written(archive, 3), wire(""));
  EXPECT_EQ(Written(archive, 5), wire(" version=\"3\""));

  // The two optional structures that their filter sets write themselves.
  TaskReportFilters task;
  task.NextStartTime = Core::Optional<TimePeriodFilter>(TimePeriodFilter{{}, Core::Optional<int64_t>(5)});
  InstanceReportFilters instance;
  instance.IPAddressRange = Core::Optional<IPAddressRangeFilter>(IPAddressRangeFilter{"10.0.0.1", "10.0.0.9"});
  const std::string v3 = " version=\"3\"";
  EXPECT_EQ(Written(task), Packet(Null("Policies") + Null("Origin") + Null("Types") + Null("States") +
                                  Null("ScheduleTypes") + Null("Results") + Null("Owners") + Null("Machines") +
                                  "<DurationInSeconds" + v3 + ">" + Null("LowerBound") + Null("UpperBound") +
                                  Traits("ReportManagement::NumericRangeFilter") + "</DurationInSeconds>" +
                                  "<NextStartTime><optional_type><is_null>0</is_null><value" + v3 + ">" + Null("From") +
                                  Present("To", "5") + Traits("ReportManagement::TimePeriodFilter") +
                                  "</value></optional_type></NextStartTime>"));
  const std::string period = Null("From") + Null("To") + Traits("ReportManagement::TimePeriodFilter");
  EXPECT_EQ(Written(instance), Packet(Null("Statuses") + "<LastConnectionTime" + v3 + ">" + period +
                                      "</LastConnectionTime><LastBackupTime" + v3 + ">" + period + "</LastBackupTime>" +
                                      Null("OperatingSystems") +
                                      "<IPAddressRange><optional_type><is_null>0</is_null><value" + v3 +
                                      "><From>10.0.0.1</From><To>10.0.0.9</To>" +
                                      Traits("ReportManagement::IPAddressRangeFilter") +
                                      "</value></optional_type></IPAddressRange>" + Null("Machines") +
                                      Null("BackupStatuses")));
}

// The members the service declares but nobody writes sit where it declares them and never reach a packet,
// whatever they hold.
TEST(ReportFilters, CarriedMembersKeepTheirPlaceAndAreNeverWritten) {
  const auto at = [](const auto& member) { return reinterpret_cast<const char*>(&member); };
  BackupPlanReportFilters plan;
  EXPECT_LT(at(plan.ScheduleTypes), at(plan.Reserved1));
  EXPECT_LT(at(plan.Reserved1), at(plan.Reserved2));
  EXPECT_LT(at(plan.Reserved2), at(plan.LastBackupTime));
  const std::string planWire = Written(plan);
  plan.Reserved1 = Core::Optional<std::set<uint32_t>>(std::set<uint32_t>{4});
  plan.Reserved2 = Core::Optional<std::set<std::string>>(std::set<std::string>{"x"});
  EXPECT_EQ(Written(plan), planWire);
  EXPECT_EQ(planWire.find("Reserved"), std::string::npos);
  InstanceReportFilters instance;
  EXPECT_LT(at(instance.BackupStatuses), at(instance.Reserved1));
  EXPECT_LT(at(instance.Reserved1), at(instance.Reserved2));
  const std::string instanceWire = Written(instance);
  instance.Reserved1 = Core::Optional<uint64_t>(1);
  instance.Reserved2 = Core::Optional<uint64_t>(2);
  EXPECT_EQ(Written(instance), instanceWire);
  EXPECT_EQ(instanceWire.find("Reserved"), std::string::npos);
}

TEST(ReportFilters, LocationAndHistoricalFiltersInFieldOrder) {
  const LocationReportFilters location{{-1, 2}, {}, true};
  const std::string period = "<From>-1</From><To>2</To>" + Traits("ReportManagement::FixedTimePeriodFilter");
  EXPECT_EQ(Written(location), Packet("<Period version=\"3\">" + period + "</Period>" + Null("Locations") +
                                      "<IncludeTotalStatistics>1</IncludeTotalStatistics>"));
  EXPECT_EQ(Written(HistoricalReportFilters{{-1, 2}}, 3), Packet("<Period>" + period + "</Period>"));
}

// ---- Parameters --------------------------------------------------------------------------------------

TEST(ReportParameters, FiltersAndTableSpecificationUnderTheModuleVersion) {
  JobReportParameters params;
  params.Parameters.GroupBy = {"Machine"};
  params.Parameters.Columns = {Column{"Name", Core::Optional<bool>(false), {}, 2}};
  auto wire = [](const std::string& version) {
    const std::string fixed = "<Period>" "<From>0</From><To>0</To>" + Traits("ReportManagement::FixedTimePeriodFilter") +
                              "</Period>";
    return Packet("<Filters" + version + ">" + fixed + Null("Policies") + Null("Origin") + Null("Types") +
                  Null("Owners") + Null("Machines") + Traits("ReportManagement::JobReportFilters") + "</Filters>" +
                  "<Parameters" + version + "><GroupBy><vector><item>Machine</item></vector></GroupBy>"
                  "<Columns><vector><item><ID>Name</ID>" + Present("Ascending", "0") + Null("SortNumber") +
                  "<DataType>2</DataType>" + Traits("ReportManagement::Column") + "</item></vector></Columns>" +
                  Traits("ReportManagement::TableSpecification") + "</Parameters>");
  };
  EXPECT_EQ(Written(params, 0), wire(" version=\"3\""));
  EXPECT_EQ(Written(params, 3), wire(""));
  EXPECT_EQ(Written(params, 1), wire(" version=\"3\""));
}

// ---- Tables and results ------------------------------------------------------------------------------

ReportResult SampleResult() {
  ReportResult result;
  Metric total{"total", Core::Optional<std::u16string>(u"12"), {}};
  Metric split{"split", {}, Core::Optional<std::list<MetricDetail>>(std::list<MetricDetail>{{u"ok", u"10"}, {u"failed", u"2"}})};
  result.Summary = {total, split};
  result.Details.ID = "tasks";
  result.Details.GroupBy = {"State", "Owner"};
  result.Details.Columns = {Column{"Name", {}, Core::Optional<uint32_t>(1), 7}};
  result.Details.Rows = {Row{0, {u"a", u"b"}}, Row{1, {}}};
  return result;
}

// SampleResult() as written on a serializer at the module version or below it. Only the outermost
// structures switch the version; what they hold is written at the module version already.
std::string SampleWire(bool atModuleVersion) {
  const std::string metric = atModuleVersion ? "<item>" : "<item version=\"3\">";
  const std::string details = atModuleVersion ? "<Details>" : "<Details version=\"3\">";
  const std::string item = "<item>";
  return "<Summary><list>" + metric + "<ID>total</ID>" + Present("Value", "12") + Null("Details") +
         Traits("ReportManagement::Metric") + "</item>" + metric + "<ID>split</ID>" + Null("Value") +
         Present("Details", "<list>" + item + "<Name>ok</Name><Value>10</Value>" +
                                Traits("ReportManagement::MetricDetail") + "</item>" + item +
                                "<Name>failed</Name><Value>2</Value>" + Traits("ReportManagement::MetricDetail") +
                                "</item></list>") +
         Traits("ReportManagement::Metric") + "</item></list></Summary>" + details +
         "<ID>tasks</ID><GroupBy><vector><item>State</item><item>Owner</item></vector></GroupBy>"
         "<Columns><vector>" + item + "<ID>Name</ID>" + Null("Ascending") + Present("SortNumber", "1") +
         "<DataType>7</DataType>" + Traits("ReportManagement::Column") + "</item></vector></Columns>"
         "<Rows><list>" + item + "<Level>0</Level><Values><vector><item>a</item><item>b</item></vector></Values>" +
         Traits("ReportManagement::Row") + "</item>" + item + "<Level>1</Level><Values><vector></vector></Values>" +
         Traits("ReportManagement::Row") + "</item></list></Rows>" + Traits("ReportManagement::Table") + "</Details>";
}

TEST(ReportTables, ResultWrittenWithItemVersionsOnlyWhenSwitched) {
  EXPECT_EQ(Written(SampleResult(), 0), Packet(SampleWire(false)));
  EXPECT_EQ(Written(SampleResult(), 3), Packet(SampleWire(true)));
  EXPECT_EQ(Written(ReportResult{}, 0),
            Packet("<Summary><list></list></Summary><Details version=\"3\"><ID></ID><GroupBy><vector></vector>"
                   "</GroupBy><Columns><vector></vector></Columns><Rows><list></list></Rows>" +
                   Traits("ReportManagement::Table") + "</Details>"));
}

TEST(ReportTables, ResultReadsBackWhatWasWritten) {
  const ReportResult read = Read(SampleWire(false), ReportResult{});
  const ReportResult expected = SampleResult();
  ASSERT_EQ(read.Summary.size(), 2u);
  EXPECT_EQ(read.Summary.front().ID, "total");
  EXPECT_EQ(read.Summary.front().Value, expected.Summary.front().Value);
  EXPECT_TRUE(read.Summary.front().Details.IsNull());
  ASSERT_FALSE(read.Summary.back().Details.IsNull());
  const std::list<MetricDetail>& details = read.Summary.back().Details.Get();
  ASSERT_EQ(details.size(), 2u);
  EXPECT_EQ(details.front().Name, u"ok");
  EXPECT_EQ(details.back().Value, u"2");
  EXPECT_EQ(read.Details.ID, "tasks");
  EXPECT_EQ(read.Details.GroupBy, expected.Details.GroupBy);
  ASSERT_EQ(read.Details.Columns.size(), 1u);
  EXPECT_TRUE(read.Details.Columns[0].Ascending.IsNull());
  EXPECT_EQ(read.Details.Columns[0].SortNumber, Core::Optional<uint32_t>(1));
  EXPECT_EQ(read.Details.Columns[0].DataType, 7u);
  ASSERT_EQ(read.Details.Rows.size(), 2u);
  EXPECT_EQ(read.Details.Rows.front().Values, (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(read.Details.Rows.back().Level, 1u);
}

TEST(ReportTables, MissingPartsOfAReplyKeepWhatTheCallerHad) {
  const ReportResult start = SampleResult();
  struct Case {
    const char* label;
    std::string body;
    size_t summary;
  };
  const Case cases[] = {
      {"no Summary", "<Details><ID>x</ID></Details>", 2},
      {"Summary without list", "<Summary><vector/></Summary>", 2},
      {"empty list", "<Summary><list/></Summary>", 0},
      {"two items, then another element", "<Summary><list><item><ID>a</ID></item><item><ID>b</ID></item><other/>"
                                          "<item><ID>c</ID></item></list></Summary>", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ReportResult read = Read(c.body, start);
    EXPECT_EQ(read.Summary.size(), c.summary);
    EXPECT_EQ(read.Details.Rows.size(), 2u) << "Rows missing from the reply: kept";
  }
  EXPECT_EQ(Read("<Summary><list><item><ID>a</ID></item></list></Summary>", start).Summary.front().ID, "a");
}

TEST(ReportTables, OptionalFieldsOfMetricsAndColumns) {
  Metric held{"m", Core::Optional<std::u16string>(u"v"), Core::Optional<std::list<MetricDetail>>(std::list<MetricDetail>{})};
  EXPECT_EQ(Written(held), Packet("<ID>m</ID>" + Present("Value", "v") + Present("Details", "<list></list>")));
  Metric read = Read("<ID>m</ID>" + Present("Details", "<list></list>"), Metric{});
  ASSERT_FALSE(read.Details.IsNull());
  EXPECT_TRUE(read.Details.Get().empty());

  // "optional_type" without "is_null": null; no "Value" element at all: kept.
  read = Read("<Value><optional_type/></Value>", held);
  EXPECT_TRUE(read.Value.IsNull());
  read = Read("<ID>n</ID>", held);
  EXPECT_EQ(read.Value, held.Value);
  // A detail list that cannot be read whole leaves Details null.
  read = Read("<Details><optional_type><is_null>0</is_null><value/></optional_type></Details>", held);
  EXPECT_TRUE(read.Details.IsNull());

  // A column item holding only its ID: optionals null, DataType the appended default.
  Table table;
  table.Columns = {Column{"old", Core::Optional<bool>(true), Core::Optional<uint32_t>(3), 9}};
  table = Read("<Columns><vector><item><ID>only</ID></item></vector></Columns>", table);
  ASSERT_EQ(table.Columns.size(), 1u);
  EXPECT_EQ(table.Columns[0].ID, "only");
  EXPECT_TRUE(table.Columns[0].Ascending.IsNull());
  EXPECT_TRUE(table.Columns[0].SortNumber.IsNull());
  EXPECT_EQ(table.Columns[0].DataType, 0u);
}

}  // namespace
