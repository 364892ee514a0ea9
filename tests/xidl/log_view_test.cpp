// The log-view manager (component 179) end to end through the library and the fake host, the log row,
// selection and statistics writers and readers, and the log query argument and result types.
#include <gtest/gtest.h>

#include <functional>

#include "family_checks.h"
#include "xidl/log_common.h"
#include "xidl/tools_log_common.h"

namespace {

using namespace LogViewManagement;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;
using xidltest::Written;

using Logs = xidltest::HostProxy<LogViewManager>;

using namespace xidltest::guids;
const std::string kNull = "<optional_type><is_null>1</is_null></optional_type>";

std::string Opt(const std::string& name, const std::string& value = "") {
  return "<" + name + ">" +
         (value.empty() ? kNull : "<optional_type><is_null>0</is_null><value>" + value + "</value></optional_type>") +
         "</" + name + ">";
}

// A default row's fields on the wire: JobID between Time and PureDebugTrace, severity 1, no error.
std::string DefaultRowWire(const std::string& message = "") {
  return "<TaskID>" + kZero + "</TaskID><TaskName></TaskName><TaskOwner></TaskOwner><PolicyID>" + kZero +
         "</PolicyID><PolicyName></PolicyName><InstanceID>" + kZero +
         "</InstanceID><InstanceType>0</InstanceType><InstanceName></InstanceName><MachineID>" + kZero +
         "</MachineID><MachineName></MachineName><Code>0</Code><Severity>1</Severity><Category></Category><Message>" +
         message + "</Message><Time>0</Time><JobID>" + kZero + "</JobID><PureDebugTrace>0</PureDebugTrace><ActivityType>" +
         kZero + "</ActivityType><ActivityName></ActivityName>" + Opt("OriginalError");
}

// A filter with every condition null, in wire order.
std::string NullFilterWire() {
  std::string out;
  for (const char* name : {"TaskID", "TaskOwner", "TaskName", "PolicyID", "InstanceID", "InstanceType",
                           "InstanceName", "MachineID", "MachineName", "Category", "Code", "SeverityFlags",
                           "StartDate", "FinishDate", "JobID", "JobIds", "ActivityType", "ActivityName",
                           "WorkflowIDs", "FullLineOutput"}) {
    out += Opt(name);
  }
  return out;
}

TEST(LogViewTypes, DefaultRowAndErrorOfARow) {
  EXPECT_EQ(Written([](auto& w) { WriteLogRow(w, LogRow{}); }), Packet(DefaultRowWire()));
  LogRow failed;
  failed.OriginalError = Common::Error(0x4000E, Common::SourceLocation{});
  Serialization::XMLPacketSerializer errorWriter(2, 0);
  errorWriter.WriteError(ElementDescriptor("value"), failed.OriginalError.Get());
  std::vector<uint8_t> bytes;
  errorWriter.GetData(bytes);
  const std::string errorWire = xidltest::PacketBody(std::string(bytes.begin(), bytes.end()));
  EXPECT_NE(Written([&](auto& w) { WriteLogRow(w, failed); })
                .find("<OriginalError><optional_type><is_null>0</is_null>" + errorWire + "</optional_type>"),
            std::string::npos);
  xidltest::ExpectTypeTraits(GetLogRowTraits, "LogViewManagement::LogRow");
  xidltest::ExpectTypeTraits(GetLogsTransferObjectTraits, "LogViewManagement::LogsTransferObject");
}

TEST(LogViewTypes, ReadingARowKeepsWhatTheReplyLacks) {
  struct Case {
    const char* label;
    std::string body;
    uint32_t severity;
    bool error;
  };
  const Case cases[] = {
      {"no severity: the default 1 stays", "<Message>m</Message>", 1, true},
      {"severity read, fields reordered", "<Severity>3</Severity><Message>m</Message><TaskID>" + kA + "</TaskID>", 3,
       true},
      {"is_null true", "<Message>m</Message>" + Opt("OriginalError"), 1, false},
      {"is_null false without value",
       "<Message>m</Message><OriginalError><optional_type><is_null>0</is_null></optional_type></OriginalError>", 1,
       false},
      {"no optional_type: kept", "<Message>m</Message><OriginalError></OriginalError>", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LogRow start;
    start.OriginalError = Common::Error(0x4000E, Common::SourceLocation{});
    const LogRow read = ReadBody(c.body, start);
    EXPECT_EQ(read.Message, u"m");
    EXPECT_EQ(read.Severity, c.severity);
    EXPECT_EQ(read.OriginalError.HasValue(), c.error);
  }
}

TEST(LogViewTypes, TransferObjectContextSwitchesToTheModuleVersionOnlyWhenNeeded) {
  for (uint64_t version : {0u, 11u, 12u}) {
    SCOPED_TRACE(version);
    const std::string written = Written([](auto& w) { WriteLogsTransferObject(w, LogsTransferObject{}); }, version);
    EXPECT_NE(written.find(std::string("<Severity>0</Severity><Context") + (version == 11 ? ">" : " version=\"11\">") +
                           "<JobID>"),
              std::string::npos);
  }
}

TEST(LogViewManager, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&LogViewManager::GetLogs), 0u);
  EXPECT_EQ(SlotOf(&LogViewManager::GetTotalStatistics), 3u);
}

