// Replies holding values this side cannot make, through the loaded library and the fake host: polymorphic
// values of a kind without class, without their tag or without their fields, and objects of a class the
// library has no creator for. A newer peer sends kinds an older side does not know, so each costs its own
// entry or field alone: the call's result stands, the rest of the reply is read, and what each family
// reports is reported. One table per family, the odd value first, in the middle and last among known ones.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "envelope_text.h"
#include "family_checks.h"
#include "xidl/diskex_common.h"
#include "xidl/protection_configuration_common.h"
#include "xidl/schedule_common.h"
#include "xidl/task_manager_common.h"

namespace {

using xidltest::Traits;

// The class of each entry, by its type name ("" for an empty entry).
using Entries = std::vector<std::string>;

template <typename T>
std::string ClassOf(const std::shared_ptr<T>& entry) {
  return entry ? typeid(*entry).name() : "";
}
template <typename List>
Entries ClassesOf(const List& list) {
  Entries classes;
  for (const auto& entry : list) classes.push_back(ClassOf(entry));
  return classes;
}

std::string Element(const std::string& name, const std::string& content) {
  return "<" + name + ">" + content + "</" + name + ">";
}
// An entry of a list.
std::string Item(const std::string& entry) { return Element("item", entry); }

// An assertion report as the library prints it.
std::string Report(const std::string& expression, const std::string& file, int line) {
  return "Assertion failed: " + expression + ", file " + file + ", line " + std::to_string(line);
}

// Runs `call` and returns the assertion reports the loaded library printed meanwhile (it reports through
// its own assertion facility, on standard error).
std::vector<std::string> ReportsOf(const std::function<void()>& call) {
  testing::internal::CaptureStderr();
  call();
  const std::string text = testing::internal::GetCapturedStderr();
  std::vector<std::string> reports;
  for (size_t at = text.find("Assertion failed: "); at != std::string::npos;
       at = text.find("Assertion failed: ", at + 1)) {
    reports.push_back(text.substr(at, text.find('\n', at) - at));
  }
  return reports;
}

// An odd item of a list: an empty entry and the next items read, or an empty entry that ends the list.
struct Odd {
  const char* label;
  std::string item;
  bool endsList;
  std::vector<std::string> reports;
};

// Reads a reply whose list holds `items`; returns the call's result and sets the entries read. It checks
// itself that the rest of the reply was read.
using ReadList = std::function<uint32_t(const std::string& items, Entries& entries)>;

// Every odd item at every place among the three known ones (their classes given).
void ExpectListTable(const std::vector<std::string>& known, const Entries& classes, const std::vector<Odd>& odds,
                     const ReadList& read) {
  ASSERT_EQ(known.size(), classes.size());
  for (const Odd& odd : odds) {
    for (size_t place = 0; place < known.size(); ++place) {
      SCOPED_TRACE(std::string(odd.label) + " at " + std::to_string(place));
      std::string items;
      for (size_t n = 0; n < known.size(); ++n) items += n == place ? odd.item : known[n];
      Entries expected = classes;
      expected[place] = "";
      if (odd.endsList) expected.resize(place + 1);
      uint32_t result = ~0u;
      Entries entries;
      const std::vector<std::string> reports = ReportsOf([&] { result = read(items, entries); });
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(entries, expected);
      EXPECT_EQ(reports, odd.reports);
    }
  }
}

// ---- Extended disk manager: contexts in checkpoints, contexts and analyses as arguments ----------------

namespace diskex {

using namespace DiskManagementEx;
using Manager = xidltest::HostProxy<DiskManagerEx>;

const xidltest::EnvelopeText kContext("Context");
const xidltest::EnvelopeText kAnalysis("Analysis");

const std::string kContextReport = Report("!\"Unknown polymorph type of Context!\"", "xidl/diskex_common_polytypes", 0);
const std::string kAnalysisReport =
    Report("!\"Unknown polymorph type of Analysis!\"", "xidl/diskex_common_polytypes", 0);
const std::string kEnumReport = Report("!\"Unknown value of enum!\"", "../../../enterprise/serialize/utils", 115);

TEST(ReplyEnvelopes, ContextsOfACheckpoint) {
  const std::vector<std::string> known = {
      Item(kContext.Of("OPERATION_DELETE_VOLUME", "")),
      Item(kContext.Of("OPERATION_CONVERT_DISK", "")),
      Item(kContext.Of("OPERATION_CHANGE_DISK", "")),
  };
  const Entries classes = {typeid(DeleteVolumeContext).name(), typeid(ConvertDiskContext).name(),
                           typeid(ChangeDiskContext).name()};
  const std::vector<Odd> odds = {
      {"code without class", Item(kContext.Of("12", "")), false, {kEnumReport, kContextReport}},
      {"code 0", Item(kContext.Of("0", "")), false, {kEnumReport, kContextReport}},
      {"name without constant", Item(kContext.Of("OPERATION_FORMAT", "")), false, {kEnumReport, kContextReport}},
      {"no code", Item(kContext.Around(kContext.Impl(""))), false, {}},
      {"code element without its name", Item(kContext.Around(kContext.TagHolding("") + kContext.Impl(""))),
       false, {}},
      {"empty envelope", Item(kContext.Around("")), false, {}},
      {"known code without impl", Item(kContext.Around(kContext.Tag("OPERATION_COPY_DISK"))), true, {}},
  };
  ExpectListTable(known, classes, odds, [](const std::string& items, Entries& entries) {
    Manager m;
    m.channel->Script(test::ReplyWith(Manager::Reply(
        "GetCheckpoints", "<checkpoints><list><item><Contexts><list>" + items +
                              "</list></Contexts><RebootRequired><RebootMode>NEEDED_AFTER</RebootMode>"
                              "</RebootRequired><Description>one</Description></item>"
                              "<item><Description>two</Description></item></list></checkpoints>")));
    std::list<Checkpoint> checkpoints;
    const uint32_t result = m.api->GetCheckpoints(View{}, checkpoints).GetCode();
    EXPECT_EQ(checkpoints.size(), 2u);
    if (checkpoints.empty()) return result;
    entries = ClassesOf(checkpoints.front().Contexts);
    // The checkpoint's later fields and the next checkpoint are read.
    EXPECT_EQ(checkpoints.front().RebootRequired, NEEDED_AFTER);
    EXPECT_EQ(checkpoints.front().Description, u"one");
    EXPECT_EQ(checkpoints.back().Description, u"two");
    return result;
  });
}

// The argument "context" is read before "analysis": an odd context leaves the caller's pointer as it was and
// the analysis is still read, and the other way round.
TEST(ReplyEnvelopes, ContextAndAnalysisArguments) {
  struct Case {
    const char* label;
    std::string context;
    std::string analysis;
    bool contextRead, analysisRead;
    std::vector<std::string> reports;
  } cases[] = {
      {"both known", kContext.Of("OPERATION_COPY_DISK", ""), kAnalysis.Of("OPERATION_COPY_DISK", ""),
       true, true, {}},
      {"context code without class", kContext.Of("10", ""), kAnalysis.Of("OPERATION_COPY_DISK", ""),
       false, true, {kEnumReport, kContextReport}},
      {"no analysis answers code 9", kContext.Of("OPERATION_COPY_DISK", ""),
       kAnalysis.Of("OPERATION_CHANGE_DISK", ""), true, false, {kAnalysisReport}},
      {"context without code", kContext.Around(kContext.Impl("")), kAnalysis.Of("OPERATION_COPY_DISK", ""),
       false, true, {}},
      {"context without impl", kContext.Around(kContext.Tag("OPERATION_COPY_DISK")),
       kAnalysis.Of("OPERATION_COPY_DISK", ""), false, true, {}},
      {"analysis without impl", kContext.Of("OPERATION_COPY_DISK", ""),
       kAnalysis.Around(kAnalysis.Tag("OPERATION_COPY_DISK")), true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Manager m;
    m.channel->Script(test::ReplyWith(
        Manager::Reply("Analyse", Element("context", c.context) + Element("analysis", c.analysis))));
    auto heldContext = std::make_shared<MigrateDisksContext>();
    auto heldAnalysis = std::make_shared<DeleteVolumeAnalysis>();
    std::shared_ptr<Context> context = heldContext;
    std::shared_ptr<Analysis> analysis = heldAnalysis;
    uint32_t result = ~0u;
    EXPECT_EQ(ReportsOf([&] { result = m.api->Analyse(View{}, context, analysis).GetCode(); }), c.reports);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(ClassOf(context), c.contextRead ? typeid(CopyDiskContext).name() : typeid(MigrateDisksContext).name());
    EXPECT_EQ(ClassOf(analysis), c.analysisRead ? typeid(CopyDiskAnalysis).name() : typeid(DeleteVolumeAnalysis).name());
    if (!c.contextRead) {
      EXPECT_EQ(context, heldContext);
    }
    if (!c.analysisRead) {
      EXPECT_EQ(analysis, heldAnalysis);
    }
  }
}

}  // namespace diskex

// ---- Schedules of listed tasks, and the tasks' scripts --------------------------------------------------

namespace tasks {

using namespace TaskManagement;
using namespace ScheduleManagement;
using Manager = xidltest::HostProxy<TaskManager>;

// A listed task of the reply: its name, script pointer content, alarm and condition items, and later
// fields (the schedule's MaxRetries, the task's BackupType) that must still be read.
std::string TaskItem(const std::string& name, const std::string& script, const std::string& alarms,
                 const std::string& conditions) {
  return "<item><TaskObject><Name>" + name + "</Name><Script><shared_ptr>" + script +
         "</shared_ptr></Script><Schedule><Alarms><list>" + alarms + "</list></Alarms><Conditions><list>" +
         conditions + "</list></Conditions><MaxRetries>3</MaxRetries></Schedule><BackupType>5</BackupType>"
         "</TaskObject></item>";
}

// GetList answered with `tasks`; checks that every task was read whole around what cost an entry.
std::list<DeployedTask> Listed(const std::string& tasks, size_t count, uint32_t& result) {
  Manager m;
  m.channel->Script(test::ReplyWith(Manager::Reply("GetList", "<result><list>" + tasks + "</list></result>")));
  std::list<DeployedTask> listed;
  result = m.api->GetList({}, true, listed).GetCode();
  EXPECT_EQ(listed.size(), count);
  for (const DeployedTask& task : listed) {
    EXPECT_FALSE(task.TaskObject.Name.empty());
    EXPECT_EQ(task.TaskObject.Schedule.MaxRetries, 3u);
    EXPECT_EQ(task.TaskObject.BackupType, 5u);
  }
  return listed;
}

const std::string kAlarmReport =
    Report("!\"Unknown polymorph type of Alarm!\"", "xidl/schedule_common_polytypes", 0);
const std::string kConditionReport =
    Report("!\"Unknown polymorph type of Condition!\"", "xidl/schedule_common_polytypes", 0);

const xidltest::EnvelopeText kAlarm("Alarm");
const xidltest::EnvelopeText kCondition("Condition");
const xidltest::EnvelopeText kCalendar("Calendar");

std::string AlarmItem(const std::string& parts) { return Item(kAlarm.Around(parts)); }
std::string ConditionItem(const std::string& parts) { return Item(kCondition.Around(parts)); }
// The flag every alarm's envelope carries beside its tag.
std::string Flag(bool set) { return std::string("<OnceADayFlag>") + (set ? "1" : "0") + "</OnceADayFlag>"; }
const std::string kEmptyImpl = xidltest::EnvelopeText::EmptyImpl();

TEST(ReplyEnvelopes, AlarmsOfASchedule) {
  const std::vector<std::string> known = {
      AlarmItem(kAlarm.Tag(8) + Flag(true) + kEmptyImpl),
      AlarmItem(kAlarm.Tag(16) + Flag(false) + kEmptyImpl),
      AlarmItem(kAlarm.Tag(32) + Flag(true) + kEmptyImpl),
  };
  const Entries classes = {typeid(StartupAlarm).name(), typeid(ShutdownAlarm).name(), typeid(RebootAlarm).name()};
  const std::vector<Odd> odds = {
      {"tag of no class", AlarmItem(kAlarm.Tag(32768) + Flag(true) + kEmptyImpl), false, {kAlarmReport}},
      {"class outside the envelope", AlarmItem(kAlarm.Tag(16384) + Flag(true) + kEmptyImpl), false, {kAlarmReport}},
      {"tag 0", AlarmItem(kAlarm.Tag(0) + Flag(false)), false, {kAlarmReport}},
      {"no tag, with flag and impl", AlarmItem(Flag(true) + kEmptyImpl), false, {}},
      {"empty envelope", AlarmItem(""), false, {}},
      {"known tag without impl", AlarmItem(kAlarm.Tag(8) + Flag(true)), true, {}},
      {"known tag without flag", AlarmItem(kAlarm.Tag(8) + kEmptyImpl), true, {}},
  };
  ExpectListTable(known, classes, odds, [](const std::string& items, Entries& entries) {
    uint32_t result = ~0u;
    const std::list<DeployedTask> listed = Listed(TaskItem("one", "", items, "") + TaskItem("two", "", "", ""), 2, result);
    if (listed.empty()) return result;
    const auto& alarms = listed.front().TaskObject.Schedule.Alarms;
    entries = ClassesOf(alarms);
    // The envelope carries each alarm's flag.
    for (const auto& alarm : alarms) {
      if (alarm) {
        EXPECT_EQ(alarm->OnceADayFlag, !dynamic_cast<const ShutdownAlarm*>(alarm.get()));
      }
    }
    return result;
  });
}

TEST(ReplyEnvelopes, ConditionsOfASchedule) {
  const std::vector<std::string> known = {
      ConditionItem(kCondition.Tag(1) + kEmptyImpl),
      ConditionItem(kCondition.Tag(2) + kEmptyImpl),
      ConditionItem(kCondition.Tag(4) + kEmptyImpl),
  };
  const Entries classes = {typeid(OnceADayCondition).name(), typeid(AllUsersIdleCondition).name(),
                           typeid(DestinationAvailableCondition).name()};
  const std::vector<Odd> odds = {
      {"tag of no class", ConditionItem(kCondition.Tag(3) + kEmptyImpl), false, {kConditionReport}},
      {"class outside the envelope", ConditionItem(kCondition.Tag(128) + kEmptyImpl), false, {kConditionReport}},
      {"online: outside the envelope", ConditionItem(kCondition.Tag(1048576)), false, {kConditionReport}},
      {"no tag", ConditionItem(kEmptyImpl), false, {}},
      {"known tag without impl", ConditionItem(kCondition.Tag(2)), true, {}},
  };
  ExpectListTable(known, classes, odds, [](const std::string& items, Entries& entries) {
    uint32_t result = ~0u;
    const std::list<DeployedTask> listed = Listed(TaskItem("one", "", "", items) + TaskItem("two", "", "", ""), 2, result);
    if (!listed.empty()) entries = ClassesOf(listed.front().TaskObject.Schedule.Conditions);
    return result;
  });
}

// A time alarm's calendar is a field: what cannot be made leaves it empty (its default) and the alarm's
// later fields are read; calendars make no report for a tag without class.
TEST(ReplyEnvelopes, CalendarOfATimeAlarm) {
  struct Case {
    const char* label;
    std::string calendar;
    std::string read;  // the calendar's class, "" for none
  } cases[] = {
      {"known", kCalendar.Tag(2) + kCalendar.Impl("<Days>5</Days>"), typeid(WeeklyCalendar).name()},
      {"tag of no class", kCalendar.Tag(256) + kEmptyImpl, ""},
      {"tag 0", kCalendar.Tag(0), ""},
      {"no tag", kCalendar.Impl("<Days>5</Days>"), ""},
      {"known tag without impl", kCalendar.Tag(2), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string alarm = Item(kAlarm.Of(1, Flag(true), "<Calendar>" + kCalendar.Around(c.calendar) +
                                                  "</Calendar><StartTimeDelay>9</StartTimeDelay>"));
    uint32_t result = ~0u;
    std::list<DeployedTask> listed;
    EXPECT_EQ(ReportsOf([&] { listed = Listed(TaskItem("one", "", alarm + alarm, ""), 1, result); }),
              std::vector<std::string>{});
    EXPECT_EQ(result, 0u);
    if (listed.empty()) continue;
    const auto& alarms = listed.front().TaskObject.Schedule.Alarms;
    ASSERT_EQ(alarms.size(), 2u);
    for (const auto& entry : alarms) {
      const auto* time = dynamic_cast<const TimeAlarm*>(entry.get());
      ASSERT_NE(time, nullptr);
      EXPECT_TRUE(time->OnceADayFlag);
      EXPECT_EQ(time->StartTimeDelay, 9u);
      EXPECT_EQ(ClassOf(time->Calendar), c.read);
    }
  }
}

// A script of a class the library cannot make (it registers no creator, so every class id but 0 is one;
// class id 0 names none): the task keeps its script as it was (none, for a listed task) and is read whole,
// and so are the tasks after it.
TEST(ReplyEnvelopes, ScriptsOfListedTasks) {
  const std::string kNoCreator =
      Report("!\"Why factory couldn't create object???\"", "enterprise/serialize/impl/polymorph", 71);
  struct Case {
    const char* label;
    std::string script;
    std::vector<std::string> reports;
  } cases[] = {
      {"class without creator", "<ClassID>7</ClassID><Object><Body>x</Body></Object>", {kNoCreator}},
      {"largest class id", "<ClassID>4294967295</ClassID><Object/>", {kNoCreator}},
      {"class id 0", "<ClassID>0</ClassID><Object/>", {}},
      {"object before its class id", "<Object/><ClassID>7</ClassID>", {}},
  };
  for (const Case& c : cases) {
    for (size_t place = 0; place < 3; ++place) {
      SCOPED_TRACE(std::string(c.label) + " at " + std::to_string(place));
      std::string tasks;
      for (size_t n = 0; n < 3; ++n) {
        tasks += TaskItem(std::string(1, static_cast<char>('a' + n)), n == place ? c.script : "",
                      AlarmItem(kAlarm.Tag(8) + Flag(false) + kEmptyImpl), "");
      }
      uint32_t result = ~0u;
      std::list<DeployedTask> listed;
      EXPECT_EQ(ReportsOf([&] { listed = Listed(tasks, 3, result); }), c.reports);
      EXPECT_EQ(result, 0u);
      char name = 'a';
      for (const DeployedTask& task : listed) {
        EXPECT_EQ(task.TaskObject.Name, std::u16string(1, static_cast<char16_t>(name++)));
        EXPECT_EQ(task.TaskObject.Script, nullptr);
        EXPECT_EQ(task.TaskObject.Schedule.Alarms.size(), 1u);
      }
    }
  }
}

}  // namespace tasks

// ---- Configuration objects ------------------------------------------------------------------------------

namespace configuration {

using namespace ConfigurationManagement;

struct Manager : xidltest::HostProxy<ConfigurationManager> {};

const xidltest::EnvelopeText kConfiguration("ConfigurationBase");
std::string Envelope(uint32_t kind) { return Item(kConfiguration.Of(kind, "")); }

const std::string kReport = Report("!\"Unknown polymorph type of Configuration!\"",
                                   "xidl/protection_configuration_common_polytypes", 217);

TEST(ReplyEnvelopes, ConfigurationObjects) {
  const std::vector<std::string> known = {Envelope(15), Envelope(16), Envelope(12)};
  const Entries classes = {typeid(CatalogConfiguration).name(), typeid(ZeftConfiguration).name(),
                           typeid(DiskManagementConfiguration).name()};
  const std::vector<Odd> odds = {
      // The library writes an alert configuration just so: no class reads it back.
      {"alert configuration", Item(kConfiguration.Around(kConfiguration.Tag(9))), false, {kReport}},
      {"kind 10", Envelope(10), false, {kReport}},
      {"kind 23", Envelope(23), false, {kReport}},
      {"largest kind", Envelope(4294967295u), false, {kReport}},
      {"no kind", Item(kConfiguration.Around(kConfiguration.Impl("<Enabled>1</Enabled>"))), false, {}},
      {"empty envelope", Item(kConfiguration.Around("")), false, {}},
      {"known kind without impl", Item(kConfiguration.Around(kConfiguration.Tag(15))), true, {}},
  };
  ExpectListTable(known, classes, odds, [](const std::string& items, Entries& entries) {
    Manager m;
    m.channel->Script(test::ReplyWith(
        test::ReplyPacket("ConfigurationManager", "GetConfiguration", "<configuration><list>" + items +
                                                                          "</list></configuration>")));
    std::list<std::shared_ptr<ConfigurationBase>> objects{std::make_shared<ZeftConfiguration>()};
    const uint32_t result = m.api->GetConfiguration({}, false, objects).GetCode();
    entries = ClassesOf(objects);
    return result;
  });
}

}  // namespace configuration

}  // namespace
