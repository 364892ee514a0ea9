// The task manager (component 144) end to end through the library and the fake host, and the task types it
// carries: the task with its script, schedule and attributes, the deployed task and the event that holds one.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

#include "configuration_wire.h"
#include "envelope_text.h"
#include "family_checks.h"
#include "xidl/task_manager_common.h"

namespace {

using namespace TaskManagement;
using xidltest::Packet;
using xidltest::Traits;
using xidltest::Written;

using Manager = xidltest::HostProxy<TaskManager>;

const xidltest::EnvelopeText kAlarm("Alarm");
const xidltest::EnvelopeText kCondition("Condition");
const std::string kEmptyImpl = xidltest::EnvelopeText::EmptyImpl();

// A schedule list's entry; an alarm's envelope carries its flag beside the tag.
std::string Item(const std::string& envelope) { return "<item>" + envelope + "</item>"; }
std::string Flag(bool set) { return std::string("<OnceADayFlag>") + (set ? "1" : "0") + "</OnceADayFlag>"; }

const char kZero[] = "00000000-0000-0000-0000-000000000000";
const char kOneText[] = "11111111-1111-1111-1111-111111111111";
const char kTwoText[] = "22222222-2222-2222-2222-222222222222";
const Common::Guid kOne(kOneText);
const Common::Guid kTwo(kTwoText);
const std::string kNoError = "AQ==";  // the wire form of the no-error value

// A script class of the host's: its body is its whole content.
struct ShellScript final : Core::Script {
  void Serialize(Serialization::Serializer& s) const override { Serialization::WriteField(s, "Body", body); }
  void Deserialize(Serialization::Deserializer& d) override { d.ReadUtf8String(ElementDescriptor("Body"), body); }
  uint32_t GetClassId() const override { return 7; }
  std::string body;
};

// What differs between the tasks of these tests, as wire text; the rest is a default task's.
struct TaskText {
  std::string id = kZero;
  std::string name, category, description;
  std::string script;  // the content of "shared_ptr"
  std::string alarms, conditions;
  std::string attributes;  // the items of "map"
  std::string backupType = "0";
};

const std::string kDefaultScheduleRest =
    "<MaxDelayPeriod>-1</MaxDelayPeriod><RetryPeriod>0</RetryPeriod><MaxRetries>0</MaxRetries>"
    "<WaitActionType>2</WaitActionType><Unique>0</Unique><PreventFromSleeping>1</PreventFromSleeping><Type>0</Type>";

// A default task's options at the task module's version: each configuration record switches to 55.
std::string OptionsBody() {
  using configwire::kAt55;
  using configwire::Section;
  return Section("NotificationOptions", "NotificationConfiguration", configwire::DefaultNotificationFields(), kAt55) +
         Section("TraceOptions", "TraceConfiguration", configwire::DefaultTraceFields(), kAt55) +
         Section("SnmpNotifications", "SnmpTraceConfiguration", configwire::DefaultSnmpTraceFields(), kAt55) +
         Section("CommandOptions", "PrePostCommandConfiguration", configwire::DefaultPrePostCommandFields(), kAt55) +
         "<FinalizeAction>0</FinalizeAction><Origin>0</Origin><SuppressReboot>0</SuppressReboot>";
}

// A task's fields. `atNine`: the writer already runs at the task module's version (a task inside a deployed
// task), so its options carry no version of their own.
std::string TaskWire(const TaskText& t, bool atNine) {
  return "<ID>" + t.id + "<traits><trait  name=\"PrimaryKey\" type=\"NilValue\"></trait></traits></ID><Name>" +
         t.name + "</Name><Category>" + t.category + "</Category><Description>" + t.description +
         "</Description><StartAs version=\"1\"><UserName></UserName><Password></Password>" +
         Traits("AccessManagement::Logon") + "</StartAs><Script><shared_ptr>" + t.script +
         "</shared_ptr></Script><Schedule version=\"7\"><Alarms><list>" + t.alarms +
         "</list></Alarms><Conditions><list>" + t.conditions + "</list></Conditions>" + kDefaultScheduleRest +
         Traits("ScheduleManagement::Schedule") + "</Schedule><CreatorID>" + kZero + "</CreatorID><InstanceID>" +
         kZero + "</InstanceID><Options" + (atNine ? "" : " version=\"9\"") + ">" + OptionsBody() +
         Traits("TaskManagement::TaskOptions") + "</Options><Attributes><map>" + t.attributes +
         "</map></Attributes><BackupType>" + t.backupType + "</BackupType>";
}

// A deployed task at the task module's version whose statistics are the defaults stamped at `timestamp`.
std::string StatisticsWire(const std::string& state, const std::string& timestamp) {
  return "<LastRunTime>0</LastRunTime><LastFinishTime>0</LastFinishTime><CreationTime>0</CreationTime><State>" +
         state + "</State><LastResult>1</LastResult><Progress version=\"1\"><Total>0</Total><Current>0</Current>"
         "<Message></Message><ApplicationData></ApplicationData><Timestamp>" + timestamp + "</Timestamp>" +
         Traits("Core::Progress") + "</Progress><Owner version=\"3\"><Name></Name><UID></UID><HasAdminPrivileges>"
         "<optional_type><is_null>1</is_null></optional_type></HasAdminPrivileges><ProfileID>" + kZero +
         "</ProfileID>" + Traits("Core::User") + "</Owner><MachineID>" + kZero + "</MachineID><Stamp>0</Stamp>"
         "<NextStartTime><Trigger>0</Trigger><Time><optional_type><is_null>1</is_null></optional_type></Time>" +
         Traits("TaskManagement::NextExecutionTime") + "</NextStartTime><LastExecutionError>" + kNoError +
         "</LastExecutionError>";
}
std::string DeployedWire(const TaskText& t, const std::string& state, const std::string& timestamp) {
  return "<TaskObject>" + TaskWire(t, true) + Traits("TaskManagement::Task") + "</TaskObject><Statistics>" +
         StatisticsWire(state, timestamp) + Traits("TaskManagement::TaskStatistics") + "</Statistics>";
}

DeployedTask StampedTask(int64_t timestamp) {
  DeployedTask task;
  task.Statistics.Progress.SetTimestamp(timestamp);
  return task;
}

// A task with every field set, and its wire.
Task FullTask() {
  Task task;
  task.ID = kOne;
  task.Name = u"Nightly \u00e9";
  task.Category = "backup";
  task.Description = u"a & b";
  auto script = std::make_shared<ShellScript>();
  script->body = "echo <done>";
  task.Script = script;
  auto startup = std::make_shared<ScheduleManagement::StartupAlarm>();
  startup->OnceADayFlag = true;
  task.Schedule.Alarms = {startup};
  auto battery = std::make_shared<ScheduleManagement::BatteryLevelEnoughCondition>();
  battery->DemandedPercent = 30;
  task.Schedule.Conditions = {battery};
  task.Attributes = {{u"b", u"2"}, {u"a", u"1"}};
  task.BackupType = 3;
  return task;
}
TaskText FullTaskText() {
  TaskText t;
  t.id = kOneText;
  t.name = "Nightly \xC3\xA9";
  t.category = "backup";
  t.description = "a &amp; b";
  t.script = "<ClassID>7</ClassID><Object><Body>echo &lt;done></Body></Object>";
  t.alarms = Item(kAlarm.Of(8, Flag(true), ""));
  t.conditions = Item(kCondition.Of(16384, "<DemandedPercent>30</DemandedPercent>"));
  // Keys in order, whatever the order of insertion.
  t.attributes = "<item><first>a</first><second>1</second></item><item><first>b</first><second>2</second></item>";
  t.backupType = "3";
  return t;
}

std::string GuidList(std::initializer_list<const char*> ids) {
  std::string items;
  for (const char* id : ids) items += std::string("<item>") + id + "</item>";
  return "<list>" + items + "</list>";
}

TEST(TaskManager, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&TaskManager::GetIDs), 2u);
  EXPECT_EQ(SlotOf(&TaskManager::GetCapabilities), 9u);
  EXPECT_EQ(SlotOf(&TaskManager::NotifyAboutCompletion), 12u);
}

