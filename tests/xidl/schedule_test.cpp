// Schedule records, calendars, the time alarm and the time-window condition in their envelopes, and the
// configuration settings that hold them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "envelope_text.h"
#include "family_checks.h"
#include "logged_errors.h"
#include "xidl/protection_configuration_types.h"
#include "xidl/schedule_common.h"

namespace {

using namespace ScheduleManagement;

// The shape shared by the functions that write a family member through its base pointer. Taking it
// as a parameter lets one helper serve calendars, alarms and conditions alike.
template <typename Base>
using WritePtr = Serialization::Serializer& (*)(Serialization::Serializer&, const std::shared_ptr<Base>&);
// The pointer is taken by reference because reading may put a new object in it or leave the old
// one there. The tests below depend on which of the two happens.
template <typename Base>
using ReadPtr = Serialization::Deserializer& (*)(Serialization::Deserializer&, std::shared_ptr<Base>&);

// Reads `body` (a packet's content) into `target` through `read`; the code of the error it raised (0: none).
template <typename Base>
uint32_t ReadEnvelope(ReadPtr<Base> read, const std::string& body, std::shared_ptr<Base>& target) {
  // The reader is given a raw pointer into this string, so the string needs a name and must be
  // declared first, to outlive the reader.
  const std::string packet = xidltest::Packet(body);
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  // Only Common::Error becomes a return value; any other exception goes on to the test framework.
  // After an error `target` is whatever the reader left, and callers check that themselves.
  try {
    read(reader, target);
  } catch (const Common::Error& error) {
    return error.GetCode();
  }
  return 0;
}

// A nested record as the packet writer writes it: its elements, then its trait list; `version` only when its
// scope switched the writer.
std::string Nested(const std::string& name, const std::string& type, const std::string& inner,
                   const char* version = "7") {
  // A null `version` leaves the attribute out, for a record whose writer is already at the right
  // version. An empty string would not do that: it would give version="".
  const std::string open = version ? "<" + name + " version=\"" + version + "\">" : "<" + name + ">";
  return open + inner + "<traits><trait  name=\"Is\" type=\"StringValue\">" + type + "</trait></traits></" + name +
         ">";
}
// The arguments run from the smallest unit up, in the order of the elements, so Time("StartTime",
// 59, 30, 23) stands for 23:30:59.
std::string Time(const std::string& name, int second, int minute, int hour, const char* version = "7") {
  return Nested(name, "ScheduleManagement::TimeOfDay",
                "<Second>" + std::to_string(second) + "</Second><Minute>" + std::to_string(minute) +
                    "</Minute><Hour>" + std::to_string(hour) + "</Hour>",
                version);
}
// Day comes first and year last, so the arguments 31, 12, 65535 mean the last day of December in
// the largest year 16 bits can hold.
std::string DateOf(const std::string& name, int day, int month, int year, const char* version = "7") {
  return Nested(name, "ScheduleManagement::Date",
                "<Day>" + std::to_string(day) + "</Day><Month>" + std::to_string(month) + "</Month><Year>" +
                    std::to_string(year) + "</Year>",
                version);
}

// Of builds a complete envelope from a tag and its content. Around, Tag and Impl give the pieces,
// so a test can put together an envelope that lacks one of them.
const xidltest::EnvelopeText kCalendar("Calendar");
const xidltest::EnvelopeText kAlarm("Alarm");
const xidltest::EnvelopeText kCondition("Condition");

// The flag every alarm's envelope carries beside its tag.
std::string Flag(bool set) { return std::string("<OnceADayFlag>") + (set ? "1" : "0") + "</OnceADayFlag>"; }

// One row of a round-trip table. `body` is the bare envelope without the packet around it, because
// the helper below both compares it with the written packet and feeds it to the reader.
template <typename Base>
struct Kind {
  const char* label;
  // A function, not an object, so that nothing is built until the helper reaches the row and its
  // trace label is in place.
  std::function<std::shared_ptr<Base>()> make;
  std::string body;  // the envelope, written out by hand
};

// Each object is written and compared with the hand-written envelope, then that envelope is read
// into an empty pointer and the result is written again. A failed ASSERT leaves this helper, so
// the rows after it go unchecked, but the calling test carries on.
template <typename Base>
void ExpectEveryKindOutAndBack(const std::vector<Kind<Base>>& kinds, WritePtr<Base> write, ReadPtr<Base> read) {
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.label);
    const std::shared_ptr<Base> object = k.make();
    const std::string packet = xidltest::Written([&](Serialization::Serializer& s) { write(s, object); });
    EXPECT_EQ(packet, xidltest::Packet(k.body));
    // It starts empty, so a non-null pointer after reading proves that the reader made the object.
    std::shared_ptr<Base> back;
    ASSERT_EQ(ReadEnvelope(read, k.body, back), 0u);
    // The type check below dereferences `back`, so a null pointer has to stop here.
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, object);
    // typeid on the dereferenced base pointer gives the class of the object itself. This matters
    // for classes with the same fields, where the text alone could not show that the right one was
    // made.
    EXPECT_EQ(typeid(*back), typeid(*object));
    EXPECT_EQ(back->GetPolyType(), object->GetPolyType());
    // Writing the copy again compares all the written fields at once, so the helper needs no
    // knowledge of any class's members.
    EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) { write(s, back); }), packet);
  }
}

// Gives a factory that creates a T, lets `fill` set its fields and hands it out as a Calendar.
// Each call makes a new object.
template <typename T, typename Fill>
std::function<std::shared_ptr<Calendar>()> MakeCalendar(Fill fill) {
  // `fill` is captured by value because the lambda passed in is a temporary, gone by the time the
  // factory runs.
  return [fill] {
    auto c = std::make_shared<T>();
    fill(*c);
    return c;
  };
}

TEST(ScheduleEnvelope, EveryCalendarTravelsAndComesBack) {
  // The three same-shaped monthly calendars differ only in their tag.
  const std::string monthly = "<Months>4095</Months><Days>2147483648</Days>";
  // The values sit at the edges of their types: 65535 fills 16 bits and 4294967295 fills 32.
  // 2147483648 is 2 to the power 31 and would turn negative if written as a signed 32-bit number.
  // The calendar with default fields shows that zeros are written and not left out. Element order
  // belongs to the class: the monthly date puts Days before Months, the periodic ones put Months
  // first.
  const std::vector<Kind<Calendar>> kinds = {
      {"daily", MakeCalendar<DailyCalendar>([](auto& c) { c.DayInterval = 65535; }),
       kCalendar.Of(1, "<DayInterval>65535</DayInterval>")},
      {"weekly", MakeCalendar<WeeklyCalendar>([](auto& c) { c.WeekInterval = 2, c.Days = 5; }),
       kCalendar.Of(2, "<WeekInterval>2</WeekInterval><Days>5</Days>")},
      {"monthly date", MakeCalendar<MonthlyDate>([](auto& c) { c.Days = 4294967295u, c.Months = 7; }),
       kCalendar.Of(4, "<Days>4294967295</Days><Months>7</Months>")},
      {"default monthly day of week", MakeCalendar<MonthlyDayOfWeek>([](auto&) {}),
       kCalendar.Of(8, "<Days>0</Days><Weeks>0</Weeks><Months>0</Months>")},
      {"periodic date periodic",
       MakeCalendar<MonthlyPeriodicDatePeriodic>([](auto& c) { c.Months = 4095, c.Days = 2147483648u; }),
       kCalendar.Of(16, monthly)},
      {"periodic date mask",
       MakeCalendar<MonthlyPeriodicDateMask>([](auto& c) { c.Months = 4095, c.Days = 2147483648u; }),
       kCalendar.Of(32, monthly)},
      {"periodic day of week",
       MakeCalendar<MonthlyPeriodicDayOfWeek>([](auto& c) { c.Months = 1, c.Days = 2, c.Weeks = 255; }),
       kCalendar.Of(64, "<Months>1</Months><Days>2</Days><Weeks>255</Weeks>")},
      {"mask date periodic",
       MakeCalendar<MonthlyMaskDatePeriodic>([](auto& c) { c.Months = 4095, c.Days = 2147483648u; }),
       kCalendar.Of(128, monthly)},
  };
  ExpectEveryKindOutAndBack<Calendar>(kinds, &WriteCalendarPolytype, &ReadCalendarPolytype);
}

