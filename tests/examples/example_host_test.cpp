// The example host's failed-check reports: the ones it expects from the default units are explained in one
// line, any other is shown in full (message and stack) with the step that raised it and fails the run; the
// host run over the library, the type loop over chosen factories and the component loop over chosen proxies
// of this program's own families, and the filter on hand-made units.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/common/assert.h"
#include "core/common/assert_internal.h"
#include "tests/enterprise/common/por/por_test_support.h"
#include "enterprise/common/ipc/component.h"
#include "enterprise/serialize/xml_serializer.h"
#include "examples/assertion_reports.h"
#include "examples/component_calls.h"
#include "examples/default_units.h"
#include "support/process.h"
#include "tests/core/xml/binary_xml_writer.h"
#include "xidl/type_checkin.h"

namespace {

using portest::Composite;
using portest::Str;
using Por::Construction::UnitPtr;

constexpr char kEnumerationReport[] =
    "Assertion failed: !\"Unknown value of enum!\", file ../../../enterprise/serialize/utils, line 104";
constexpr char kExplained[] = " failed checks expected, not shown: ";
constexpr char kLogon[] = "ScheduleManagement::LogonAlarm";
constexpr char kLogoff[] = "ScheduleManagement::LogoffAlarm";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The one explanation line of the output (empty when there is none; a failure when there are more).
std::string ExplanationLine(const std::string& output) {
  std::string found;
  for (const std::string& line : Lines(output)) {
    if (line.find(kExplained) == std::string::npos) continue;
    EXPECT_TRUE(found.empty()) << "a second explanation line: " << line;
    found = line;
  }
  return found;
}

// What a failure shows of a host's output: the lines that are neither a request packet nor a stack frame.
std::string Summary(const std::string& output) {
  std::string summary = "\n";
  for (const std::string& line : Lines(output))
    if (line.rfind("  request packet: ", 0) != 0 && line.find(" ( ") == std::string::npos) summary += line + "\n";
  return summary;
}

// The reports shown in full, in order: the line each is shown after ("unexpected report while ...:") and its
// message. A few stack lines must follow each message.
std::vector<std::pair<std::string, std::string>> ShownInFull(const std::string& output) {
  const std::vector<std::string> lines = Lines(output);
  std::vector<std::pair<std::string, std::string>> shown;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind("unexpected report while ", 0) != 0) continue;
    size_t frames = 0;
    for (size_t j = i + 2; j < lines.size() && lines[j].find(" ( ") != std::string::npos; ++j) ++frames;
    EXPECT_GE(frames, 3u) << "the stack of the report after " << lines[i] << ": " << Summary(output);
    shown.emplace_back(lines[i], i + 1 < lines.size() ? lines[i + 1] : "");
  }
  return shown;
}

// The first report shown after `header`: its message is `message`, a stack follows it.
void ExpectShownInFull(const std::string& output, const std::string& header, const std::string& message) {
  for (const auto& [after, shown] : ShownInFull(output)) {
    if (after != header) continue;
    EXPECT_EQ(shown, message) << output;
    return;
  }
  ADD_FAILURE() << "no line " << header << " in:\n" << output;
}

// The host over the library, as the README runs it, with `environment` ("NAME=value ..." quoted for the
// shell) added; the user's own assertion settings left out. Standard error joins the output.
test::CommandResult RunHost(const std::string& environment = "") {
  return test::RunCommand("env -u TARVESK_SAFE_ASSERT -u TARVESK_SAFE_ASSERT_LOGFILE " + environment + " " +
                          test::ShellQuote(VANTREL_EXAMPLE_HOST) + " " + test::ShellQuote(VANTREL_LIBRARY_PATH) +
                          " 2>&1");
}

TEST(ExampleHost, ExplainsTheDefaultUnitsReportsInOneLineAndShowsNoFailedCheck) {
  const test::CommandResult run = RunHost();
  EXPECT_EQ(run.status, 0) << run.output.substr(0, 4000);
  EXPECT_EQ(Count(run.output, "Assertion failed"), 0u) << run.output.substr(0, 4000);
  EXPECT_EQ(Count(run.output, "unexpected report while"), 0u);
  EXPECT_EQ(ExplanationLine(run.output),
            "2 failed checks expected, not shown: \"Unknown value of enum\" for a default value that names no constant "
            "of its enumeration (written as its number): ScheduleManagement::LogonAlarm.SessType = 0 (SessionType), "
            "ScheduleManagement::LogoffAlarm.SessType = 0 (SessionType)");
  EXPECT_NE(run.output.find("635 of 635 types checked in, 635 default units built, 0 factories failed, 0 unexpected "
                            "reports\n"),
            std::string::npos);
  const std::vector<std::string> lines = Lines(run.output);
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(", 0 unexpected reports"), std::string::npos) << lines.back();
}