TEST(TaskManager, RequestOfEveryMethod) {
  xidltest::ExpectRequests<TaskManager>({
      {1, "GetIDs", 1,
       [](TaskManager& m) {
         std::list<Common::Guid> result{kOne};
         return m.GetIDs(5, true, result);
       },
       "<stamp>5</stamp><activeTasks>1</activeTasks><result>" + GuidList({kOneText}) + "</result>"},
      {2, "GetList", 1,
       [](TaskManager& m) {
         std::list<DeployedTask> result;
         return m.GetList({kOne, kTwo}, true, result);
       },
       "<ids>" + GuidList({kOneText, kTwoText}) + "</ids><withScripts>1</withScripts><result><list></list></result>"},
      // The caller's deployed tasks go out as they are: each item at the task module's version with its traits.
      {2, "GetList", 1,
       [](TaskManager& m) {
         std::list<DeployedTask> result{StampedTask(1700000000)};
         return m.GetList({}, false, result);
       },
       "<ids><list></list></ids><withScripts>0</withScripts><result><list><item version=\"9\">" +
           DeployedWire(TaskText{}, "1", "1700000000") + Traits("TaskManagement::DeployedTask") +
           "</item></list></result>"},
      {3, "Deploy", 1, [](TaskManager& m) { return m.Deploy(FullTask()); },
       "<task>" + TaskWire(FullTaskText(), false) + "</task>"},
      {4, "Remove", 1, [](TaskManager& m) { return m.Remove(kOne); }, std::string("<id>") + kOneText + "</id>"},
      {5, "Modify", 1, [](TaskManager& m) { return m.Modify(Task{}); }, "<task>" + TaskWire(TaskText{}, false) + "</task>"},
      {6, "RunNow", 1, [](TaskManager& m) { return m.RunNow(kTwo, true); },
       std::string("<id>") + kTwoText + "</id><allowDeferredRun>1</allowDeferredRun>"},
      {7, "RunNowInternal", 1, [](TaskManager& m) { return m.RunNowInternal(kTwo); },
       std::string("<id>") + kTwoText + "</id>"},
      {8, "GetCapabilities", 1,
       [](TaskManager& m) {
         ScheduleManagement::Capabilities caps;
         caps.AlarmTypes = {1, 16384};
         caps.Quantum = 60;
         return m.GetCapabilities(caps);
       },
       "<caps><AlarmTypes><vector><item>1</item><item>16384</item></vector></AlarmTypes>"
       "<ConditionTypes><vector></vector></ConditionTypes><Quantum>60</Quantum></caps>"},
      {9, "Stop", 1, [](TaskManager& m) { return m.Stop(kOne, false); },
       std::string("<id>") + kOneText + "</id><waitingOnly>0</waitingOnly>"},
      {10, "GetIDsByFilter", 3,
       [](TaskManager& m) {
         TaskFilter filter;
         filter.IDs = {kTwo};
         filter.State = 4;
         filter.Categories = {"backup"};
         std::list<Common::Guid> result;
         return m.GetIDsByFilter(filter, result);
       },
       "<filter><IDs>" + GuidList({kTwoText}) + "</IDs><MachineID>" + kZero +
           "</MachineID><State>4</State><LastResult>31</LastResult><Description></Description>"
           "<Categories><vector><item>backup</item></vector></Categories></filter><result><list></list></result>"},
      {11, "NotifyAboutCompletion", 8, [](TaskManager& m) { return m.NotifyAboutCompletion(kOne); },
       std::string("<id>") + kOneText + "</id>"},
  });
}