// A time alarm's fields; at the writer's version 0 each nested record switches it to 7 (v "7"), inside a
// schedule record already at 7 none does (v null).
std::string TimeAlarmFields(bool machineWake, bool utc, const std::string& calendar, int startDelay,
                            uint32_t skip, bool distribution, const char* v = "7") {
  // Booleans travel as 1 and 0, not as words.
  const auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  // `machineWake` also chooses the values of the dates, times and repeat interval: true gives
  // those of the fully set alarm in the next test, false gives zeros. A test that sets only
  // MachineWake on an alarm therefore cannot use this helper. EndTime never gets a version,
  // because RepeatAtDay around it has already brought the writer to 7. `calendar` is the content
  // of the inner envelope and is empty for an alarm without a calendar.
  return "<MachineWake>" + flag(machineWake) + "</MachineWake><RunLater>0</RunLater><UtcBasedSettings>" + flag(utc) +
         "</UtcBasedSettings>" +
         (machineWake ? DateOf("BeginDate", 1, 2, 2024, v) + DateOf("EndDate", 31, 12, 65535, v)
                      : DateOf("BeginDate", 0, 0, 0, v) + DateOf("EndDate", 0, 0, 0, v)) +
         "<Calendar>" + kCalendar.Around(calendar) + "</Calendar>" +
         (machineWake ? Time("StartTime", 59, 30, 23, v) : Time("StartTime", 0, 0, 0, v)) +
         Nested("RepeatAtDay", "ScheduleManagement::RepeatDuringDay",
                "<TimeInterval>" + std::string(machineWake ? "3600" : "0") + "</TimeInterval>" +
                    Time("EndTime", 0, 0, machineWake ? 18 : 0, nullptr), v) +
         "<StartTimeDelay>" + std::to_string(startDelay) + "</StartTimeDelay><SkipOccurrences>" +
         std::to_string(skip) + "</SkipOccurrences>" +
         Nested("Distribution", "ScheduleManagement::TimeDistributionParameters",
                distribution ? "<Enabled>1</Enabled><Interval>60</Interval><Method>2</Method>"
                             : "<Enabled>0</Enabled><Interval>0</Interval><Method>0</Method>",
                v);
}

TEST(ScheduleEnvelope, TimeAlarmCarriesItsFlagAndCalendar) {
  // These values have to match the ones TimeAlarmFields spells out when its first argument is
  // true; a change here needs the same change there.
  auto full = [] {
    auto a = std::make_shared<TimeAlarm>();
    a->OnceADayFlag = true;
    a->MachineWake = true;
    a->UtcBasedSettings = true;
    a->BeginDate = {1, 2, 2024};
    a->EndDate = {31, 12, 65535};
    auto weekly = std::make_shared<WeeklyCalendar>();
    weekly->WeekInterval = 2;
    weekly->Days = 5;
    a->Calendar = weekly;
    a->StartTime = {59, 30, 23};
    // Repeats every 3600 seconds, with an end time of 18:00:00, since the inner braces run second,
    // minute, hour.
    a->RepeatAtDay = {3600, {0, 0, 18}};
    a->StartTimeDelay = 10;
    a->SkipOccurrences = 4294967295u;
    a->Distribution = {true, 60, 2};
    return std::static_pointer_cast<Alarm>(a);
  };
  // The calendar is passed as tag and "impl" without its outer element, because TimeAlarmFields
  // puts that around it. Passing the result of Of here would wrap it twice.
  const std::string everyField = kAlarm.Of(
      1, Flag(true),
      TimeAlarmFields(true, true, kCalendar.Tag(2) + kCalendar.Impl("<WeekInterval>2</WeekInterval><Days>5</Days>"), 10,
                      4294967295u, true));
  // The default alarm has no calendar and still writes the Calendar element, with an empty
  // envelope inside.
  const std::vector<Kind<Alarm>> kinds = {
      {"default", [] { return std::make_shared<TimeAlarm>(); },
       kAlarm.Of(1, Flag(false), TimeAlarmFields(false, false, "", 0, 0, false))},
      {"every field", full, everyField},
  };
  ExpectEveryKindOutAndBack<Alarm>(kinds, &WriteAlarmPolytype, &ReadAlarmPolytype);

  // The flag and the calendar come back as written.
  std::shared_ptr<Alarm> back;
  // This second read looks at single fields by name, including the flag, which travels beside the
  // tag and not among the alarm's own fields.
  ASSERT_EQ(ReadEnvelope<Alarm>(&ReadAlarmPolytype, everyField, back), 0u);
  auto* alarm = dynamic_cast<TimeAlarm*>(back.get());
  ASSERT_NE(alarm, nullptr);
  EXPECT_TRUE(alarm->OnceADayFlag);
  EXPECT_EQ(alarm->EndDate.Year, 65535);
  // The calendar inside the alarm is held by its base pointer too, so its class has to be checked
  // before Days can be read.
  auto* weekly = dynamic_cast<WeeklyCalendar*>(alarm->Calendar.get());
  ASSERT_NE(weekly, nullptr);
  EXPECT_EQ(weekly->Days, 5);
}

TEST(ScheduleEnvelope, TimeIntervalConditionTravelsInElementOrder) {
  // StartTime is the only nested record here, so it is the only element with a version and a trait
  // list. The second row changes every field from its default, so one that is lost in either
  // direction shows up.
  const std::vector<Kind<Condition>> kinds = {
      {"default", [] { return std::make_shared<TimeIntervalCondition>(); },
       kCondition.Of(8, Time("StartTime", 0, 0, 0) +
                            "<IntervalInSeconds>0</IntervalInSeconds>"
                            "<UtcBasedSettings>0</UtcBasedSettings>"
                            "<DaysDisabled>0</DaysDisabled><IsInvertedInterval>0</IsInvertedInterval>")},
      {"every field",
       [] {
         auto c = std::make_shared<TimeIntervalCondition>();
         // Second, minute, hour again: this is 03:02:01.
         c->StartTime = {1, 2, 3};
         c->IntervalInSeconds = 86400;
         c->UtcBasedSettings = true;
         c->DaysDisabled = 65;
         c->IsInvertedInterval = true;
         return c;
       },
       kCondition.Of(8, Time("StartTime", 1, 2, 3) +
                            "<IntervalInSeconds>86400</IntervalInSeconds>"
                            "<UtcBasedSettings>1</UtcBasedSettings>"
                            "<DaysDisabled>65</DaysDisabled><IsInvertedInterval>1</IsInvertedInterval>")},
  };
  ExpectEveryKindOutAndBack<Condition>(kinds, &WriteConditionPolytype, &ReadConditionPolytype);
}

