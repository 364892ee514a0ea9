// Schedule records, calendars, the time alarm and the time-window condition in their envelopes, and the
// configuration settings that hold them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "family_checks.h"
#include "xidl/protection_configuration_types.h"
#include "xidl/schedule_common.h"

namespace {

using namespace ScheduleManagement;

template <typename Base>
using WritePtr = Serialization::Serializer& (*)(Serialization::Serializer&, const std::shared_ptr<Base>&);
template <typename Base>
using ReadPtr = Serialization::Deserializer& (*)(Serialization::Deserializer&, std::shared_ptr<Base>&);

// Reads `body` (a packet's content) into `target` through `read`; the fault noted for the call, if any.
template <typename Base>
const Common::Error* ReadEnvelope(ReadPtr<Base> read, const std::string& body, std::shared_ptr<Base>& target,
                                  Serialization::ReadFaultScope& faults) {
  const std::string packet = xidltest::Packet(body);
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  try {
    read(reader, target);
  } catch (const Common::Error&) {
  }
  return faults.Fault();
}

// A nested record as the packet writer writes it: its elements, then its trait list; `version` only when its
// scope switched the writer.
std::string Nested(const std::string& name, const std::string& type, const std::string& inner,
                   const char* version = "7") {
  const std::string open = version ? "<" + name + " version=\"" + version + "\">" : "<" + name + ">";
  return open + inner + "<traits><trait  name=\"Is\" type=\"StringValue\">" + type + "</trait></traits></" + name +
         ">";
}
std::string Time(const std::string& name, int second, int minute, int hour, const char* version = "7") {
  return Nested(name, "ScheduleManagement::TimeOfDay",
                "<Second>" + std::to_string(second) + "</Second><Minute>" + std::to_string(minute) +
                    "</Minute><Hour>" + std::to_string(hour) + "</Hour>",
                version);
}
std::string DateOf(const std::string& name, int day, int month, int year, const char* version = "7") {
  return Nested(name, "ScheduleManagement::Date",
                "<Day>" + std::to_string(day) + "</Day><Month>" + std::to_string(month) + "</Month><Year>" +
                    std::to_string(year) + "</Year>",
                version);
}

template <typename Base>
struct Kind {
  const char* label;
  std::function<std::shared_ptr<Base>()> make;
  std::string body;  // the envelope, written out by hand
};

template <typename Base>
void ExpectEveryKindOutAndBack(const std::vector<Kind<Base>>& kinds, WritePtr<Base> write, ReadPtr<Base> read) {
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.label);
    const std::shared_ptr<Base> object = k.make();
    const std::string packet = xidltest::Written([&](Serialization::Serializer& s) { write(s, object); });
    EXPECT_EQ(packet, xidltest::Packet(k.body));
    std::shared_ptr<Base> back;
    Serialization::ReadFaultScope faults;
    ASSERT_EQ(ReadEnvelope(read, k.body, back, faults), nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, object);
    EXPECT_EQ(typeid(*back), typeid(*object));
    EXPECT_EQ(back->GetPolyType(), object->GetPolyType());
    EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) { write(s, back); }), packet);
  }
}

template <typename T, typename Fill>
std::function<std::shared_ptr<Calendar>()> MakeCalendar(Fill fill) {
  return [fill] {
    auto c = std::make_shared<T>();
    fill(*c);
    return c;
  };
}

std::string CalendarEnvelope(uint32_t tag, const std::string& impl) {
  return "<Calendar><polyType>" + std::to_string(tag) + "</polyType><impl>" + impl + "</impl></Calendar>";
}