TEST(LogViewManager, RequestOfEveryMethod) {
  RowSelection selection;
  selection.Filter.TaskName = std::u16string(u"nightly");
  selection.Filter.JobID = Common::Guid(kA.c_str());
  selection.Filter.JobIds = std::set<Common::Guid>{Common::Guid(kB.c_str()), Common::Guid(kA.c_str())};
  selection.Filter.FullLineOutput = true;
  selection.AscendingOrder = false;
  selection.StartOffset = 100;
  selection.Limit = 50;
  std::string filterWire = NullFilterWire();
  const auto replace = [&](const std::string& name, const std::string& value) {
    filterWire.replace(filterWire.find(Opt(name)), Opt(name).size(), Opt(name, value));
  };
  replace("TaskName", "nightly");
  replace("JobID", kA);
  replace("JobIds", "<set><item>" + kA + "</item><item>" + kB + "</item></set>");
  replace("FullLineOutput", "1");
  xidltest::ExpectRequests<LogViewManager>({
      {1, "GetLogs", 1,
       [&](LogViewManager& m) {
         uint32_t total = 7;
         std::list<LogRow> rows(1);
         rows.front().Message = u"old";
         return m.GetLogs(selection, total, rows);
       },
       "<selection><Filter version=\"11\">" + filterWire + Traits("LogViewManagement::RowFilter") +
           "</Filter><AscendingOrder>0</AscendingOrder><StartOffset>100</StartOffset><Limit>50</Limit></selection>"
           "<totalRows>7</totalRows><rows><list><item version=\"11\">" +
           DefaultRowWire("old") + Traits("LogViewManagement::LogRow") + "</item></list></rows>"},
      {2, "ClearLogs", 1, [](LogViewManager& m) { return m.ClearLogs(); }, ""},
      {3, "GetStatistics", 1,
       [](LogViewManager& m) {
         std::list<StatisticsEntry> entries;
         return m.GetStatistics({-5, 3600, 24}, entries);
       },
       "<filter><StartTime>-5</StartTime><PeriodDuration>3600</PeriodDuration><PeriodsCount>24</PeriodsCount></filter>"
       "<statistics><list></list></statistics>"},
      {4, "GetTotalStatistics", 1,
       [](LogViewManager& m) {
         TotalStatistics total{18446744073709551615u};
         return m.GetTotalStatistics(total);
       },
       "<statistics><AllLogsCount>18446744073709551615</AllLogsCount></statistics>"},
  });
}

// Method 2 travels as "ClearLogs": its request element has no argument, its reply holds only the result.
TEST(LogViewManager, ClearLogsPacketsByHand) {
  Logs l;
  ASSERT_NE(l.api, nullptr);
  test::ChannelAnswer answer = test::ReplyWith(
      "\xEF\xBB\xBF<XML_SERIALIZER><reply_LogViewManager_ClearLogs><result>AQ==</result></reply_LogViewManager_ClearLogs>"
      "</XML_SERIALIZER>");
  answer.keepRequest = true;
  l.channel->Script(answer);
  EXPECT_EQ(l.api->ClearLogs().GetCode(), 0u);
  EXPECT_EQ(l.channel->LastPacket(), "\xEF\xBB\xBF<XML_SERIALIZER><request_LogViewManager_ClearLogs>"
                                     "</request_LogViewManager_ClearLogs></XML_SERIALIZER>");
  ASSERT_EQ(l.channel->Kept().size(), 1u);
  const auto& request = static_cast<const Binding::Detail::RequestBase&>(*l.channel->Kept()[0]);
  EXPECT_EQ(request.GetMethodName(), "ClearLogs");
  EXPECT_EQ(request.GetMethodOrdinal(), 2u);

  Logs f;
  xidltest::ExpectCallFailsWithTheReplyResult<LogViewManager>(f, "LogViewManager", "ClearLogs", "",
                                                              [](LogViewManager& m) { return m.ClearLogs(); });
}

std::string ReplyRow(const std::string& message) { return "<item><Message>" + message + "</Message></item>"; }