// The identifier list out of "result": the one after the call's own result, never that one.
TEST(TaskManager, IdentifierListsAreReadFromTheSecondResult) {
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  const std::string replied = "<result>" + GuidList({kTwoText, kOneText}) + "</result>";
  const std::list<Common::Guid> before{kOne};
  xidltest::ExpectOutArgumentFromReplies<TaskManager, std::list<Common::Guid>>(before, {
      {"list follows the result", Manager::Reply("GetIDs", replied), {}, {kTwo, kOne}},
      {"empty list", Manager::Reply("GetIDs", "<result><list></list></result>"), {}, {}},
      {"no list element: kept", Manager::Reply("GetIDs", "<result></result>"), {}, before},
      {"no out-argument: kept", Manager::Reply("GetIDs", ""), {}, before},
      // Told from the call's result only by its place: another element before it hides it.
      {"reordered: kept", Manager::Reply("GetIDs", "<other/>" + replied), {}, before},
      // The packet reader reads a text that is no GUID as the null GUID and goes on.
      {"malformed item: a null entry",
       Manager::Reply("GetIDs", std::string("<result><list><item>") + kTwoText +
                                    "</item><item>not a guid</item><item>" + kOneText + "</item></list></result>"),
       {},
       {kTwo, Common::Guid(), kOne}},
      {"another child ends the list",
       Manager::Reply("GetIDs", std::string("<result><list><item>") + kTwoText + "</item><other/><item>" + kOneText +
                                    "</item></list></result>"),
       {},
       {kTwo}},
      {"error result: not read", xidltest::FailedReplyPacket("TaskManager", "GetIDs", failure, replied), failure,
       before},
  }, [](TaskManager& m, std::list<Common::Guid>& ids) { return m.GetIDs(0, false, ids); });

  // The filtered query reads its list the same way.
  Manager p;
  ASSERT_NE(p.api, nullptr);
  p.channel->Script(test::ReplyWith(Manager::Reply("GetIDsByFilter", replied)));
  std::list<Common::Guid> ids;
  EXPECT_EQ(p.api->GetIDsByFilter(TaskFilter{}, ids).GetCode(), 0u);
  EXPECT_EQ(ids, (std::list<Common::Guid>{kTwo, kOne}));
}

