// The report manager (component 226) end to end: the library loaded with dlopen, its proxy over the fake
// host, each method's request packet, and the report result read from the child that follows the reply's
// own "result".
#include <gtest/gtest.h>

#include <functional>

#include "family_checks.h"
#include "report_wire.h"
#include "xidl/report_common.h"

namespace {

using namespace ReportManagement;
using reportwire::Nested;
using reportwire::Null;
using reportwire::Nulls;

using Reports = xidltest::HostProxy<ReportManager>;

ReportResult Held() {
  ReportResult held;
  held.Summary = {Metric{"kept", {}, {}}};
  held.Details.ID = "kept";
  return held;
}

TEST(ReportManager, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&ReportManager::ReportTasks), 2u);
  EXPECT_EQ(SlotOf(&ReportManager::ReportJobs), 8u);
}

// Every method sends "params" alone: the caller's result never travels. The writer is not at the module's
// version, so "Filters" and "Parameters" switch it to 3 and the structures inside them need not.
TEST(ReportManager, RequestOfEveryMethodCarriesOnlyTheParameters) {
  LocationReportParameters location;
  location.Filters.IncludeTotalStatistics = true;
  location.Parameters.GroupBy = {"Location"};
  ReportResult result = Held();
  const std::string v3 = " version=\"3\"";
  const std::string noTable =
      Nested("Parameters", "TableSpecification", "<GroupBy><vector></vector></GroupBy><Columns><vector></vector></Columns>", v3);
  auto params = [&](const std::string& filters, const std::string& fields, const std::string& table) {
    return "<params>" + Nested("Filters", filters, fields, v3) + table + "</params>";
  };
  auto period = [](const char* element) { return Nested(element, "TimePeriodFilter", Nulls({"From", "To"})); };
  const std::string fixedPeriod = Nested("Period", "FixedTimePeriodFilter", "<From>0</From><To>0</To>");
  using Case = xidltest::MethodCase<ReportManager>;
  xidltest::ExpectRequests<ReportManager>(
      {
          Case{1, "ReportTasks", 1, [&](ReportManager& m) { return m.ReportTasks({}, result); },
               params("TaskReportFilters",
                      Nulls({"Policies", "Origin", "Types", "States", "ScheduleTypes", "Results", "Owners", "Machines"}) +
                          Nested("DurationInSeconds", "NumericRangeFilter", Nulls({"LowerBound", "UpperBound"})) +
                          Null("NextStartTime"),
                      noTable)},
          Case{2, "ReportInstances", 1, [&](ReportManager& m) { return m.ReportInstances({}, result); },
               params("InstanceReportFilters",
                      Null("Statuses") + period("LastConnectionTime") + period("LastBackupTime") +
                          Nulls({"OperatingSystems", "IPAddressRange", "Machines", "BackupStatuses"}),
                      noTable)},
          Case{3, "ReportPolicies", 1, [&](ReportManager& m) { return m.ReportPolicies({}, result); },
               params("PolicyReportFilters", Nulls({"Policies", "States", "Types", "Statuses", "ScheduleTypes", "Owners"}),
                      noTable)},
          Case{4, "ReportBackupPlans", 1, [&](ReportManager& m) { return m.ReportBackupPlans({}, result); },
               params("BackupPlanReportFilters",
                      Nulls({"OwnerPolicies", "BackupPlans", "Origin", "States", "Statuses", "ScheduleTypes"}) +
                          period("LastBackupTime") + Nulls({"Owners", "Machines"}),
                      noTable)},
          Case{5, "ReportArchives", 1, [&](ReportManager& m) { return m.ReportArchives({}, result); },
               params("ArchiveReportFilters",
                      Nulls({"Locations", "Types", "Size", "OriginalSize", "SliceCount"}) + period("CreationTime") +
                          Nulls({"Owners", "Instances", "OccupiedSpace"}),
                      noTable)},
          Case{6, "ReportLocations", 1, [&](ReportManager& m) { return m.ReportLocations(location, result); },
               params("LocationReportFilters",
                      fixedPeriod + Null("Locations") + "<IncludeTotalStatistics>1</IncludeTotalStatistics>",
                      Nested("Parameters", "TableSpecification",
                             "<GroupBy><vector><item>Location</item></vector></GroupBy><Columns><vector></vector></Columns>",
                             v3))},
          Case{7, "ReportJobs", 1, [&](ReportManager& m) { return m.ReportJobs({}, result); },
               params("JobReportFilters", fixedPeriod + Nulls({"Policies", "Origin", "Types", "Owners", "Machines"}),
                      noTable)},
      });
  EXPECT_EQ(result.Details.ID, "kept") << "replies without a second \"result\" keep the caller's result";
}

TEST(ReportManager, ResultIsTheChildAfterTheReplysOwnResult) {
  const std::string reportResult =
      "<result><Summary><list><item><ID>count</ID><Value><optional_type><is_null>0</is_null><value>4</value>"
      "</optional_type></Value></item></list></Summary><Details><ID>jobs</ID><Rows><list><item><Level>2</Level>"
      "</item></list></Rows></Details></result>";
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  struct Case {
    const char* label;
    std::string packet;
    Common::Error answer;
    const char* summaryId;
    const char* tableId;
  };
  const Case cases[] = {
      {"report result follows", Reports::Reply("ReportJobs", reportResult), {}, "count", "jobs"},
      {"no report result", Reports::Reply("ReportJobs", ""), {}, "kept", "kept"},
      {"another element between", Reports::Reply("ReportJobs", "<other/>" + reportResult), {}, "kept", "kept"},
      {"failed call", xidltest::FailedReplyPacket("ReportManager", "ReportJobs", failure, reportResult), failure,
       "kept", "kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Reports r;
    ASSERT_NE(r.api, nullptr);
    r.channel->Script(test::ReplyWith(c.packet, c.answer));
    ReportResult result = Held();
    EXPECT_EQ(r.api->ReportJobs({}, result).GetCode(), c.answer.GetCode());
    ASSERT_EQ(result.Summary.size(), 1u);
    EXPECT_EQ(result.Summary.front().ID, c.summaryId);
    EXPECT_EQ(result.Details.ID, c.tableId);
    if (std::string(c.tableId) == "jobs") {
      EXPECT_EQ(result.Summary.front().Value, Core::Optional<std::u16string>(u"4"));
      ASSERT_EQ(result.Details.Rows.size(), 1u);
      EXPECT_EQ(result.Details.Rows.front().Level, 2u);
    }
  }
}

}  // namespace