TEST(ScheduleEnvelope, EmptyPointerIsAnEnvelopeWithoutChildren) {
  // A null pointer writes the outer element alone, with no tag, and for an alarm no flag either.
  EXPECT_EQ(xidltest::Written([](Serialization::Serializer& s) { WriteCalendarPolytype(s, nullptr); }),
            xidltest::Packet(kCalendar.Around("")));
  EXPECT_EQ(xidltest::Written([](Serialization::Serializer& s) { WriteAlarmPolytype(s, nullptr); }),
            xidltest::Packet(kAlarm.Around("")));
  // Reading it leaves a filled target as it was.
  auto old = std::make_shared<DailyCalendar>();
  // Both names share one object, so the comparison at the end is about identity: the reader must
  // neither clear the pointer nor replace the object.
  std::shared_ptr<Calendar> target = old;
  EXPECT_EQ(ReadEnvelope<Calendar>(&ReadCalendarPolytype, kCalendar.Around(""), target), 0u);
  EXPECT_EQ(target, old);
}

// A tag that names no class leaves the target as it was and raises nothing; only calendars make no
// assertion report for it. An alarm the target holds still takes the flag the envelope carried. A missing
// tag is an empty pointer even beside a flag and an "impl"; a known tag without "impl" raises.
TEST(ScheduleEnvelope, UnknownKindsLeaveTheTargetAsItWas) {
  {
    auto old = std::make_shared<WeeklyCalendar>();
    // No calendar has these tags. 256 is the next power of two after the last one in use, and 3 is
    // the sum of the daily and weekly tags, which shows that a tag is matched as a whole and not
    // bit by bit.
    for (const char* tag : {"0", "256", "3"}) {
      SCOPED_TRACE(tag);
      std::shared_ptr<Calendar> target = old;
      // Google Test allows one stderr capture at a time, so each one has to be fetched before the
      // next begins.
      testing::internal::CaptureStderr();
      const uint32_t raised = ReadEnvelope<Calendar>(&ReadCalendarPolytype, kCalendar.Of(tag, ""), target);
      const std::string report = testing::internal::GetCapturedStderr();
      EXPECT_EQ(raised, 0u);
      EXPECT_EQ(target, old);
      EXPECT_EQ(report.find("Unknown polymorph type"), std::string::npos) << report;
    }
  }
  // Alarms: the envelope's flag goes to an alarm the target already holds only after a tag without class.
  const struct {
    std::string body;
    uint32_t raised;
    bool flag;  // the held alarm's flag afterwards (it starts false)
    bool reported;
  } alarms[] = {
      {kAlarm.Around(kAlarm.Tag(16384) + Flag(true)), 0, true, true},
      {kAlarm.Around(Flag(true) + kAlarm.Impl("")), 0, false, false},
      {kAlarm.Around(kAlarm.Tag(2) + Flag(true)), Serialization::kErrorInconsistentMeta, false, false},
  };
  for (const auto& a : alarms) {
    SCOPED_TRACE(a.body);
    // A new alarm for each row, because the first row sets the flag of the one it is given.
    auto old = std::make_shared<TimeAlarm>();
    std::shared_ptr<Alarm> target = old;
    testing::internal::CaptureStderr();
    const uint32_t raised = ReadEnvelope<Alarm>(&ReadAlarmPolytype, a.body, target);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(raised, a.raised);
    EXPECT_EQ(target, old);
    EXPECT_EQ(old->OnceADayFlag, a.flag);
    // Comparing with `reported` tests both directions: the report must be there in the first row
    // and must be missing in the other two.
    EXPECT_EQ(report.find("Assertion failed: !\"Unknown polymorph type of Alarm!\"") != std::string::npos, a.reported)
        << report;
  }
  {
    std::shared_ptr<Condition> target;
    testing::internal::CaptureStderr();
    // 128 belongs to the device-present condition, which can be written but has no branch for
    // reading. The result is a report and a pointer that stays null, with no error raised.
    const uint32_t raised =
        ReadEnvelope<Condition>(&ReadConditionPolytype, kCondition.Around(kCondition.Tag(128)), target);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(raised, 0u);
    EXPECT_EQ(target, nullptr);
    EXPECT_NE(report.find("Unknown polymorph type of Condition!"), std::string::npos) << report;
  }
}

// An alarm envelope without its flag makes no object.
TEST(ScheduleEnvelope, AlarmWithoutItsFlagMakesNoObject) {
  std::shared_ptr<Alarm> target;
  // This envelope has a valid tag and an "impl"; only the flag between them is left out, so the
  // error can come from nothing else.
  const std::string packet = xidltest::Packet(kAlarm.Of(1, ""));
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  // The reader function is called directly, not through ReadEnvelope, because here the exception
  // itself is what is tested.
  EXPECT_THROW(ReadAlarmPolytype(reader, target), Common::Error);
  EXPECT_EQ(target, nullptr);
}

// Values copy as plain values: a holder keeps its own time window.
TEST(ScheduleValues, ConditionsAndAlarmsCopyByValue) {
  TimeIntervalCondition window;
  window.IntervalInSeconds = 30;
  // Changing the copy must leave the original at 30, so the two may not share state.
  TimeIntervalCondition copy = window;
  copy.IntervalInSeconds = 60;
  EXPECT_EQ(window.IntervalInSeconds, 30u);
  TimeAlarm alarm;
  alarm.OnceADayFlag = true;
  // The flag belongs to the Alarm base and not to TimeAlarm itself, so this checks that copying
  // the derived class takes the base part along.
  const TimeAlarm alarmCopy = alarm;
  EXPECT_TRUE(alarmCopy.OnceADayFlag);
}

// The alarms and conditions other than the time alarm and the time window, each with fields that differ from
// their defaults where it has any; the envelopes are written out by hand.
template <typename T, typename Base, typename Fill>
std::function<std::shared_ptr<Base>()> Make(Fill fill) {
  // The lambda keeps its own copy of `fill`, since it runs after the caller's temporary is gone.
  // The cast changes only the static type: the pointer still shares ownership and destroys the
  // object as a T.
  return [fill] {
    auto object = std::make_shared<T>();
    fill(*object);
    return std::static_pointer_cast<Base>(object);
  };
}

// ASSERT cannot be used in a function that returns a value. A text that does not parse therefore
// marks the test as failed, and the test goes on with whatever `guid` then holds.
Common::Guid GuidOf(const char* text) {
  Common::Guid guid;
  EXPECT_TRUE(Common::ParseGuid(guid, text));
  return guid;
}

// The same text is parsed into the field and pasted into the expected envelope, so it has to be
// spelled as the writer spells it: upper-case digits with dashes and no braces.
constexpr const char* kPolicy = "01234567-89AB-CDEF-0123-456789ABCDEF";