TEST(TaskManager, DeployedTasksAreReadBack) {
  TaskText first;
  first.id = kOneText;
  first.name = "first";
  first.alarms = Item(kAlarm.Of(1024, Flag(false), "<MachineWake>1</MachineWake>"));
  first.attributes = "<item><first>k</first><second>first</second></item>"
                     "<item><first>k</first><second>second</second></item>";
  TaskText second;
  second.id = kTwoText;
  second.backupType = "4";
  const std::string reply = "<result><list><item>" + DeployedWire(first, "4", "5") + "</item><item>" +
                            DeployedWire(second, "1", "6") + "</item></list></result>";
  Manager p;
  ASSERT_NE(p.api, nullptr);
  p.channel->Script(test::ReplyWith(Manager::Reply("GetList", reply)));
  std::list<DeployedTask> tasks{StampedTask(1), StampedTask(2), StampedTask(3)};
  ASSERT_EQ(p.api->GetList({}, false, tasks).GetCode(), 0u);
  ASSERT_EQ(tasks.size(), 2u);
  const DeployedTask& one = tasks.front();
  EXPECT_EQ(one.TaskObject.ID, kOne);
  EXPECT_EQ(one.TaskObject.Name, u"first");
  EXPECT_EQ(one.TaskObject.Script, nullptr);
  ASSERT_EQ(one.TaskObject.Schedule.Alarms.size(), 1u);
  auto* once = dynamic_cast<ScheduleManagement::OnceAlarm*>(one.TaskObject.Schedule.Alarms.front().get());
  ASSERT_NE(once, nullptr);
  EXPECT_TRUE(once->MachineWake);
  EXPECT_EQ(one.TaskObject.Schedule.MaxDelayPeriod, -1);
  // The first of two items with one key wins.
  EXPECT_EQ(one.TaskObject.Attributes, (std::map<std::u16string, std::u16string>{{u"k", u"first"}}));
  EXPECT_EQ(one.Statistics.State, 4u);
  EXPECT_EQ(one.Statistics.Progress.GetTimestamp(), 5);
  EXPECT_EQ(tasks.back().TaskObject.ID, kTwo);
  EXPECT_EQ(tasks.back().TaskObject.BackupType, 4u);
  EXPECT_EQ(tasks.back().Statistics.Progress.GetTimestamp(), 6);
}