TEST(ScheduleEnvelope, EveryCalendarTravelsAndComesBack) {
  // The three same-shaped monthly calendars differ only in their tag.
  const std::string monthly = "<Months>4095</Months><Days>2147483648</Days>";
  const std::vector<Kind<Calendar>> kinds = {
      {"daily", MakeCalendar<DailyCalendar>([](auto& c) { c.DayInterval = 65535; }),
       CalendarEnvelope(1, "<DayInterval>65535</DayInterval>")},
      {"weekly", MakeCalendar<WeeklyCalendar>([](auto& c) { c.WeekInterval = 2, c.Days = 5; }),
       CalendarEnvelope(2, "<WeekInterval>2</WeekInterval><Days>5</Days>")},
      {"monthly date", MakeCalendar<MonthlyDate>([](auto& c) { c.Days = 4294967295u, c.Months = 7; }),
       CalendarEnvelope(4, "<Days>4294967295</Days><Months>7</Months>")},
      {"default monthly day of week", MakeCalendar<MonthlyDayOfWeek>([](auto&) {}),
       CalendarEnvelope(8, "<Days>0</Days><Weeks>0</Weeks><Months>0</Months>")},
      {"periodic date periodic",
       MakeCalendar<MonthlyPeriodicDatePeriodic>([](auto& c) { c.Months = 4095, c.Days = 2147483648u; }),
       CalendarEnvelope(16, monthly)},
      {"periodic date mask",
       MakeCalendar<MonthlyPeriodicDateMask>([](auto& c) { c.Months = 4095, c.Days = 2147483648u; }),
       CalendarEnvelope(32, monthly)},
      {"periodic day of week",
       MakeCalendar<MonthlyPeriodicDayOfWeek>([](auto& c) { c.Months = 1, c.Days = 2, c.Weeks = 255; }),
       CalendarEnvelope(64, "<Months>1</Months><Days>2</Days><Weeks>255</Weeks>")},
      {"mask date periodic",
       MakeCalendar<MonthlyMaskDatePeriodic>([](auto& c) { c.Months = 4095, c.Days = 2147483648u; }),
       CalendarEnvelope(128, monthly)},
  };
  ExpectEveryKindOutAndBack<Calendar>(kinds, &WriteCalendarPolytype, &ReadCalendarPolytype);
}

// A time alarm's fields; at the writer's version 0 each nested record switches it to 7 (v "7"), inside a
// schedule record already at 7 none does (v null).
std::string TimeAlarmFields(bool machineWake, bool utc, const std::string& calendar, int startDelay,
                            uint32_t skip, bool distribution, const char* v = "7") {
  const auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  return "<MachineWake>" + flag(machineWake) + "</MachineWake><RunLater>0</RunLater><UtcBasedSettings>" + flag(utc) +
         "</UtcBasedSettings>" +
         (machineWake ? DateOf("BeginDate", 1, 2, 2024, v) + DateOf("EndDate", 31, 12, 65535, v)
                      : DateOf("BeginDate", 0, 0, 0, v) + DateOf("EndDate", 0, 0, 0, v)) +
         "<Calendar><Calendar>" + calendar + "</Calendar></Calendar>" +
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
    a->RepeatAtDay = {3600, {0, 0, 18}};
    a->StartTimeDelay = 10;
    a->SkipOccurrences = 4294967295u;
    a->Distribution = {true, 60, 2};
    return std::static_pointer_cast<Alarm>(a);
  };
  const std::string everyField =
      "<Alarm><polyType>1</polyType><OnceADayFlag>1</OnceADayFlag><impl>" +
      TimeAlarmFields(true, true, "<polyType>2</polyType><impl><WeekInterval>2</WeekInterval><Days>5</Days></impl>",
                      10, 4294967295u, true) +
      "</impl></Alarm>";
  const std::vector<Kind<Alarm>> kinds = {
      {"default", [] { return std::make_shared<TimeAlarm>(); },
       "<Alarm><polyType>1</polyType><OnceADayFlag>0</OnceADayFlag><impl>" +
           TimeAlarmFields(false, false, "", 0, 0, false) + "</impl></Alarm>"},
      {"every field", full, everyField},
  };
  ExpectEveryKindOutAndBack<Alarm>(kinds, &WriteAlarmPolytype, &ReadAlarmPolytype);

  // The flag and the calendar come back as written.
  std::shared_ptr<Alarm> back;
  Serialization::ReadFaultScope faults;
  ASSERT_EQ(ReadEnvelope<Alarm>(&ReadAlarmPolytype, everyField, back, faults), nullptr);
  auto* alarm = dynamic_cast<TimeAlarm*>(back.get());
  ASSERT_NE(alarm, nullptr);
  EXPECT_TRUE(alarm->OnceADayFlag);
  EXPECT_EQ(alarm->EndDate.Year, 65535);
  auto* weekly = dynamic_cast<WeeklyCalendar*>(alarm->Calendar.get());
  ASSERT_NE(weekly, nullptr);
  EXPECT_EQ(weekly->Days, 5);
}