TEST(ScheduleEnvelope, EveryAlarmTravelsAndComesBack) {
  // The time alarm, tag 1, has its own test above; these rows take the tags from 2 to 8192. A
  // fixed Flag(false) also shows that the flag is written when it is not set. In the space-change
  // row D: is inserted first and yet C: is written first, and 18446744073709551615 is the largest
  // unsigned 64-bit number.
  const std::vector<Kind<Alarm>> kinds = {
      {"logon", Make<LogonAlarm, Alarm>([](auto& a) { a.Sid = u"S-1-5-21-\u00e9", a.SessType = ST_GROUP; }),
       kAlarm.Of(2, Flag(false),
                 "<Sid>S-1-5-21-\xC3\xA9</Sid><SessType><SessionType>ST_GROUP</SessionType></SessType>")},
      // Logoff is the logon alarm's form under another tag.
      {"logoff", Make<LogoffAlarm, Alarm>([](auto& a) { a.Sid = u"S-1-5-21-\u00e9", a.SessType = ST_GROUP; }),
       kAlarm.Of(4, Flag(false),
                 "<Sid>S-1-5-21-\xC3\xA9</Sid><SessType><SessionType>ST_GROUP</SessionType></SessType>")},
      {"start-up, flag set", Make<StartupAlarm, Alarm>([](auto& a) { a.OnceADayFlag = true; }),
       kAlarm.Of(8, Flag(true), "")},
      {"shutdown", Make<ShutdownAlarm, Alarm>([](auto&) {}), kAlarm.Of(16, Flag(false), "")},
      {"reboot", Make<RebootAlarm, Alarm>([](auto& a) { a.OnceADayFlag = true; }), kAlarm.Of(32, Flag(true), "")},
      {"power-off", Make<PowerOffAlarm, Alarm>([](auto&) {}), kAlarm.Of(64, Flag(false), "")},
      // Keys in ascending order whatever the insertion order.
      {"space change",
       Make<SpaceChangeAlarm, Alarm>([](auto& a) { a.volMap = {{u"D:", 18446744073709551615u}, {u"C:", 10}}; }),
       kAlarm.Of(128, Flag(false),
                 "<volMap><map><item><first>C:</first><second>10</second></item>"
                 "<item><first>D:</first><second>18446744073709551615</second></item></map></volMap>")},
      {"empty space change", Make<SpaceChangeAlarm, Alarm>([](auto&) {}),
       kAlarm.Of(128, Flag(false), "<volMap><map></map></volMap>")},
      {"time since task finished",
       Make<TimeSinceTaskFinishedAlarm, Alarm>([](auto& a) {
         // An enumeration travels as the name of its constant, in an element named after the
         // enumeration's type, inside the field's own element.
         a.Criteria = TASK_RESULT_NOT_SIGNIFICANT, a.IntervalInSeconds = 600, a.TID = GuidOf(kPolicy);
       }),
       kAlarm.Of(256, Flag(false),
                 "<Criteria><TaskResultCriteria>TASK_RESULT_NOT_SIGNIFICANT</TaskResultCriteria></Criteria>"
                 "<IntervalInSeconds>600</IntervalInSeconds><TID>" + std::string(kPolicy) + "</TID>")},
      {"time since last policy backup",
       Make<TimeSinceLastPolicyBackupAlarm, Alarm>([](auto& a) { a.PolicyID = GuidOf(kPolicy), a.IntervalInSeconds = 7; }),
       kAlarm.Of(512, Flag(false),
                 "<PolicyID>" + std::string(kPolicy) + "</PolicyID><IntervalInSeconds>7</IntervalInSeconds>")},
      {"once",
       Make<OnceAlarm, Alarm>([](auto& a) { a.StartDate = {29, 2, 2028}, a.StartTime = {0, 15, 6}, a.MachineWake = true; }),
       kAlarm.Of(1024, Flag(false),
                 DateOf("StartDate", 29, 2, 2028) + Time("StartTime", 0, 15, 6) + "<MachineWake>1</MachineWake>")},
      {"application install", Make<ApplicationInstallAlarm, Alarm>([](auto& a) { a.WhenInstall = 3; }),
       kAlarm.Of(2048, Flag(false), "<WhenInstall>3</WhenInstall>")},
      {"event-log message",
       Make<EventLogMessageAlarm, Alarm>([](auto& a) {
         // The event source tests escaping: "<" and "&" are replaced while ">" goes out as it is.
         // The largest 32-bit event ID must stay unsigned, so it is not written as -1.
         a.EventLogName = u"Application", a.EventSource = u"<disk & co>", a.EventId = 4294967295u,
         a.EventType = EL_AUDIT_FAILURE;
       }),
       kAlarm.Of(4096, Flag(false),
                 "<EventLogName>Application</EventLogName><EventSource>&lt;disk &amp; co></EventSource>"
                 "<EventId>4294967295</EventId><EventType><EventLogMessageType>EL_AUDIT_FAILURE"
                 "</EventLogMessageType></EventType>")},
      {"custom", Make<CustomAlarm, Alarm>([](auto& a) { a.CustomAlarmType = 9, a.ActivationExpression = {1, 2, 3}; }),
       kAlarm.Of(8192, Flag(false),
                 "<CustomAlarmType>9</CustomAlarmType><ActivationExpression>AQID</ActivationExpression>")},
  };
  ExpectEveryKindOutAndBack<Alarm>(kinds, &WriteAlarmPolytype, &ReadAlarmPolytype);
}

TEST(ScheduleEnvelope, EveryConditionTravelsAndComesBack) {
  // Conditions carry no flag, so Of takes just a tag and the fields. Port 65536 is one more than
  // 16 bits can hold and must still come back whole. Empty vectors and empty strings keep their
  // elements.
  const std::vector<Kind<Condition>> kinds = {
      // The member-less ones differ only in their tag.
      {"once a day", Make<OnceADayCondition, Condition>([](auto&) {}), kCondition.Of(1, "")},
      {"all users idle", Make<AllUsersIdleCondition, Condition>([](auto&) {}), kCondition.Of(2, "")},
      {"destination available",
       Make<DestinationAvailableCondition, Condition>([](auto& c) { c.HostName = u"backup.example", c.Port = 65536; }),
       kCondition.Of(4, "<HostName>backup.example</HostName><Port>65536</Port>")},
      {"all logged off", Make<AllLoggedOffCondition, Condition>([](auto&) {}), kCondition.Of(16, "")},
      {"time since last policy backup",
       Make<TimeSinceLastPolicyBackupCondition, Condition>([](auto& c) {
         c.PolicyID = GuidOf(kPolicy), c.IntervalInSeconds = 86400;
       }),
       kCondition.Of(32,
                     "<PolicyID>" + std::string(kPolicy) + "</PolicyID><IntervalInSeconds>86400</IntervalInSeconds>")},
      {"once in life", Make<OnceInLifeCondition, Condition>([](auto&) {}), kCondition.Of(64, "")},
      {"power cable", Make<PowerCablePluggedInCondition, Condition>([](auto&) {}), kCondition.Of(256, "")},
      {"battery", Make<BatteryLevelEnoughCondition, Condition>([](auto& c) { c.DemandedPercent = 40; }),
       kCondition.Of(16384, "<DemandedPercent>40</DemandedPercent>")},
      {"IP ranges",
       Make<IPRangesMatchedCondition, Condition>([](auto& c) {
         // The empty string in the middle must keep its place as an empty item; dropping it would
         // move the third range up.
         c.IPRanges = {u"10.0.0.0/8", u"", u"fe80::/10"}, c.Inverted = true;
       }),
       kCondition.Of(65536, "<IPRanges><vector><item>10.0.0.0/8</item><item></item><item>fe80::/10</item>"
                            "</vector></IPRanges><Inverted>1</Inverted>")},
      {"no IP ranges", Make<IPRangesMatchedCondition, Condition>([](auto&) {}),
       kCondition.Of(65536, "<IPRanges><vector></vector></IPRanges><Inverted>0</Inverted>")},
      {"banned Wi-Fi", Make<NotOnBannedWiFiCondition, Condition>([](auto& c) { c.BannedWiFis = u"cafe;airport"; }),
       kCondition.Of(131072, "<BannedWiFis>cafe;airport</BannedWiFis>")},
      {"empty banned Wi-Fi", Make<NotOnBannedWiFiCondition, Condition>([](auto&) {}),
       kCondition.Of(131072, "<BannedWiFis></BannedWiFis>")},
      {"metered", Make<NotOnMeteredConnectionCondition, Condition>([](auto&) {}), kCondition.Of(262144, "")},
      {"allowed Wi-Fi", Make<OnAllowedWiFiCondition, Condition>([](auto& c) { c.AllowedWiFis = u"office"; }),
       kCondition.Of(524288, "<AllowedWiFis>office</AllowedWiFis>")},
  };
  ExpectEveryKindOutAndBack<Condition>(kinds, &WriteConditionPolytype, &ReadConditionPolytype);
}