// What the library cannot make in a listed task costs that entry or field alone: a schedule object of no
// kind is an empty entry, a script whose class the library cannot make (it registers none) leaves the task
// without one, a known kind without its fields ends its list. The task and the next task are read, and the
// call's result stands.
TEST(TaskManager, UnknownKindsInAListedTaskCostTheirEntryAlone) {
  struct Case {
    const char* label;
    TaskText task;
    size_t alarms, conditions;  // entries read, the last of them empty unless 0
  };
  const std::string good = Item(kCondition.Around(kCondition.Tag(16) + kEmptyImpl));
  std::vector<Case> cases(4);
  cases[0] = {"alarm of no kind", {}, 1, 0};
  cases[0].task.alarms = Item(kAlarm.Around(kAlarm.Tag(32768) + Flag(false) + kEmptyImpl));
  cases[1] = {"write-only condition kind", {}, 0, 2};
  cases[1].task.conditions = Item(kCondition.Around(kCondition.Tag(1048576) + kEmptyImpl)) + good;
  cases[2] = {"script without creator", {}, 0, 0};
  cases[2].task.script = "<ClassID>7</ClassID><Object><Body>x</Body></Object>";
  cases[3] = {"condition without impl", {}, 0, 1};
  cases[3].task.conditions = Item(kCondition.Around(kCondition.Tag(4))) + good;
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    c.task.name = "one";
    c.task.backupType = "5";
    TaskText next;
    next.name = "two";
    Manager p;
    ASSERT_NE(p.api, nullptr);
    p.channel->Script(test::ReplyWith(Manager::Reply(
        "GetList", "<result><list><item>" + DeployedWire(c.task, "1", "0") + "</item><item>" +
                       DeployedWire(next, "1", "0") + "</item></list></result>")));
    std::list<DeployedTask> tasks;
    testing::internal::CaptureStderr();
    const Common::Error result = p.api->GetList({}, true, tasks);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.GetCode(), 0u);
    ASSERT_EQ(tasks.size(), 2u);
    const Task& task = tasks.front().TaskObject;
    EXPECT_EQ(task.Name, u"one");
    EXPECT_EQ(task.Script, nullptr);
    EXPECT_EQ(task.BackupType, 5u);
    ASSERT_EQ(task.Schedule.Alarms.size(), c.alarms);
    ASSERT_EQ(task.Schedule.Conditions.size(), c.conditions);
    if (c.alarms) {
      EXPECT_EQ(task.Schedule.Alarms.front(), nullptr);
    }
    if (c.conditions) {
      EXPECT_EQ(task.Schedule.Conditions.front(), nullptr);
    }
    if (c.conditions > 1) {
      EXPECT_NE(task.Schedule.Conditions.back(), nullptr);
    }
    EXPECT_EQ(tasks.back().TaskObject.Name, u"two");
  }
}