TEST(ScheduleEnvelope, TimeIntervalConditionTravelsInElementOrder) {
  const std::vector<Kind<Condition>> kinds = {
      {"default", [] { return std::make_shared<TimeIntervalCondition>(); },
       "<Condition><polyType>8</polyType><impl>" + Time("StartTime", 0, 0, 0) +
           "<IntervalInSeconds>0</IntervalInSeconds>"
       "<UtcBasedSettings>0</UtcBasedSettings>"
       "<DaysDisabled>0</DaysDisabled><IsInvertedInterval>0</IsInvertedInterval></impl></Condition>"},
      {"every field",
       [] {
         auto c = std::make_shared<TimeIntervalCondition>();
         c->StartTime = {1, 2, 3};
         c->IntervalInSeconds = 86400;
         c->UtcBasedSettings = true;
         c->DaysDisabled = 65;
         c->IsInvertedInterval = true;
         return c;
       },
       "<Condition><polyType>8</polyType><impl>" + Time("StartTime", 1, 2, 3) +
           "<IntervalInSeconds>86400</IntervalInSeconds>"
       "<UtcBasedSettings>1</UtcBasedSettings>"
       "<DaysDisabled>65</DaysDisabled><IsInvertedInterval>1</IsInvertedInterval></impl></Condition>"},
  };
  ExpectEveryKindOutAndBack<Condition>(kinds, &WriteConditionPolytype, &ReadConditionPolytype);
}

TEST(ScheduleEnvelope, EmptyPointerIsAnEnvelopeWithoutChildren) {
  EXPECT_EQ(xidltest::Written([](Serialization::Serializer& s) { WriteCalendarPolytype(s, nullptr); }),
            xidltest::Packet("<Calendar></Calendar>"));
  EXPECT_EQ(xidltest::Written([](Serialization::Serializer& s) { WriteAlarmPolytype(s, nullptr); }),
            xidltest::Packet("<Alarm></Alarm>"));
  // Reading it leaves a filled target as it was.
  auto old = std::make_shared<DailyCalendar>();
  std::shared_ptr<Calendar> target = old;
  Serialization::ReadFaultScope faults;
  EXPECT_EQ(ReadEnvelope<Calendar>(&ReadCalendarPolytype, "<Calendar></Calendar>", target, faults), nullptr);
  EXPECT_EQ(target, old);
}

// A tag that names no class is an error result and leaves the target as it was; only calendars make no
// assertion report for it. An alarm the target holds still takes the flag the envelope carried.
TEST(ScheduleEnvelope, UnknownKindsAreErrorResults) {
  {
    auto old = std::make_shared<WeeklyCalendar>();
    for (const char* tag : {"0", "256", "3"}) {
      SCOPED_TRACE(tag);
      std::shared_ptr<Calendar> target = old;
      Serialization::ReadFaultScope faults;
      testing::internal::CaptureStderr();
      const Common::Error* fault = ReadEnvelope<Calendar>(
          &ReadCalendarPolytype, std::string("<Calendar><polyType>") + tag + "</polyType><impl></impl></Calendar>",
          target, faults);
      const std::string report = testing::internal::GetCapturedStderr();
      ASSERT_NE(fault, nullptr);
      EXPECT_EQ(fault->GetCode(), 0x9C0006u);
      EXPECT_EQ(target, old);
      EXPECT_EQ(report.find("Unknown polymorph type"), std::string::npos) << report;
    }
  }
  {
    auto old = std::make_shared<TimeAlarm>();
    std::shared_ptr<Alarm> target = old;
    Serialization::ReadFaultScope faults;
    testing::internal::CaptureStderr();
    const Common::Error* fault = ReadEnvelope<Alarm>(
        &ReadAlarmPolytype, "<Alarm><polyType>16384</polyType><OnceADayFlag>1</OnceADayFlag></Alarm>", target,
        faults);
    const std::string report = testing::internal::GetCapturedStderr();
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(fault->GetCode(), 0x9C0006u);
    EXPECT_EQ(target, old);
    EXPECT_TRUE(old->OnceADayFlag);
    EXPECT_NE(report.find("Unknown polymorph type of Alarm!"), std::string::npos) << report;
  }
  {
    std::shared_ptr<Condition> target;
    Serialization::ReadFaultScope faults;
    testing::internal::CaptureStderr();
    const Common::Error* fault = ReadEnvelope<Condition>(
        &ReadConditionPolytype, "<Condition><polyType>128</polyType></Condition>", target, faults);
    const std::string report = testing::internal::GetCapturedStderr();
    ASSERT_NE(fault, nullptr);
    EXPECT_EQ(target, nullptr);
    EXPECT_NE(report.find("Unknown polymorph type of Condition!"), std::string::npos) << report;
  }
}

// An alarm envelope without its flag makes no object.
TEST(ScheduleEnvelope, AlarmWithoutItsFlagMakesNoObject) {
  std::shared_ptr<Alarm> target;
  Serialization::ReadFaultScope faults;
  const std::string packet = xidltest::Packet("<Alarm><polyType>1</polyType><impl></impl></Alarm>");
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  EXPECT_THROW(ReadAlarmPolytype(reader, target), Common::Error);
  EXPECT_EQ(target, nullptr);
}