// The device alarm and the device and online conditions have tags but travel in no envelope: written through
// their family's pointer they are reported and carry no "impl"; their own writers still write their fields.
TEST(ScheduleEnvelope, WriteOnlyKindsAreReportedWithoutImpl) {
  // `write` is a function so that the writing happens inside the loop, after the capture of stderr
  // has started. Writing while the table is built would send the report past the capture.
  struct Case {
    const char* label;
    std::function<std::string()> write;
    std::string envelope;
    const char* report;
  };
  const std::vector<Case> cases = {
      {"device changed",
       [] {
         // The envelope expected for this alarm has the tag and the flag but no trace of "usb":
         // the flag is written before the class matters, while the alarm's own fields would have
         // been in the "impl".
         auto a = std::make_shared<DeviceChangedAlarm>();
         a->DeviceID = u"usb";
         a->OnceADayFlag = true;
         return xidltest::Written([&](Serialization::Serializer& s) { WriteAlarmPolytype(s, a); });
       },
       kAlarm.Around(kAlarm.Tag(16384) + Flag(true)), "Unknown polymorph type of Alarm!"},
      {"device present",
       [] {
         // Conditions have no flag, so a kind without a branch leaves nothing but its tag in the
         // envelope.
         auto c = std::make_shared<DevicePresentCondition>();
         return xidltest::Written([&](Serialization::Serializer& s) { WriteConditionPolytype(s, c); });
       },
       kCondition.Around(kCondition.Tag(128)), "Unknown polymorph type of Condition!"},
      {"online",
       [] {
         auto c = std::make_shared<OnlineCondition>();
         return xidltest::Written([&](Serialization::Serializer& s) { WriteConditionPolytype(s, c); });
       },
       kCondition.Around(kCondition.Tag(1048576)), "Unknown polymorph type of Condition!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::internal::CaptureStderr();
    const std::string packet = c.write();
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(packet, xidltest::Packet(c.envelope));
    EXPECT_NE(report.find(c.report), std::string::npos) << report;
  }
  // Written through its own class, the alarm gives its field alone: no tag, no flag and no
  // envelope. Reserved2 has the value 1 and does not appear in the text either.
  DeviceChangedAlarm alarm;
  alarm.DeviceID = u"usb";
  EXPECT_EQ(alarm.GetPolyType(), 16384u);
  EXPECT_EQ(alarm.Reserved2, 1u);
  EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) {
              Serialization::XidlStruct<DeviceChangedAlarm>::Write(s, alarm);
            }),
            xidltest::Packet("<DeviceID>usb</DeviceID>"));
  DevicePresentCondition present;
  present.DeviceID = u"disk";
  EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) {
              Serialization::XidlStruct<DevicePresentCondition>::Write(s, present);
            }),
            xidltest::Packet("<DeviceID>disk</DeviceID>"));
  EXPECT_EQ(OnlineCondition().GetPolyType(), 1048576u);
  // The same number as the device alarm's tag above. As a condition it names a class that can be
  // written and read, as an alarm it does not, so a tag means something only together with its
  // family.
  EXPECT_EQ(BatteryLevelEnoughCondition().GetPolyType(), 16384u);
}

// One tag, two families: no condition has 512, while the alarm with 512 is the policy backup alarm.
TEST(ScheduleEnvelope, TagsAreFamilyLocal) {
  {
    std::shared_ptr<Condition> target;
    testing::internal::CaptureStderr();
    // The target starts empty, so null afterwards shows that the unknown tag made no object of any
    // kind.
    const uint32_t raised = ReadEnvelope<Condition>(&ReadConditionPolytype, kCondition.Of(512, ""), target);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(raised, 0u);
    EXPECT_EQ(target, nullptr);
    EXPECT_NE(report.find("Unknown polymorph type of Condition!"), std::string::npos) << report;
  }
  std::shared_ptr<Alarm> target;
  // PolicyID is left out on purpose: a missing field does not stop the interval after it from
  // being read.
  ASSERT_EQ(ReadEnvelope<Alarm>(&ReadAlarmPolytype,
                                kAlarm.Of(512, Flag(true), "<IntervalInSeconds>5</IntervalInSeconds>"), target),
            0u);
  auto* alarm = dynamic_cast<TimeSinceLastPolicyBackupAlarm*>(target.get());
  ASSERT_NE(alarm, nullptr);
  EXPECT_EQ(alarm->IntervalInSeconds, 5u);
  EXPECT_TRUE(alarm->OnceADayFlag);
}

// Reads `body` into an object of T that starts as `start`, through T's own reader.
template <typename T>
T ReadInto(const std::string& body, T start = T{}) {
  // `start` is a copy, so the caller's object keeps its values, though objects it holds through
  // shared pointers are still shared. Errors are not caught here, so one that leaves T's reader
  // fails the calling test.
  const std::string packet = xidltest::Packet(body);
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  Serialization::XidlStruct<T>::Read(reader, start);
  return start;
}

