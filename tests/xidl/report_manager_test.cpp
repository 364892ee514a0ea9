// The report manager (component 226) end to end: the library loaded with dlopen, its proxy over the fake
// host, each method's request packet, and the report result read from the child that follows the reply's
// own "result".
#include <gtest/gtest.h>

#include <functional>

#include "family_checks.h"
#include "xidl/report_common.h"

namespace {

using namespace ReportManagement;
using xidltest::Traits;

using Reports = xidltest::HostProxy<ReportManager>;

// What a writer puts inside the element its caller opened, without the packet around it.
template <typename T>
std::string Inner(const T& value) {
  Serialization::XMLPacketSerializer writer(2, 0);
  writer << value;
  std::vector<uint8_t> bytes;
  writer.GetData(bytes);
  const std::string whole(bytes.begin(), bytes.end());
  const std::string head = xidltest::Packet("");
  const std::string open = head.substr(0, head.find("</"));
  return whole.substr(open.size(), whole.size() - head.size());
}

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

// Every method sends "params" alone: the caller's result never travels.
TEST(ReportManager, RequestOfEveryMethodCarriesOnlyTheParameters) {
  LocationReportParameters location;
  location.Filters.IncludeTotalStatistics = true;
  location.Parameters.GroupBy = {"Location"};
  ReportResult result = Held();
  auto params = [](const std::string& inner) { return "<params>" + inner + "</params>"; };
  using Case = xidltest::MethodCase<ReportManager>;
  xidltest::ExpectRequests<ReportManager>(
      {
          Case{1, "ReportTasks", 1, [&](ReportManager& m) { return m.ReportTasks({}, result); },
               params(Inner(TaskReportParameters{}))},
          Case{2, "ReportInstances", 1, [&](ReportManager& m) { return m.ReportInstances({}, result); },
               params(Inner(InstanceReportParameters{}))},
          Case{3, "ReportPolicies", 1, [&](ReportManager& m) { return m.ReportPolicies({}, result); },
               params(Inner(PolicyReportParameters{}))},
          Case{4, "ReportBackupPlans", 1, [&](ReportManager& m) { return m.ReportBackupPlans({}, result); },
               params(Inner(BackupPlanReportParameters{}))},
          Case{5, "ReportArchives", 1, [&](ReportManager& m) { return m.ReportArchives({}, result); },
               params(Inner(ArchiveReportParameters{}))},
          Case{6, "ReportLocations", 1, [&](ReportManager& m) { return m.ReportLocations(location, result); },
               params("<Filters version=\"3\"><Period><From>0</From><To>0</To>" +
                      Traits("ReportManagement::FixedTimePeriodFilter") +
                      "</Period><Locations><optional_type><is_null>1</is_null></optional_type></Locations>"
                      "<IncludeTotalStatistics>1</IncludeTotalStatistics>" +
                      Traits("ReportManagement::LocationReportFilters") +
                      "</Filters><Parameters version=\"3\"><GroupBy><vector><item>Location</item></vector></GroupBy>"
                      "<Columns><vector></vector></Columns>" + Traits("ReportManagement::TableSpecification") +
                      "</Parameters>")},
          Case{7, "ReportJobs", 1, [&](ReportManager& m) { return m.ReportJobs({}, result); },
               params(Inner(JobReportParameters{}))},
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