// Values copy as plain values: a holder keeps its own time window.
TEST(ScheduleValues, ConditionsAndAlarmsCopyByValue) {
  TimeIntervalCondition window;
  window.IntervalInSeconds = 30;
  TimeIntervalCondition copy = window;
  copy.IntervalInSeconds = 60;
  EXPECT_EQ(window.IntervalInSeconds, 30u);
  TimeAlarm alarm;
  alarm.OnceADayFlag = true;
  const TimeAlarm alarmCopy = alarm;
  EXPECT_TRUE(alarmCopy.OnceADayFlag);
}

}  // namespace

namespace {

using namespace ConfigurationManagement;

TEST(ReplicationSettings, DefaultAndPresentWindow) {
  auto replication = std::make_shared<ReplicationConfiguration>();
  EXPECT_EQ(replication->GetKind(), 11u);
  EXPECT_EQ(replication->Cast("PN23ConfigurationManagement24ReplicationConfigurationE"), replication.get());
  const std::string defaults =
      "<ConfigurationBase><polyType>11</polyType><impl>" +
      Nested("Inactivity", "ConfigurationManagement::InactivitySettings",
             "<IsEnabled>0</IsEnabled><Time><optional_type><is_null>1</is_null></optional_type></Time>", "55") +
      "</impl></ConfigurationBase>";
  EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) { WriteConfigurationBasePtr(s, replication); }),
            xidltest::Packet(defaults));

  replication->Inactivity.IsEnabled = true;
  TimeIntervalCondition window;
  window.IntervalInSeconds = 7200;
  window.StartTime.Hour = 22;
  replication->Inactivity.Time = window;
  // The settings switch the writer to 55, the time window to the schedule version 7.
  const std::string present =
      "<ConfigurationBase><polyType>11</polyType><impl>" +
      Nested("Inactivity", "ConfigurationManagement::InactivitySettings",
             "<IsEnabled>1</IsEnabled><Time><optional_type><is_null>0</is_null>" +
                 Nested("value", "ScheduleManagement::TimeIntervalCondition",
                        Time("StartTime", 0, 0, 22, nullptr) +
                            "<IntervalInSeconds>7200</IntervalInSeconds><UtcBasedSettings>0</UtcBasedSettings>"
                            "<DaysDisabled>0</DaysDisabled><IsInvertedInterval>0</IsInvertedInterval>") +
                 "</optional_type></Time>",
             "55") +
      "</impl></ConfigurationBase>";
  EXPECT_EQ(xidltest::Written([&](Serialization::Serializer& s) { WriteConfigurationBasePtr(s, replication); }),
            xidltest::Packet(present));

  std::shared_ptr<ConfigurationBase> back;
  const std::string packet = xidltest::Packet(present);
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  Serialization::ReadFaultScope faults;
  ReadConfigurationBasePtr(reader, back);
  ASSERT_EQ(faults.Fault(), nullptr);
  auto* read = dynamic_cast<ReplicationConfiguration*>(back.get());
  ASSERT_NE(read, nullptr);
  EXPECT_TRUE(read->Inactivity.IsEnabled);
  ASSERT_TRUE(read->Inactivity.Time.HasValue());
  EXPECT_EQ(read->Inactivity.Time.Get().IntervalInSeconds, 7200u);
  EXPECT_EQ(read->Inactivity.Time.Get().StartTime.Hour, 22);
}

// The alert configuration (kind 9) has no branch: written with its tag only.
TEST(AlertSettings, AlertConfigurationIsWrittenWithoutImpl) {
  auto alert = std::make_shared<AlertConfiguration>();
  EXPECT_EQ(alert->GetKind(), 9u);
  EXPECT_EQ(alert->Cast("PN23ConfigurationManagement18AlertConfigurationE"), alert.get());
  testing::internal::CaptureStderr();
  const std::string packet =
      xidltest::Written([&](Serialization::Serializer& s) { WriteConfigurationBasePtr(s, alert); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(packet, xidltest::Packet("<ConfigurationBase><polyType>9</polyType></ConfigurationBase>"));
}

TEST(AlertSettings, ReportScheduleIsADefaultTimeAlarm) {
  AlertsReportNotification report;
  const std::string packet = xidltest::Written([&](Serialization::Serializer& s) {
    ElementScope root(s, ElementDescriptor("Root"));
    Serialization::XidlStruct<AlertsReportNotification>::Write(s, report);
  });
  EXPECT_NE(packet.find(Nested("Schedule", "ScheduleManagement::TimeAlarm",
                               TimeAlarmFields(false, false, "", 0, 0, false, nullptr))),
            std::string::npos)
      << packet;
}

}  // namespace