// A value without a constant goes out as its signed 32-bit number after one report; a name without a
// constant reads as the number it begins with, 0 when it has none.
TEST(ScheduleEnumerations, ValuesWithoutConstantTravelAsNumbers) {
  // A new logon alarm has SessType 0, which is no constant, so simply writing the default already
  // causes the one expected report.
  LogonAlarm logon;
  std::string written;
  EXPECT_EQ(xidltest::LoggedEnumErrors([&] {
              written = xidltest::Written(
                  [&](Serialization::Serializer& s) { Serialization::XidlStruct<LogonAlarm>::Write(s, logon); });
            }),
            1u);
  EXPECT_EQ(written, xidltest::Packet("<Sid></Sid><SessType><SessionType>0</SessionType></SessType>"));
  LogonAlarm back;
  // Starting from a real constant makes sure that the 0 checked below came from the packet and was
  // not there before.
  back.SessType = ST_ANY_USER;
  // Reading "0" also counts as one report, because the text is no constant's name even though it
  // gives a usable number. PacketBody takes off the outer packet first, since ReadInto puts its
  // own around the text.
  EXPECT_EQ(xidltest::LoggedEnumErrors([&] { back = ReadInto<LogonAlarm>(xidltest::PacketBody(written), back); }), 1u);
  EXPECT_EQ(back.SessType, 0u);
  // The logged errors name the schedule module's source.
  EXPECT_STREQ(Serialization::XidlEnum<SessionType>::kSites.file, "xidl/schedule_common");
  EXPECT_STREQ(Serialization::XidlEnum<TaskResultCriteria>::kSites.file, "xidl/schedule_common");
  EXPECT_STREQ(Serialization::XidlEnum<EventLogMessageType>::kSites.file, "xidl/schedule_common");

  struct Case {
    uint32_t value;
    const char* text;
  };
  // 4294967295 has all 32 bits set, so as a signed number it is written as -1. This differs from
  // plain unsigned fields such as EventId, where the same value keeps its ten digits.
  for (const Case& c : {Case{3, "3"}, Case{4294967295u, "-1"}, Case{32, "32"}}) {
    SCOPED_TRACE(c.text);
    EventLogMessageAlarm alarm;
    alarm.EventType = static_cast<EventLogMessageType>(c.value);
    // The capture only keeps the expected report out of the test's output; its text is not looked
    // at.
    testing::internal::CaptureStderr();
    const std::string packet = xidltest::Written(
        [&](Serialization::Serializer& s) { Serialization::XidlStruct<EventLogMessageAlarm>::Write(s, alarm); });
    testing::internal::GetCapturedStderr();
    // The packet also holds the alarm's other fields, so the test searches for this one element
    // instead of comparing the whole text.
    EXPECT_NE(packet.find(std::string("<EventType><EventLogMessageType>") + c.text + "</EventLogMessageType>"),
              std::string::npos)
        << packet;
  }
  struct Name {
    const char* text;
    uint32_t value;
  };
  // "12" and "-1" are read as numbers, and -1 wraps to 4294967295 in the unsigned value. "twelve"
  // has no digits and gives 0. The lower-case name gives 0 as well, because names must match in
  // letter case, and only the exact name gives its constant, 2.
  for (const Name& n : {Name{"12", 12}, Name{"-1", 4294967295u}, Name{"twelve", 0}, Name{"task_result_failure", 0},
                        Name{"TASK_RESULT_FAILURE", 2}}) {
    SCOPED_TRACE(n.text);
    size_t reports = 0;
    TimeSinceTaskFinishedAlarm alarm;
    testing::internal::CaptureStderr();
    reports = xidltest::LoggedEnumErrors([&] {
      alarm = ReadInto<TimeSinceTaskFinishedAlarm>(std::string("<Criteria><TaskResultCriteria>") + n.text +
                                                     "</TaskResultCriteria></Criteria>");
    });
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(alarm.Criteria, n.value);
    // Every text that is not a constant's name is reported once, including the numbers. The value
    // 2 serves as the mark for the row with a real name, so any other row expecting 2 would be
    // taken for one too.
    EXPECT_EQ(reports, n.value == 2 ? 0u : 1u);
  }
}

// Readers take each member by name: a missing one keeps its value and never stops the next.
TEST(ScheduleReaders, MissingAndRepeatedMembers) {
  // A repeated key keeps its first value.
  SpaceChangeAlarm space = ReadInto<SpaceChangeAlarm>(
      "<volMap><map><item><first>C:</first><second>1</second></item><item><first>C:</first><second>2</second></item>"
      "<item><first>D:</first><second>3</second></item></map></volMap>");
  // The second C: is dropped without ending the map, so D: after it is still read.
  EXPECT_EQ(space.volMap, (std::map<std::u16string, uint64_t>{{u"C:", 1}, {u"D:", 3}}));

  IPRangesMatchedCondition old;
  // A value that no packet below contains, so that ranges which were kept can be told from ranges
  // which were read.
  old.IPRanges = {u"192.168.0.0/16"};
  // No "IPRanges": the old ranges stay and "Inverted" is still read.
  IPRangesMatchedCondition kept = ReadInto<IPRangesMatchedCondition>("<Inverted>1</Inverted>", old);
  EXPECT_EQ(kept.IPRanges, old.IPRanges);
  EXPECT_TRUE(kept.Inverted);
  // Reading stops at the first child that is not an "item".
  IPRangesMatchedCondition stopped = ReadInto<IPRangesMatchedCondition>(
      "<IPRanges><vector><item>a</item><item>b</item><other>x</other><item>c</item></vector></IPRanges>", old);
  // The old range is gone: a vector that is present replaces the content and does not add to it.
  // "c" stands after the foreign element and is never reached.
  EXPECT_EQ(stopped.IPRanges, (std::vector<std::u16string>{u"a", u"b"}));

  OnceAlarm once;
  // The packet below gives new seconds and hours but no minutes. The result is a mix, 9 and 0 from
  // the packet with the 2 from here, so nested records are filled in place as well.
  once.StartTime = {1, 2, 3};
  once = ReadInto<OnceAlarm>(
      Nested("StartTime", "ScheduleManagement::TimeOfDay", "<Second>9</Second><Hour>0</Hour>") +
          "<MachineWake>1</MachineWake>",
      once);
  EXPECT_EQ(once.StartTime.Second, 9);
  EXPECT_EQ(once.StartTime.Minute, 2);  // no "Minute" element
  EXPECT_EQ(once.StartTime.Hour, 0);
  EXPECT_TRUE(once.MachineWake);
}

// A schedule's fields at the writer's version 7 (a schedule inside a plan): its alarms' nested records then
// switch nothing.
std::string ScheduleFields(const std::string& alarms, const std::string& conditions, const std::string& rest) {
  // `alarms` and `conditions` are finished runs of items, and an empty string gives an empty list.
  // `rest` is everything after the two lists, because the full schedule and the default one differ
  // there.
  return "<Alarms><list>" + alarms + "</list></Alarms><Conditions><list>" + conditions + "</list></Conditions>" + rest;
}
// Three of the defaults are not zero: a delay of -1, action type 2 and the sleep flag set. Several
// tests compare with this text, so a changed default has to be changed here too.
const std::string kDefaultScheduleRest =
    "<MaxDelayPeriod>-1</MaxDelayPeriod><RetryPeriod>0</RetryPeriod><MaxRetries>0</MaxRetries>"
    "<WaitActionType>2</WaitActionType><Unique>0</Unique><PreventFromSleeping>1</PreventFromSleeping><Type>0</Type>";

