// The task manager's query and a deployed task's statistics: the filter's wire form, the statistics'
// version switches and reading by name.
#include <gtest/gtest.h>

#include "family_host.h"
#include "xidl/task_manager_common.h"

namespace {

using namespace TaskManagement;
using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Traits;
using xidltest::Written;

// Two ids that are easy to tell apart in a packet. The tests use them as opposites: one is the
// starting value and the other the value read, or the larger one goes first in a list to show that
// order is kept.
const Common::Guid kOne("11111111-1111-1111-1111-111111111111");
const Common::Guid kTwo("22222222-2222-2222-2222-222222222222");

// The filter is written once with its defaults and once with every field set, and each time the
// whole packet is compared, so a missing, extra or moved element fails the test.
TEST(TaskFilter, WrittenWithItsListsAndMasks) {
  xidltest::ExpectTypeTraits(&GetTaskFilterTraits, "TaskManagement::TaskFilter");
  const char zero[] = "00000000-0000-0000-0000-000000000000";
  // A default filter is not all zeros: both State and LastResult start at 31, the lowest five bits
  // set. The empty list and the empty vector still write their inner element, so neither field
  // vanishes from the packet.
  EXPECT_EQ(Written([](Serialization::Serializer& s) { WriteTaskFilter(s, TaskFilter{}); }),
            Packet(std::string("<IDs><list></list></IDs><MachineID>") + zero +
                   "</MachineID><State>31</State><LastResult>31</LastResult><Description></Description>"
                   "<Categories><vector></vector></Categories>"));

  TaskFilter filter;
  // The larger id goes first on purpose: the expected text keeps kTwo before kOne, so a writer
  // that sorted the ids would fail here.
  filter.IDs = {kTwo, kOne};
  filter.MachineID = kOne;
  filter.State = 4;
  filter.LastResult = 2;
  filter.Description = u"nightly";
  filter.Categories = {"backup", "cleanup"};
  EXPECT_EQ(Written([&](Serialization::Serializer& s) { WriteTaskFilter(s, filter); }, 9),
            Packet("<IDs><list><item>22222222-2222-2222-2222-222222222222</item>"
                   "<item>11111111-1111-1111-1111-111111111111</item></list></IDs>"
                   "<MachineID>11111111-1111-1111-1111-111111111111</MachineID><State>4</State>"
                   "<LastResult>2</LastResult><Description>nightly</Description>"
                   "<Categories><vector><item>backup</item><item>cleanup</item></vector></Categories>"));
}

// A nested record gets a version attribute only when the writer has to move to another version for
// it. The same statistics are therefore written at 9 and at 0: NextStartTime, whose version is 9,
// carries no attribute in the first packet and carries version 9 in the second.
TEST(TaskStatistics, NestedRecordsCarryTheirModuleVersions) {
  xidltest::ExpectTypeTraits(&GetTaskStatisticsTraits, "TaskManagement::TaskStatistics");
  TaskStatistics stats;
  const auto write = [&](Serialization::Serializer& s) { WriteTaskStatistics(s, stats); };
  // At version 9 the next start time is at its module's version already; the owner switches to 3.
  const std::string at9 = Written(write, 9);
  EXPECT_NE(at9.find("<Owner version=\"3\">"), std::string::npos) << at9;
  // The null optional consists of its is_null mark alone, without a value element. The record's
  // traits come after its last field, just before the closing tag.
  EXPECT_NE(at9.find("<NextStartTime><Trigger>0</Trigger><Time><optional_type><is_null>1</is_null></optional_type>"
                     "</Time>" + Traits("TaskManagement::NextExecutionTime") + "</NextStartTime>"),
            std::string::npos)
      << at9;
  const std::string at0 = Written(write, 0);
  EXPECT_NE(at0.find("<NextStartTime version=\"9\">"), std::string::npos) << at0;
  // In an empty packet the closing tag stands exactly where a body would begin. Comparing the two
  // offsets therefore proves that this fragment opens the body, which a plain search would not. It
  // also fixes the order of the first fields and the defaults of 1 for State and LastResult.
  EXPECT_EQ(at0.find("<LastRunTime>0</LastRunTime><LastFinishTime>0</LastFinishTime><CreationTime>0</CreationTime>"
                     "<State>1</State><LastResult>1</LastResult><Progress version=\"1\">"),
            Packet("").find("</XML_SERIALIZER>"))
      << at0;
}

TEST(TaskOptions, NestedConfigurationsAtTheirModuleVersionAndReadByName) {
  xidltest::ExpectTypeTraits(&GetTaskOptionsTraits, "TaskManagement::TaskOptions");
  TaskOptions options;
  options.FinalizeAction = 2;
  options.Origin = 5;
  options.SuppressReboot = true;
  const std::string at9 = Written([&](Serialization::Serializer& s) { WriteTaskOptions(s, options); }, 9);
  // Each of the four configurations makes the writer move from 9 to 55. They are searched for one
  // by one, so this loop proves their presence but not their order.
  for (const char* nested : {"<NotificationOptions version=\"55\">", "<TraceOptions version=\"55\">",
                             "<SnmpNotifications version=\"55\">", "<CommandOptions version=\"55\">"}) {
    EXPECT_NE(at9.find(nested), std::string::npos) << nested << "\n" << at9;
  }
  // The three plain fields are joined to the end of CommandOptions and to the packet's closing
  // tag, which pins them as the last elements, in this order, with nothing after them.
  const std::string tail = "<FinalizeAction>2</FinalizeAction><Origin>5</Origin><SuppressReboot>1</SuppressReboot>";
  EXPECT_NE(at9.find(Traits("ConfigurationManagement::PrePostCommandConfiguration") + "</CommandOptions>" + tail +
                     "</XML_SERIALIZER>"),
            std::string::npos)
      << at9;

  // FinalizeAction starts at 7 and is absent from the body, so it must survive the read. The body
  // also names SuppressReboot before Origin, the reverse of the written order, so a reader that
  // relied on position would fail.
  TaskOptions start;
  start.FinalizeAction = 7;
  const TaskOptions read = ReadBody("<SuppressReboot>1</SuppressReboot><Origin>4</Origin>", start);
  EXPECT_EQ(read.FinalizeAction, 7u);
  EXPECT_EQ(read.Origin, 4u);
  EXPECT_TRUE(read.SuppressReboot);
}

TEST(TaskStatistics, ReadByNameEachFieldOnItsOwn) {
  // Each starting value differs from what the body holds for that field, so kept and read fields
  // can be told apart: LastRunTime goes from 100 to 200 and Stamp from 8 to 9, while State stays 3
  // and the owner stays "ann".
  TaskStatistics start;
  start.LastRunTime = 100;
  start.State = 3;
  start.Owner.Name = u"ann";
  start.Stamp = 8;
  start.MachineID = kTwo;
  // Reordered, with State and Owner missing: those keep their values, the rest are read.
  const TaskStatistics read = ReadBody(
      "<Stamp>9</Stamp><NextStartTime><Trigger>2</Trigger><Time><optional_type><is_null>0</is_null>"
      "<value>1700000000</value></optional_type></Time></NextStartTime>"
      "<MachineID>11111111-1111-1111-1111-111111111111</MachineID><LastRunTime>200</LastRunTime>",
      start);
  EXPECT_EQ(read.LastRunTime, 200);
  EXPECT_EQ(read.State, 3u);
  EXPECT_EQ(read.Owner.Name, u"ann");
  EXPECT_EQ(read.Stamp, 9u);
  EXPECT_EQ(read.MachineID, kOne);
  EXPECT_EQ(read.NextStartTime.Trigger, 2u);
  // This has to be an ASSERT: it ends the test before Get is called on an optional that holds
  // nothing.
  ASSERT_FALSE(read.NextStartTime.Time.IsNull());
  EXPECT_EQ(read.NextStartTime.Time.Get(), 1700000000);
}

TEST(TaskEvents, WrittenWithTheirNestedVersions) {
  using namespace TaskManagement::Events;
  const char zero[] = "00000000-0000-0000-0000-000000000000";
  // The writer starts at 1 here, so NextStartTime needs its version 9 spelled out. LastRunResult
  // is the one number that defaults to 1 instead of 0.
  EXPECT_EQ(Written([](Serialization::Serializer& s) { WriteTaskStateChanged(s, TaskStateChanged{}); }, 1),
            Packet(std::string("<ID>") + zero + "</ID><TaskName></TaskName><Policy>" + zero +
                   "</Policy><OldState>0</OldState><State>0</State><LastRunResult>1</LastRunResult>"
                   "<LastRunTime>0</LastRunTime><LastFinishTime>0</LastFinishTime><NextStartTime version=\"9\">"
                   "<Trigger>0</Trigger><Time><optional_type><is_null>1</is_null></optional_type></Time>" +
                   Traits("TaskManagement::NextExecutionTime") + "</NextStartTime>"));

  TaskCompletedWithError failed;
  failed.ID = kOne;
  failed.TaskName = u"nightly";
  failed.Category = "backup";
  failed.Owner.Name = u"ann";
  failed.ErrorMessage = u"disk full";
  const std::string completed =
      Written([&](Serialization::Serializer& s) { WriteTaskCompletedWithError(s, failed); }, 1);
  // The same offset comparison as for the statistics pins these fields to the start of the body.
  // The pattern stops at the opening CreatorID tag, so the value of that field is left open.
  EXPECT_EQ(completed.find("<ID>11111111-1111-1111-1111-111111111111</ID><TaskName>nightly</TaskName>"
                           "<Category>backup</Category><CreatorID>"),
            Packet("").find("</XML_SERIALIZER>"))
      << completed;
  EXPECT_NE(completed.find("<Owner version=\"3\"><Name>ann</Name>"), std::string::npos) << completed;
  // ErrorMessage is held between the end of MachineID and the packet's closing tag, so it has to
  // be the last field.
  EXPECT_NE(completed.find("</MachineID><ErrorMessage>disk full</ErrorMessage></XML_SERIALIZER>"), std::string::npos)
      << completed;

  // At the progress record's own version its element carries none.
  const std::string progress = Written([](Serialization::Serializer& s) { WriteTaskProgress(s, TaskProgress{}); }, 1);
  // The bracket directly after the name is the actual check: with a version attribute the text
  // would read "<Progress version=" and the search would fail.
  EXPECT_NE(progress.find(std::string("<ID>") + zero + "</ID><Progress>"), std::string::npos) << progress;

  // This event has no fields to write, so its body is empty.
  EXPECT_EQ(Written([](Serialization::Serializer& s) { WriteTaskCounterChanged(s, TaskCounterChanged{}); }, 1),
            Packet(""));
  EXPECT_EQ(Written([&](Serialization::Serializer& s) { WriteTaskStartingData(s, TaskStartingData{kTwo, u"t"}); }),
            Packet("<ID>22222222-2222-2222-2222-222222222222</ID><TaskName>t</TaskName>"));
}

}  // namespace