TEST(LogViewManager, RowsComeBackFromTheReply) {
  struct Case {
    const char* label;
    std::string body;
    uint32_t total;
    std::vector<std::u16string> messages;
  };
  const Case cases[] = {
      {"three rows replace the list, count 0",
       "<totalRows>0</totalRows><rows><list>" + ReplyRow("a") + ReplyRow("b") + ReplyRow("c") + "</list></rows>", 0,
       {u"a", u"b", u"c"}},
      {"rows before the count", "<rows><list>" + ReplyRow("a") + "</list></rows><totalRows>9</totalRows>", 9, {u"a"}},
      {"another child first: empty", "<rows><list><x/>" + ReplyRow("a") + "</list></rows>", 7, {}},
      {"no list: kept", "<totalRows>3</totalRows><rows></rows>", 3, {u"old"}},
      {"nothing: kept", "", 7, {u"old"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Logs l;
    ASSERT_NE(l.api, nullptr);
    l.channel->Script(test::ReplyWith(Logs::Reply("GetLogs", c.body)));
    uint32_t total = 7;
    std::list<LogRow> rows(1);
    rows.front().Message = u"old";
    EXPECT_EQ(l.api->GetLogs({}, total, rows).GetCode(), 0u);
    EXPECT_EQ(total, c.total);
    std::vector<std::u16string> messages;
    for (const LogRow& row : rows) messages.push_back(row.Message);
    EXPECT_EQ(messages, c.messages);
    // A row appended by the reader starts at the row default.
    if (!rows.empty() && c.messages.size() && c.messages[0] == u"a") {
      EXPECT_EQ(rows.front().Severity, 1u);
    }
  }

  Logs f;
  xidltest::ExpectCallFailsWithTheReplyResult<LogViewManager>(
      f, "LogViewManager", "GetLogs", "<totalRows>1</totalRows><rows><list>" + ReplyRow("a") + "</list></rows>",
      [](LogViewManager& m) {
        uint32_t total = 7;
        std::list<LogRow> rows;
        Common::Error error = m.GetLogs({}, total, rows);
        EXPECT_EQ(total, 7u);
        EXPECT_TRUE(rows.empty());
        return error;
      });
}

TEST(LogViewManager, StatisticsComeBackFromTheReply) {
  Logs l;
  ASSERT_NE(l.api, nullptr);
  l.channel->Script(test::ReplyWith(Logs::Reply(
      "GetStatistics", "<statistics><list><item><FailedEntriesCount>2</FailedEntriesCount><StartTime>-1</StartTime>"
                       "</item><item/></list></statistics>")));
  std::list<StatisticsEntry> entries(3);
  EXPECT_EQ(l.api->GetStatistics({}, entries).GetCode(), 0u);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.front().FailedEntriesCount, 2u);
  EXPECT_EQ(entries.front().StartTime, -1);

  Logs t;
  t.channel->Script(test::ReplyWith(Logs::Reply("GetTotalStatistics", "<statistics><AllLogsCount>42</AllLogsCount>"
                                                                      "</statistics>")));
  TotalStatistics total;
  EXPECT_EQ(t.api->GetTotalStatistics(total).GetCode(), 0u);
  EXPECT_EQ(total.AllLogsCount, 42u);
}

TEST(LogQueryTypes, ArgumentAndResultWriters) {
  for (uint64_t version : {1u, 11u}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(Written([](auto& w) { Tools::Log::WriteArgument(w, Tools::Log::Argument{}); }, version),
              Packet(std::string("<Selection") + (version == 11 ? "" : " version=\"11\"") + "><Filter>" +
                     NullFilterWire() + Traits("LogViewManagement::RowFilter") +
                     "</Filter><AscendingOrder>1</AscendingOrder><StartOffset>0</StartOffset><Limit>0</Limit>" +
                     Traits("LogViewManagement::RowSelection") + "</Selection>"));
  }
  EXPECT_EQ(Written([](auto& w) { Tools::Log::WriteResult(w, Tools::Log::Result{}); }),
            Packet("<Rows><list></list></Rows><TotalRows>0</TotalRows>"));
  Tools::Log::Result two;
  two.Rows.resize(2);
  two.Rows.back().Message = u"second";
  two.TotalRows = 2;
  EXPECT_EQ(Written([&](auto& w) { Tools::Log::WriteResult(w, two); }),
            Packet("<Rows><list><item version=\"11\">" + DefaultRowWire() + Traits("LogViewManagement::LogRow") +
                   "</item><item version=\"11\">" + DefaultRowWire("second") + Traits("LogViewManagement::LogRow") +
                   "</item></list></Rows><TotalRows>2</TotalRows>"));
}

}  // namespace