TEST(ScheduleRecord, DefaultAndFullScheduleTravel) {
  const Schedule defaults;
  EXPECT_EQ(defaults.MaxDelayPeriod, -1);
  EXPECT_EQ(defaults.WaitActionType, 2u);
  EXPECT_TRUE(defaults.PreventFromSleeping);
  // A schedule without alarms or conditions still writes both lists, each with an empty list
  // element.
  EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) { Serialization::XidlStruct<Schedule>::Write(s, defaults); }),
            xidltest::Packet(ScheduleFields("", "", kDefaultScheduleRest)));

  // One start-up alarm object twice, a once-a-day condition: the worked examples of the list items.
  Schedule full;
  auto startup = std::make_shared<StartupAlarm>();
  startup->OnceADayFlag = true;
  // The same pointer twice gives two complete items, because the writer does not refer back to
  // objects it has already written.
  full.Alarms = {startup, startup};
  full.Conditions = {std::make_shared<OnceADayCondition>()};
  // The smallest 64-bit value cannot be written as one literal: the minus sign is an operator
  // applied to 9223372036854775808, which does not fit a signed 64-bit type.
  full.MaxDelayPeriod = -9223372036854775807 - 1;
  full.RetryPeriod = 600;
  full.MaxRetries = 3;
  full.WaitActionType = 0;
  full.Unique = true;
  full.PreventFromSleeping = false;
  full.Type = 4294967295u;
  const std::string startupItem = "<item>" + kAlarm.Of(8, Flag(true), "") + "</item>";
  const std::string body = ScheduleFields(
      startupItem + startupItem, "<item>" + kCondition.Of(1, "") + "</item>",
      "<MaxDelayPeriod>-9223372036854775808</MaxDelayPeriod><RetryPeriod>600</RetryPeriod><MaxRetries>3</MaxRetries>"
      "<WaitActionType>0</WaitActionType><Unique>1</Unique><PreventFromSleeping>0</PreventFromSleeping>"
      "<Type>4294967295</Type>");
  EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) { Serialization::XidlStruct<Schedule>::Write(s, full); }),
            xidltest::Packet(body));

  const Schedule back = ReadInto<Schedule>(body);
  ASSERT_EQ(back.Alarms.size(), 2u);
  EXPECT_NE(back.Alarms.front(), back.Alarms.back());  // no identity on the wire: two objects
  for (const auto& alarm : back.Alarms) {
    // The loop stops at a wrong or empty entry before the next line dereferences it.
    ASSERT_NE(dynamic_cast<StartupAlarm*>(alarm.get()), nullptr);
    EXPECT_TRUE(alarm->OnceADayFlag);
  }
  ASSERT_EQ(back.Conditions.size(), 1u);
  EXPECT_NE(dynamic_cast<OnceADayCondition*>(back.Conditions.front().get()), nullptr);
  EXPECT_EQ(back.MaxDelayPeriod, full.MaxDelayPeriod);
  EXPECT_EQ(back.RetryPeriod, 600);
  EXPECT_EQ(back.MaxRetries, 3u);
  EXPECT_EQ(back.WaitActionType, 0u);
  EXPECT_TRUE(back.Unique);
  EXPECT_FALSE(back.PreventFromSleeping);
  EXPECT_EQ(back.Type, 4294967295u);
}

// Inside a plan the schedule is written at 7: its nested alarm records then carry no version of their own.
TEST(ScheduleRecord, ScheduleFieldCarriesItsVersionAndTraits) {
  Schedule schedule;
  // A time alarm is used because it has nested records, which would show a version of their own if
  // the schedule around them had not set it.
  schedule.Alarms = {std::make_shared<TimeAlarm>()};
  const std::string packet = xidltest::Written([&](Serialization::Serializer& s) {
    Serialization::WriteField(s, "Schedule", schedule);
  });
  // The version stands once, on the Schedule element. The null passed to TimeAlarmFields removes
  // it from all the records inside, while the traits remain on each of them.
  EXPECT_EQ(packet, xidltest::Packet(Nested(
                        "Schedule", "ScheduleManagement::Schedule",
                        ScheduleFields("<item>" +
                                           kAlarm.Of(1, Flag(false), TimeAlarmFields(false, false, "", 0, 0, false,
                                                                                     nullptr)) +
                                           "</item>",
                                       "", kDefaultScheduleRest))));
}

TEST(ScheduleRecord, ListsKeepWhatWasReadBeforeAFailure) {
  // `old` is passed by value to each read below, so one object can serve as the starting point for
  // all three.
  Schedule old;
  old.Alarms = {std::make_shared<RebootAlarm>()};
  old.Conditions = {std::make_shared<OnceInLifeCondition>()};
  {
    // No "Alarms" keeps the old alarms; an empty "list" empties the conditions.
    const Schedule back = ReadInto<Schedule>("<Conditions><list></list></Conditions><MaxRetries>5</MaxRetries>", old);
    // Lists of shared pointers compare by address, so equality here means the very same alarm
    // objects were kept, not similar ones.
    EXPECT_EQ(back.Alarms, old.Alarms);
    EXPECT_TRUE(back.Conditions.empty());
    EXPECT_EQ(back.MaxRetries, 5u);
  }
  // The third of five alarms names no kind: it is an empty entry and the fourth and fifth are read.
  const std::string good = "<item>" + kAlarm.Of(16, Flag(false), "") + "</item>";
  // These members come after the list, so reading them shows that trouble inside the list does not
  // end the schedule.
  const std::string rest = "<MaxRetries>7</MaxRetries><Type>3</Type>";
  testing::internal::CaptureStderr();
  // Tag 32768 names no alarm. Since that raises nothing, the item still takes its place in the
  // list as an empty pointer and the size stays five.
  const Schedule back = ReadInto<Schedule>(
      "<Alarms><list>" + good + good + "<item>" + kAlarm.Of(32768, Flag(false), "") + "</item>" + good + good +
          "</list></Alarms>" + rest,
      old);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(back.Alarms.size(), 5u);
  auto alarm = back.Alarms.begin();
  // Positions matter here: the empty entry must be the one at index 2, with a shutdown alarm at
  // each of the others.
  for (size_t n = 0; n < 5; ++n, ++alarm) {
    SCOPED_TRACE(n);
    if (n == 2) {
      EXPECT_EQ(*alarm, nullptr);
    } else {
      EXPECT_NE(dynamic_cast<ShutdownAlarm*>(alarm->get()), nullptr);
    }
  }
  EXPECT_EQ(back.Conditions, old.Conditions);
  EXPECT_EQ(back.MaxRetries, 7u);
  EXPECT_EQ(back.Type, 3u);
  EXPECT_EQ(back.MaxDelayPeriod, -1);

  // The third of five raises (its known tag without "impl"): the list ends with the two alarms read before
  // and an empty pointer, the fourth and fifth are not read, the later members are.
  const Schedule noImpl = ReadInto<Schedule>("<Alarms><list>" + good + good +
                                                 "<item>" + kAlarm.Around(kAlarm.Tag(16) + Flag(false)) + "</item>" +
                                                 good + good + "</list></Alarms>" + rest,
                                             old);
  ASSERT_EQ(noImpl.Alarms.size(), 3u);
  // The iterator still belongs to the list of the earlier schedule and has to be pointed at the
  // new one.
  alarm = noImpl.Alarms.begin();
  EXPECT_NE(dynamic_cast<ShutdownAlarm*>((alarm++)->get()), nullptr);
  EXPECT_NE(dynamic_cast<ShutdownAlarm*>((alarm++)->get()), nullptr);
  EXPECT_EQ(*alarm, nullptr);
  EXPECT_EQ(noImpl.Conditions, old.Conditions);
  EXPECT_EQ(noImpl.MaxRetries, 7u);
  EXPECT_EQ(noImpl.Type, 3u);
}

TEST(ScheduleRecord, CapabilitiesTravel) {
  Capabilities caps;
  // The three numbers equal the tags of the time, start-up and device alarms, and the condition
  // number below equals the tag of the online condition.
  caps.AlarmTypes = {1, 8, 16384};
  caps.ConditionTypes = {1048576};
  caps.Quantum = 60;
  const std::string body =
      "<AlarmTypes><vector><item>1</item><item>8</item><item>16384</item></vector></AlarmTypes>"
      "<ConditionTypes><vector><item>1048576</item></vector></ConditionTypes><Quantum>60</Quantum>";
  EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) { Serialization::XidlStruct<Capabilities>::Write(s, caps); }),
            xidltest::Packet(body));
  Capabilities old;
  old.ConditionTypes = {2};
  // "x8" does not begin with a digit, so it becomes 0 and not 8, and the items after it are still
  // read. ConditionTypes is missing and keeps the old 2.
  const Capabilities back = ReadInto<Capabilities>(
      "<AlarmTypes><vector><item>1</item><item>x8</item><item>16384</item></vector></AlarmTypes><Quantum>60</Quantum>",
      old);
  EXPECT_EQ(back.AlarmTypes, (std::vector<uint32_t>{1, 0, 16384}));  // a number is read as its leading digits
  EXPECT_EQ(back.ConditionTypes, old.ConditionTypes);
  EXPECT_EQ(back.Quantum, 60u);
}