// The first line of each report that reading `packet` raises, got here through the assertion hook.
std::vector<std::string> ReportsReading(const std::string& packet) {
  static std::vector<std::string>* seen = nullptr;
  std::vector<std::string> reports;
  seen = &reports;
  SetAssertHook([](const char* expression, const char* file, int32_t line) {
    seen->push_back("Assertion failed: " + std::string(expression) + ", file " + file + ", line " +
                    std::to_string(line));
  });
  Serialization::CreateXMLPacketDeserializer(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  SetAssertHook(nullptr);
  seen = nullptr;
  return reports;
}

// The loopback channel's successful reply to the call whose reply element is `element`, in binary XML and
// with an attribute whose length is marked odd: the reader reports that and goes on, and the reply reads
// as the successful one.
std::string OddLengthReply(const std::string& element) {
  const xmltest::Node reply{element, {{"note", "odd"}}, {{"result", {}, {}, {"AQ=="}}}};
  std::string packet = xmltest::BinaryXmlWriter(2).Write({"XML_SERIALIZER", {}, {reply}});
  const size_t note = packet.find(std::string("note") + '\x06' + "odd");  // the length is written doubled
  EXPECT_NE(note, std::string::npos);
  if (note != std::string::npos) packet[note + 4] = '\x07';
  return packet;
}

// A reply packet the host's channel gives each call of one method (named by its reply element).
struct ChosenReply {
  std::string element;
  std::string packet;
};

struct ReplyCase {
  const char* what;
  std::vector<ChosenReply> replies;
  std::vector<std::pair<std::string, std::string>> shown;  // header and message of each report shown, in order
  size_t failed;  // the calls that fail, each with the reader's error
};

// A report raised during a method call, by the reply's reader or by the library reading an out-argument, is
// shown under that very call, counted in the summary, and fails the run; the call itself succeeds. A reply
// that cannot be read fails its call with the reader's error, its reports shown under it.
TEST(ExampleHost, AReportRaisedDuringACallIsShownUnderThatCallAndFailsTheRun) {
  constexpr char kCompatibility[] = "CompatibilityManagement::CompatibilityManager";
  constexpr char kInstances[] = "InstanceManagement::InstanceManager";
  constexpr char kSysinfo[] = "SysinfoManagement::SysinfoManager";
  const std::string external = "reply_CompatibilityManager_ProcessExternalAction";
  const std::string ofType = "reply_InstanceManager_GetInstancesOfType";
  const std::string sysinfo = "reply_SysinfoManager_CollectSysinfo";
  // The file type the service answers names no constant of its enumeration.
  const std::string unknownFileType = "\xEF\xBB\xBF<XML_SERIALIZER><" + sysinfo +
                                      "><result>AQ==</result><fileType><SysinfoFileType>99</SysinfoFileType>"
                                      "</fileType><blob></blob></" + sysinfo + "></XML_SERIALIZER>";
  constexpr char kUnknownValueRead[] =
      "Assertion failed: !\"Unknown value of enum!\", file ../../../enterprise/serialize/utils, line 115";
  const std::string cutShort = "\xEF\xBB\xBF<XML_SERIALIZER><" + external + "><result>AQ==</result>";
  constexpr char kNotADocument[] =
      "Assertion failed: result && \"Cannot read xml document from string.\", file "
      "enterprise/serialize/xml_serializer, line 826";
  constexpr char kNoElement[] =
      "Assertion failed: !\"XMLPacketDeserializer: No meta.\", file enterprise/serialize/xml_serializer, line 716";

  // What the odd length raises, read here: one report, whose line the host must show.
  const std::vector<std::string> oddLength = ReportsReading(OddLengthReply(external));
  ASSERT_EQ(oddLength.size(), 1u);
  ASSERT_EQ(oddLength[0].rfind("Assertion failed: (textLength & 1) == 0, file core/xml/binary, line ", 0), 0u)
      << oddLength[0];

  auto during = [](const std::string& call, const char* interface) {
    return "unexpected report while calling " + call + " of " + interface + ":";
  };
  const std::string externalExample = during("the example call", kCompatibility);
  const std::string externalSample = during("ProcessExternalAction", kCompatibility);
  const std::vector<ReplyCase> cases = {
      {"reports that let the calls go on",
       {{external, OddLengthReply(external)}, {ofType, OddLengthReply(ofType)}, {sysinfo, unknownFileType}},
       {{externalExample, oddLength[0]},
        {externalSample, oddLength[0]},
        {during("the example call", kInstances), oddLength[0]},
        {during("GetInstancesOfType", kInstances), oddLength[0]},
        {during("the example call", kSysinfo), kUnknownValueRead},
        {during("CollectSysinfo", kSysinfo), kUnknownValueRead}},
       0},
      {"a reply that cannot be read",
       {{external, cutShort}},
       {{externalExample, kNotADocument},
        {externalExample, kNoElement},
        {externalSample, kNotADocument},
        {externalSample, kNoElement}},
       2},
  };
  for (const ReplyCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir replies;
    for (const ChosenReply& reply : c.replies)
      std::ofstream(replies.file(reply.element), std::ios::binary) << reply.packet;
    const test::CommandResult run = RunHost("VANTREL_EXAMPLE_REPLIES=" + test::ShellQuote(replies.path()));
    EXPECT_EQ(run.status, 1) << Summary(run.output);
    EXPECT_EQ(ShownInFull(run.output), c.shown);
    EXPECT_EQ(Count(run.output, "Assertion failed"), c.shown.size()) << Summary(run.output);
    EXPECT_EQ(Count(run.output, "  result: error 0x9C0003\n"), c.failed) << Summary(run.output);
    // The default units' reports are still the expected ones, and none is charged to them.
    EXPECT_NE(ExplanationLine(run.output), "");
    EXPECT_NE(run.output.find(" default units built, 0 factories failed, 0 unexpected reports\n"), std::string::npos);
    const std::vector<std::string> lines = Lines(run.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(", " + std::to_string(c.failed) + " failed, "), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find(", " + std::to_string(c.shown.size()) + " unexpected reports"), std::string::npos)
        << lines.back();
  }
}

// What the fake check-in offers: factories of this program's own families, under names the case chooses.
struct Offer {
  std::string name;
  XidlTypeFactory factory;
};
std::vector<Offer> offers;

void OfferChosen(XidlTypeRegistry* registry) {
  for (const Offer& offer : offers) registry->CheckInType(offer.name, offer.factory);
}

XidlTypeFactory FactoryOf(const std::string& name) {
  for (size_t i = 0; i < Xidl::kCheckInCount; ++i)
    if (name == Xidl::kCheckInTable[i].name) return Xidl::kCheckInTable[i].factory;
  ADD_FAILURE() << "no type " << name;
  return nullptr;
}

// The log-on alarm's default unit, and a check of another kind failed while it is built.
UnitPtr LogonAlarmAndAnotherCheck() {
  UnitPtr unit = FactoryOf(kLogon)();
  Common::SafeAssert("other == check", "examples/sample", 7);
  return unit;
}

// A trait whose destruction fails a check, so that the unit carrying it raises a report when destroyed.
class ReportingTrait : public Por::View::Trait {
 public:
  ~ReportingTrait() override { Common::SafeAssert("destroyed == check", "examples/sample", 8); }
  const Por::Name& GetName() const override { return name_; }
  const Por::View::Unit& GetValue() const override { return *value_; }

 private:
  Por::Name name_{"Reporting"};
  UnitPtr value_ = Str(u"");
};

// The time alarm's default unit, which fails a check when it is destroyed.
UnitPtr TimeAlarmReportingWhenDestroyed() {
  UnitPtr unit = FactoryOf("ScheduleManagement::TimeAlarm")();
  unit->GetTraits().Add(std::make_unique<ReportingTrait>());
  return unit;
}

constexpr char kOtherCheck[] = "Assertion failed: other == check, file examples/sample, line 7";
constexpr char kDestroyedCheck[] = "Assertion failed: destroyed == check, file examples/sample, line 8";

// Runs `loop` in a child process whose failed-check reports go to a capture, as the host's do; it prints
// "<name> passed" or "<name> failed" after the loop's own output.
std::string RunLoopInChild(const std::string& name,
                           const std::function<bool(AssertionCapture&, ReportFilter&)>& loop) {
  const test::ChildOutcome outcome = test::RunInChild(
      [&] {
        unsetenv("TARVESK_SAFE_ASSERT");
        unsetenv("TARVESK_SAFE_ASSERT_LOGFILE");
        AssertionCapture capture;
        EXPECT_TRUE(capture.Active());
        Common::Detail::ResetAssertSettingsForTest();  // read again, into the capture
        ReportFilter filter(DefaultUnitReports(), stdout, stderr);
        const bool passed = loop(capture, filter);
        std::printf("%s %s\n", name.c_str(), passed ? "passed" : "failed");
      },
      std::chrono::seconds(60));
  EXPECT_TRUE(outcome.Clean()) << outcome.Describe();
  return outcome.output;
}

struct TypeLoopCase {
  const char* what;
  std::vector<Offer> offered;
  std::vector<std::string> explained;  // the items of the explanation line, in order
  std::vector<std::pair<std::string, std::string>> shown;  // header and message of each report shown in full
  std::vector<std::string> missing;  // the expected reports that did not come
  bool passes;
};

TEST(ExampleHostReports, TheTypeLoopExplainsExpectedReportsAndShowsAnyOtherInFull) {
  const std::string logonItem = std::string(kLogon) + ".SessType = 0 (SessionType)";
  const std::string logoffItem = std::string(kLogoff) + ".SessType = 0 (SessionType)";
  const std::vector<TypeLoopCase> cases = {
      {"the expected reports only",
       {{kLogon, FactoryOf(kLogon)}, {kLogoff, FactoryOf(kLogoff)}, {"ScheduleManagement::TimeAlarm",
                                                                      FactoryOf("ScheduleManagement::TimeAlarm")}},
       {logonItem, logoffItem},
       {},
       {},
       true},
      {"a new type whose default names no constant",
       {{"Example::NewAlarm", FactoryOf(kLogon)}, {kLogon, FactoryOf(kLogon)}, {kLogoff, FactoryOf(kLogoff)}},
       {logonItem, logoffItem},
       {{"unexpected report while building the default unit of Example::NewAlarm:", kEnumerationReport}},
       {},
       false},
      {"another check failed in an expected type",
       {{kLogon, &LogonAlarmAndAnotherCheck}, {kLogoff, FactoryOf(kLogoff)}},
       {logonItem, logoffItem},
       {{"unexpected report while building the default unit of ScheduleManagement::LogonAlarm:", kOtherCheck}},
       {},
       false},
      {"a report while a default unit is destroyed",
       {{"ScheduleManagement::TimeAlarm", &TimeAlarmReportingWhenDestroyed}, {kLogon, FactoryOf(kLogon)},
        {kLogoff, FactoryOf(kLogoff)}},
       {logonItem, logoffItem},
       {{"unexpected report while destroying the default unit of ScheduleManagement::TimeAlarm:", kDestroyedCheck}},
       {},
       false},
      {"a report while the last default unit is destroyed",
       {{kLogon, FactoryOf(kLogon)}, {kLogoff, FactoryOf(kLogoff)},
        {"ScheduleManagement::TimeAlarm", &TimeAlarmReportingWhenDestroyed}},
       {logonItem, logoffItem},
       {{"unexpected report while destroying the default unit of ScheduleManagement::TimeAlarm:", kDestroyedCheck}},
       {},
       false},
      {"an expected report that does not come",
       {{kLogon, FactoryOf(kLogon)}},
       {logonItem},
       {},
       {kLogoff},
       false},
  };
  for (const TypeLoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string output = RunLoopInChild("type loop", [&](AssertionCapture& capture, ReportFilter& filter) {
      offers = c.offered;
      return CheckInAndBuild(&OfferChosen, capture, filter);
    });

    std::string line = std::to_string(c.explained.size()) + kExplained;
    std::string items;
    for (const std::string& item : c.explained) items += (items.empty() ? "" : ", ") + item;
    const std::string explanation = ExplanationLine(output);
    EXPECT_EQ(explanation.rfind(line, 0), 0u) << explanation;
    EXPECT_EQ(explanation.substr(explanation.find("): ") + 3), items);

    for (const auto& [header, message] : c.shown) ExpectShownInFull(output, header, message);
    EXPECT_EQ(Count(output, "Assertion failed"), c.shown.size()) << output;
    for (const std::string& type : c.missing)
      EXPECT_EQ(Count(output, "expected report not seen: the default unit of " + type + " "), 1u) << output;
    const size_t unexpected = c.shown.size() + c.missing.size();
    EXPECT_EQ(Count(output, ", " + std::to_string(unexpected) + " unexpected reports\n"), 1u) << output;
    EXPECT_EQ(Count(output, c.passes ? "type loop passed\n" : "type loop failed\n"), 1u) << output;
  }
}

// The step of the component loop at which a proxy of the running case fails a check.
enum class Step { kNone, kCreate, kFailedCreate, kName, kDestroy };

struct ComponentLoopCase {
  const char* what;
  uint32_t component;  // the component whose step fails its check
  Step step;
  const char* header;   // the line the report is shown after; null: no report
  const char* message;  // the report's first line
};
const ComponentLoopCase* loopCase = nullptr;

constexpr char kCreatedCheck[] = "Assertion failed: created == check, file examples/sample, line 9";
constexpr char kNamedCheck[] = "Assertion failed: named == check, file examples/sample, line 10";

// A proxy of this program's own families that fails a check while its name is read or when it is destroyed.
class CheckingComponent : public ComponentManagement::Component {
 public:
  CheckingComponent(ComponentManagement::Component* proxy, Step step) : proxy_(proxy), step_(step) {}
  ~CheckingComponent() override {
    proxy_.reset();
    if (step_ == Step::kDestroy) Common::SafeAssert("destroyed == check", "examples/sample", 8);
  }
  void* Cast(const char* name) override { return proxy_->Cast(name); }
  uint32_t GetComponentId() const override { return proxy_->GetComponentId(); }
  const std::string& GetName() const override {
    if (step_ == Step::kName) Common::SafeAssert("named == check", "examples/sample", 10);
    return proxy_->GetName();
  }
  uint32_t GetVersion() const override { return proxy_->GetVersion(); }

 private:
  std::unique_ptr<ComponentManagement::Component> proxy_;
  Step step_;
};

// The host's CreateProxy over this program's proxies: the running case's component fails its check at its
// step (a failed create after the check).
int32_t CreateChecking(uint32_t id, const std::shared_ptr<Channel>& channel, ComponentManagement::Component** out) {
  const Step step = id == loopCase->component ? loopCase->step : Step::kNone;
  ComponentManagement::Component* proxy = nullptr;
  const int32_t status = Core::ComponentProxyFactory::Instance().Create(id, channel, &proxy);
  if (step == Step::kCreate || step == Step::kFailedCreate)
    Common::SafeAssert("created == check", "examples/sample", 9);
  if (status != 0) return status;
  if (step == Step::kFailedCreate) {
    delete proxy;
    return 1;
  }
  *out = new CheckingComponent(proxy, step);
  return 0;
}

// Each report is shown with the step that raised it, never with a call made before or after it, and one
// raised after the last call of the last component fails the run as well.
TEST(ExampleHostReports, TheComponentLoopShowsEachReportWithTheStepThatRaisedIt) {
  const std::map<uint32_t, ComponentRow> table = {{17, {"CompatibilityManagement::CompatibilityManager", 1}},
                                                  {129, {"InstanceManagement::InstanceManager", 7}}};
  constexpr char creating[] =
      "unexpected report while creating the proxy of component 129 (InstanceManagement::InstanceManager):";
  const ComponentLoopCase cases[] = {
      {"no report", 0, Step::kNone, nullptr, nullptr},
      {"a report while creating", 129, Step::kCreate, creating, kCreatedCheck},
      {"a report while creating, by the last create, which fails", 129, Step::kFailedCreate, creating,
       kCreatedCheck},
      {"a report while the name is read", 17, Step::kName,
       "unexpected report while reading the name and version of CompatibilityManagement::CompatibilityManager:",
       kNamedCheck},
      {"a report while destroying a component", 17, Step::kDestroy,
       "unexpected report while destroying the proxy of CompatibilityManagement::CompatibilityManager:",
       kDestroyedCheck},
      {"a report while destroying the last component", 129, Step::kDestroy,
       "unexpected report while destroying the proxy of InstanceManagement::InstanceManager:", kDestroyedCheck},
  };
  for (const ComponentLoopCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string output =
        RunLoopInChild("component loop", [&](AssertionCapture& capture, ReportFilter& filter) {
          loopCase = &c;
          return CreateAndCall(&CreateChecking, table, capture, filter);
        });
    const size_t shown = c.header ? 1 : 0;
    if (c.header) ExpectShownInFull(output, c.header, c.message);
    EXPECT_EQ(Count(output, "Assertion failed"), shown) << output;
    EXPECT_EQ(Count(output, "unexpected report while"), shown) << output;
    const std::string created = c.step == Step::kFailedCreate ? "1 of 2" : "2 of 2";
    EXPECT_EQ(Count(output, "\n" + created + " components created, "), 1u) << output;
    EXPECT_EQ(Count(output, " methods called, 0 failed, "), 1u) << output;
    EXPECT_EQ(Count(output, ", " + std::to_string(shown) + " unexpected reports\n"), 1u) << output;
    EXPECT_EQ(Count(output, shown ? "component loop failed\n" : "component loop passed\n"), 1u) << output;
  }
}

// Reads what a filter wrote to its two streams.
class Streams {
 public:
  Streams()
      : explained_(open_memstream(&explainedText_, &explainedSize_)),
        shown_(open_memstream(&shownText_, &shownSize_)) {}
  ~Streams() {
    std::fclose(explained_);
    std::fclose(shown_);
    std::free(explainedText_);
    std::free(shownText_);
  }
  Streams(const Streams&) = delete;
  Streams& operator=(const Streams&) = delete;
  std::FILE* explained() { return explained_; }
  std::FILE* shown() { return shown_; }
  std::string Explained() { return Text(explained_, explainedText_, explainedSize_); }
  std::string Shown() { return Text(shown_, shownText_, shownSize_); }

 private:
  static std::string Text(std::FILE* stream, char*& text, size_t& size) {
    std::fflush(stream);
    return std::string(text, size);
  }
  // Before the streams: open_memstream sets them.
  char* explainedText_ = nullptr;
  char* shownText_ = nullptr;
  size_t explainedSize_ = 0;
  size_t shownSize_ = 0;
  std::FILE* explained_;
  std::FILE* shown_;
};

// An expected report is explained only when the unit's field still holds a number and the report is the
// one an enumeration value without a constant raises.
TEST(ExampleHostReports, AnExpectedReportIsExplainedOnlyWhileTheUnitHoldsANumberThere) {
  const std::string stack = "module.so ( Frame  + 0x1) [0x1]\n";
  const std::string enumReport = std::string(kEnumerationReport) + "\n" + stack;
  const std::string readReport =
      "Assertion failed: !\"Unknown value of enum!\", file ../../../enterprise/serialize/utils, line 115\n" + stack;
  struct Case {
    const char* what;
    std::function<UnitPtr()> unit;  // null: the factory made none
    std::string report;
    const char* number;  // what the explanation names; null: shown in full and missing
  } cases[] = {
      {"a number", [] { return Composite("SessType", Composite("SessionType", Str(u"0"))); }, enumReport, "0"},
      {"a negative number", [] { return Composite("SessType", Composite("SessionType", Str(u"-3"))); }, enumReport,
       "-3"},
      {"a constant's name", [] { return Composite("SessType", Composite("SessionType", Str(u"ST_ONE_USER"))); },
       enumReport, nullptr},
      {"an empty text", [] { return Composite("SessType", Composite("SessionType", Str(u""))); }, enumReport, nullptr},
      {"no such field", [] { return Composite("Sid", Str(u"0")); }, enumReport, nullptr},
      {"the field as a plain string", [] { return Composite("SessType", Str(u"0")); }, enumReport, nullptr},
      {"no unit", nullptr, enumReport, nullptr},
      {"the reading side's report", [] { return Composite("SessType", Composite("SessionType", Str(u"0"))); },
       readReport, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Streams streams;
    ReportFilter filter({{"Example::Alarm", "SessType", "SessionType"}}, streams.explained(), streams.shown());
    const UnitPtr unit = c.unit ? c.unit() : nullptr;
    filter.DefaultUnit("Example::Alarm", unit.get(), SplitReports(c.report));
    filter.ExplainDefaultUnits();
    if (c.number) {
      EXPECT_EQ(filter.Unexpected(), 0u);
      EXPECT_EQ(streams.Shown(), "");
      EXPECT_NE(streams.Explained().find("): Example::Alarm.SessType = " + std::string(c.number) + " (SessionType)\n"),
                std::string::npos)
          << streams.Explained();
    } else {
      EXPECT_EQ(filter.Unexpected(), 2u);  // shown, and the expected one did not come
      EXPECT_EQ(streams.Explained(), "");
      EXPECT_EQ(streams.Shown(), "unexpected report while building the default unit of Example::Alarm:\n" + c.report +
                                     "expected report not seen: the default unit of Example::Alarm with a number in "
                                     "SessType that names no constant of SessionType\n");
    }
  }
}

}  // namespace