TEST(TaskManager, ListsAndCapabilitiesKeepTheCallersValueWhenNotReplied) {
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  {
    Manager p;
    ASSERT_NE(p.api, nullptr);
    p.channel->Script(test::ReplyWith(Manager::Reply("GetList", "<other/>")));
    std::list<DeployedTask> tasks{StampedTask(1)};
    EXPECT_EQ(p.api->GetList({}, false, tasks).GetCode(), 0u);
    EXPECT_EQ(tasks.size(), 1u);
  }
  {
    Manager p;
    ASSERT_NE(p.api, nullptr);
    p.channel->Script(test::ReplyWith(Manager::Reply("GetList", "<result><list><other/><item/></list></result>")));
    std::list<DeployedTask> tasks{StampedTask(1)};
    EXPECT_EQ(p.api->GetList({}, false, tasks).GetCode(), 0u);
    EXPECT_TRUE(tasks.empty());
  }
  const std::string caps = "<caps><AlarmTypes><vector><item>2</item><item>x</item></vector></AlarmTypes>"
                           "<Quantum>15</Quantum></caps>";
  struct Case {
    const char* label;
    std::string packet;
    Common::Error result;
    std::vector<uint32_t> alarms, conditions;
    uint32_t quantum;
  };
  const Case cases[] = {
      // Each member on its own: a malformed number reads as its leading digits, a missing member is kept.
      {"partly replied", Manager::Reply("GetCapabilities", caps), {}, {2, 0}, {64}, 15},
      {"not replied", Manager::Reply("GetCapabilities", ""), {}, {1}, {64}, 5},
      {"reordered", Manager::Reply("GetCapabilities", "<other/>" + caps), {}, {2, 0}, {64}, 15},
      {"error result", xidltest::FailedReplyPacket("TaskManager", "GetCapabilities", failure, caps), failure, {1},
       {64}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Manager p;
    ASSERT_NE(p.api, nullptr);
    p.channel->Script(test::ReplyWith(c.packet, c.result));
    ScheduleManagement::Capabilities value;
    value.AlarmTypes = {1};
    value.ConditionTypes = {64};
    value.Quantum = 5;
    EXPECT_EQ(p.api->GetCapabilities(value).GetCode(), c.result.GetCode());
    EXPECT_EQ(value.AlarmTypes, c.alarms);
    EXPECT_EQ(value.ConditionTypes, c.conditions);
    EXPECT_EQ(value.Quantum, c.quantum);
  }
}

TEST(TaskManager, MethodsWithoutOutArgumentsReadOnlyTheResult) {
  Manager p;
  ASSERT_NE(p.api, nullptr);
  p.channel->Script(test::ReplyWith(Manager::Reply("Remove", "<id>junk</id><result>junk</result>")));
  EXPECT_EQ(p.api->Remove(kOne).GetCode(), 0u);
  Manager failing;
  xidltest::ExpectCallFailsWithTheReplyResult<TaskManager>(failing, "TaskManager", "Deploy", "",
                                                           [](TaskManager& m) { return m.Deploy(Task{}); });
}

// A serializer that takes whole containers gets the lists and maps in one call each.
TEST(TaskManager, ListsGoWholeToAContainerAwareSerializer) {
  Manager p;
  const xidltest::WholeWrite list = xidltest::KeptThroughWholeContainers<TaskManager>(
      p, "TaskManager", "GetList", [](TaskManager& m) {
        std::list<DeployedTask> result{StampedTask(9)};
        return m.GetList({kOne}, false, result);
      });
  EXPECT_EQ(list.calls, (std::vector<std::string>{"list:ids", "list:result", "list:Alarms", "list:Conditions",
                                                  "map:Attributes"}));
  // Each deployed task an "item" without version or traits.
  EXPECT_NE(list.packet.find("<whole><item><TaskObject version=\"9\">"), std::string::npos) << list.packet;

  Manager q;
  const xidltest::WholeWrite filter = xidltest::KeptThroughWholeContainers<TaskManager>(
      q, "TaskManager", "GetIDsByFilter", [](TaskManager& m) {
        std::list<Common::Guid> result;
        return m.GetIDsByFilter(TaskFilter{}, result);
      });
  EXPECT_EQ(filter.calls, (std::vector<std::string>{"list:IDs", "container:Categories", "list:result"}));
}

// Reads `body` into `task`; the reader drops what it cannot read field by field.
void ReadTaskBody(const std::string& body, Task& task) {
  const std::string packet = Packet(body);
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  ReadTask(reader, task);
}

TEST(TaskTypes, ScriptAndAttributesOfATask) {
  xidltest::ExpectTypeTraits(&GetTaskTraits, "TaskManagement::Task");
  xidltest::ExpectTypeTraits(&GetDeployedTaskTraits, "TaskManagement::DeployedTask");
  xidltest::ExpectTypeTraits(&Events::GetTaskModifyTraits, "TaskManagement::Events::TaskModify");
  // Copies share the script object.
  const Task full = FullTask();
  const Task copy = full;
  EXPECT_EQ(copy.Script, full.Script);

  Serialization::SerializableFactory::Register(7, [] { return std::unique_ptr<Serialization::Serializable>(new ShellScript); });
  const auto old = std::make_shared<ShellScript>();
  struct Case {
    const char* label;
    std::string body;
    bool reported;  // "Why factory couldn't create object???"
    bool scriptKept;  // else a new script with body "new", or none
    bool noScript;
    std::map<std::u16string, std::u16string> attributes;
  };
  const std::map<std::u16string, std::u16string> oldAttributes{{u"old", u"1"}};
  const Case cases[] = {
      {"script of a registered class",
       "<Script><shared_ptr><ClassID>7</ClassID><Object><Body>new</Body></Object></shared_ptr></Script>"
       "<Attributes><map></map></Attributes><BackupType>9</BackupType>",
       false, false, false, {}},
      {"empty script", "<Script><shared_ptr></shared_ptr></Script><BackupType>9</BackupType>", false, false, true,
       oldAttributes},
      // The later fields are read after a script that cannot be made.
      {"class id 0", "<Script><shared_ptr><ClassID>0</ClassID></shared_ptr></Script><BackupType>9</BackupType>", false,
       true, false, oldAttributes},
      {"class without creator",
       "<Script><shared_ptr><ClassID>5</ClassID><Object/></shared_ptr></Script><Attributes><map><item><first>a"
       "</first><second>b</second></item></map></Attributes><BackupType>9</BackupType>",
       true, true, false, {{u"a", u"b"}}},
      {"no script", "<BackupType>9</BackupType>", false, true, false, oldAttributes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Task task;
    task.Script = old;
    task.Attributes = oldAttributes;
    testing::internal::CaptureStderr();
    ReadTaskBody(c.body, task);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(report.find("Why factory couldn't create object???") != std::string::npos, c.reported) << report;
    EXPECT_EQ(task.BackupType, 9u);
    EXPECT_EQ(task.Attributes, c.attributes);
    if (c.scriptKept) {
      EXPECT_EQ(task.Script, old);
    } else if (c.noScript) {
      EXPECT_EQ(task.Script, nullptr);
    } else {
      auto* script = dynamic_cast<ShellScript*>(task.Script.get());
      ASSERT_NE(script, nullptr);
      EXPECT_EQ(script->body, "new");
    }
  }
  Serialization::SerializableFactory::Register(7, nullptr);
}

TEST(TaskTypes, DeployedTaskListsAndTheModifyEvent) {
  // The list reader: emptied once "list" is entered, read while the next child is an "item".
  const std::string packet = Packet("<list><item>" + DeployedWire(TaskText{}, "3", "8") + "</item><other/><item/></list>");
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  std::list<DeployedTask> tasks{StampedTask(1), StampedTask(2)};
  ReadDeployedTaskList(reader, tasks);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks.front().Statistics.State, 3u);

  // At the event module's version the item switches to the task module's; the task and statistics inside
  // it then carry none, and the writer is back at 1 afterwards.
  Events::TaskModify event;
  event.Item = StampedTask(1700000000);
  EXPECT_EQ(Written([&](Serialization::Serializer& s) { Events::WriteTaskModify(s, event); }, 1),
            Packet("<Item version=\"9\">" + DeployedWire(TaskText{}, "1", "1700000000") +
                   Traits("TaskManagement::DeployedTask") + "</Item>"));
}

}  // namespace