// A serializer that takes whole containers gets each list, vector and map in one call: the schedule's lists
// as "item"s holding envelopes, the free-space map as one element per volume.
TEST(ScheduleRecord, WholeContainersGoToASerializerThatTakesThem) {
  Schedule schedule;
  auto space = std::make_shared<SpaceChangeAlarm>();
  // The volume's name becomes an element name in this form, so the test uses a key that fits one,
  // unlike the drive letters with a colon used above.
  space->volMap = {{u"vol1", 5}};
  schedule.Alarms = {space};
  schedule.Conditions = {std::make_shared<AllLoggedOffCondition>()};
  serialize_test::WholeContainers whole;
  Serialization::XidlStruct<Schedule>::Write(whole, schedule);
  // The map call stands between the two lists because the alarm is written while the Alarms list
  // is still being handled, before the conditions are begun.
  EXPECT_EQ(whole.calls, (std::vector<std::string>{"list:Alarms", "map:volMap", "list:Conditions"}));
  std::vector<uint8_t> bytes;
  whole.inner.GetData(bytes);
  // Each container handed over whole appears as a "whole" element. The envelopes inside and the
  // simple fields after them are the same as with the packet writer.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            xidltest::Packet("<whole><item>" + kAlarm.Of(128, Flag(false), "<whole><vol1>5</vol1></whole>") +
                             "</item></whole><whole><item>" + kCondition.Of(16, "") + "</item></whole>" +
                             kDefaultScheduleRest));

  Capabilities caps;
  caps.AlarmTypes = {2};
  serialize_test::WholeContainers capsWhole;
  Serialization::XidlStruct<Capabilities>::Write(capsWhole, caps);
  // The vectors are announced as "container" and the schedule's lists as "list". ConditionTypes is
  // empty here and is handed over all the same.
  EXPECT_EQ(capsWhole.calls, (std::vector<std::string>{"container:AlarmTypes", "container:ConditionTypes"}));
  IPRangesMatchedCondition ranges;
  ranges.IPRanges = {u"10.0.0.0/8"};
  serialize_test::WholeContainers rangesWhole;
  Serialization::XidlStruct<IPRangesMatchedCondition>::Write(rangesWhole, ranges);
  EXPECT_EQ(rangesWhole.calls, (std::vector<std::string>{"container:IPRanges"}));
}

}  // namespace

namespace {

using namespace ConfigurationManagement;

// The outer element of the configuration family, whose envelopes are built from the same pieces as
// those of the schedule families.
const xidltest::EnvelopeText kConfiguration("ConfigurationBase");

TEST(ReplicationSettings, DefaultAndPresentWindow) {
  auto replication = std::make_shared<ReplicationConfiguration>();
  EXPECT_EQ(replication->GetKind(), 11u);
  // Cast is asked with the mangled name of a pointer to the class, in which each part follows its
  // length, 24 for ReplicationConfiguration. Renaming the class or its namespace would change this
  // string.
  EXPECT_EQ(replication->Cast("PN23ConfigurationManagement24ReplicationConfigurationE"), replication.get());
  // The tag in the envelope is the configuration's kind, 11. Without a window, Time holds an
  // optional marked as null and no value element.
  const std::string defaults = kConfiguration.Of(
      11, Nested("Inactivity", "ConfigurationManagement::InactivitySettings",
                 "<IsEnabled>0</IsEnabled><Time><optional_type><is_null>1</is_null></optional_type></Time>", "55"));
  EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) { WriteConfigurationBasePtr(s, replication); }),
            xidltest::Packet(defaults));

  replication->Inactivity.IsEnabled = true;
  TimeIntervalCondition window;
  window.IntervalInSeconds = 7200;
  window.StartTime.Hour = 22;
  // The optional takes a copy of the window, so the values have to be set before this line.
  replication->Inactivity.Time = window;
  // The settings switch the writer to 55, the time window to the schedule version 7.
  const std::string present = kConfiguration.Of(
      11, Nested("Inactivity", "ConfigurationManagement::InactivitySettings",
                 "<IsEnabled>1</IsEnabled><Time><optional_type><is_null>0</is_null>" +
                     Nested("value", "ScheduleManagement::TimeIntervalCondition",
                            Time("StartTime", 0, 0, 22, nullptr) +
                                "<IntervalInSeconds>7200</IntervalInSeconds><UtcBasedSettings>0</UtcBasedSettings>"
                                "<DaysDisabled>0</DaysDisabled><IsInvertedInterval>0</IsInvertedInterval>") +
                     "</optional_type></Time>",
                 "55"));
  EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) { WriteConfigurationBasePtr(s, replication); }),
            xidltest::Packet(present));

  std::shared_ptr<ConfigurationBase> back;
  const std::string packet = xidltest::Packet(present);
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  ReadConfigurationBasePtr(reader, back);
  auto* read = dynamic_cast<ReplicationConfiguration*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->Inactivity.IsEnabled);
  // Get is called right after this, so an empty optional must end the test first.
  ASSERT_TRUE(read->Inactivity.Time.HasValue());
  EXPECT_EQ(read->Inactivity.Time.Get().IntervalInSeconds, 7200u);
  EXPECT_EQ(read->Inactivity.Time.Get().StartTime.Hour, 22);
}

// The alert configuration (kind 9) has no branch: written with its tag only.
TEST(AlertSettings, AlertConfigurationIsWrittenWithoutImpl) {
  auto alert = std::make_shared<AlertConfiguration>();
  EXPECT_EQ(alert->GetKind(), 9u);
  EXPECT_EQ(alert->Cast("PN23ConfigurationManagement18AlertConfigurationE"), alert.get());
  // The capture keeps anything printed during the write out of the test's output; the packet alone
  // is checked.
  testing::internal::CaptureStderr();
  const std::string packet =
      xidltest::Written([&](Serialization::Serializer& s) { WriteConfigurationBasePtr(s, alert); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(packet, xidltest::Packet(kConfiguration.Around(kConfiguration.Tag(9))));
}

TEST(AlertSettings, ReportScheduleIsADefaultTimeAlarm) {
  AlertsReportNotification report;
  const std::string packet = xidltest::Written([&](Serialization::Serializer& s) {
    // The notification's fields are written inside an element of their own, which is closed before
    // Written returns the packet's text.
    ElementScope root(s, ElementDescriptor("Root"));
    Serialization::XidlStruct<AlertsReportNotification>::Write(s, report);
    root.Close();
  });
  // The schedule is held here as a plain time alarm, not through a family pointer, so it has no
  // envelope, no tag and no once-a-day flag. Its own element carries version 7 and the records
  // inside carry none. The search looks for this part alone, so the notification's other fields
  // are not tested.
  EXPECT_NE(packet.find(Nested("Schedule", "ScheduleManagement::TimeAlarm",
                               TimeAlarmFields(false, false, "", 0, 0, false, nullptr))),
            std::string::npos)
      << packet;
}

}  // namespace
