#include "assertion_reports.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <utility>

#include "enterprise/common/por/item_processor.h"

namespace {

constexpr const char* kSettings = "TARVESK_SAFE_ASSERT";
constexpr const char* kOutput = "TARVESK_SAFE_ASSERT_LOGFILE";
// The library's default actions (message, stack dump and the log), spelt as words.
constexpr const char* kDefaultActions = "debug log event stack";
constexpr std::string_view kReportStart = "Assertion failed: ";
// What the library writes when a value it writes names no constant of its enumeration.
constexpr const char* kEnumerationReport =
    "Assertion failed: !\"Unknown value of enum!\", file ../../../enterprise/serialize/utils, line 104";

bool IsDecimal(const std::u16string& text) {
  size_t start = !text.empty() && text[0] == u'-' ? 1 : 0;
  if (start == text.size()) return false;
  for (size_t i = start; i < text.size(); ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

// The unit of a composite's property; null when the unit is no composite or has no property of that name.
const Por::View::Unit* PropertyUnit(const Por::View::Unit& unit, const std::string& name) {
  struct Find : Por::View::NullVisitor {
    const std::string* name = nullptr;
    const Por::View::Unit* found = nullptr;
    void Visit(const Por::View::CompositeValue& composite) override {
      auto match = Por::MakeProcessor<const Por::View::Property>([this](const Por::View::Property& property) {
        if (*name != property.GetName().GetText()) return false;
        found = &property.GetUnit();
        return true;
      });
      composite.ForEach(match);
    }
    using Por::View::NullVisitor::Visit;
  } find;
  find.name = &name;
  unit.Accept(find);
  return find.found;
}

// The text of a string unit; nothing for another kind.
std::optional<std::u16string> StringOf(const Por::View::Unit& unit) {
  struct Read : Por::View::NullVisitor {
    std::optional<std::u16string> text;
    void Visit(const Por::View::StringValue& value) override { text = value.Get(); }
    using Por::View::NullVisitor::Visit;
  } read;
  unit.Accept(read);
  return read.text;
}

std::string FirstLine(const std::string& report) { return report.substr(0, report.find('\n')); }

}  // namespace

AssertionCapture::AssertionCapture() {
  if (std::getenv(kSettings) || std::getenv(kOutput)) return;
  fd_ = memfd_create("vantrel assertion reports", MFD_CLOEXEC);
  if (fd_ < 0) return;
  // The library opens the file itself (for appending), by a path that names this descriptor.
  const std::string path = "/proc/self/fd/" + std::to_string(fd_);
  setenv(kSettings, kDefaultActions, 1);
  setenv(kOutput, path.c_str(), 1);
}

AssertionCapture::~AssertionCapture() {
  if (fd_ < 0) return;
  unsetenv(kSettings);
  unsetenv(kOutput);
  close(fd_);
}

std::string AssertionCapture::Take() {
  std::string text;
  if (fd_ < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = pread(fd_, buffer, sizeof buffer, taken_);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    taken_ += n;
  }
  return text;
}

std::vector<std::string> SplitReports(const std::string& output) {
  std::vector<std::string> reports;
  size_t start = 0;
  while (start < output.size()) {
    // The report runs on, line by line, until a line begins the next one.
    size_t end = start;
    do {
      end = output.find('\n', end);
      end = end == std::string::npos ? output.size() : end + 1;
    } while (end < output.size() && output.compare(end, kReportStart.size(), kReportStart) != 0);
    reports.push_back(output.substr(start, end - start));
    start = end;
  }
  return reports;
}

const std::vector<ExpectedReport>& DefaultUnitReports() {
  // The log-on and log-off alarms' session type defaults to 0; its constants are 1, 2 and 4.
  static const std::vector<ExpectedReport> reports = {
      {"ScheduleManagement::LogonAlarm", "SessType", "SessionType"},
      {"ScheduleManagement::LogoffAlarm", "SessType", "SessionType"},
  };
  return reports;
}

std::optional<std::string> EnumerationNumber(const Por::View::Unit& unit, const std::string& field,
                                             const std::string& enumeration) {
  const Por::View::Unit* holder = PropertyUnit(unit, field);
  const Por::View::Unit* value = holder ? PropertyUnit(*holder, enumeration) : nullptr;
  std::optional<std::u16string> text = value ? StringOf(*value) : std::nullopt;
  if (!text || !IsDecimal(*text)) return std::nullopt;
  return std::string(text->begin(), text->end());  // digits and a sign only
}

ReportFilter::ReportFilter(std::vector<ExpectedReport> expected, std::FILE* explained, std::FILE* shown)
    : expected_(std::move(expected)), numbers_(expected_.size()), explained_(explained), shown_(shown) {}

void ReportFilter::DefaultUnit(const std::string& type, const Por::View::Unit* unit,
                               const std::vector<std::string>& reports) {
  for (const std::string& report : reports) {
    bool explained = false;
    if (unit && FirstLine(report) == kEnumerationReport) {
      for (size_t i = 0; i < expected_.size() && !explained; ++i) {
        const ExpectedReport& entry = expected_[i];
        if (entry.type != type || numbers_[i]) continue;
        numbers_[i] = EnumerationNumber(*unit, entry.field, entry.enumeration);
        explained = numbers_[i].has_value();
      }
    }
    if (!explained) Show("building the default unit of " + type, report);
  }
}

void ReportFilter::Elsewhere(const std::string& where, const std::vector<std::string>& reports) {
  for (const std::string& report : reports) Show(where, report);
}

void ReportFilter::ExplainDefaultUnits() {
  std::string seen;
  unsigned count = 0;
  for (size_t i = 0; i < expected_.size(); ++i) {
    const ExpectedReport& entry = expected_[i];
    if (!numbers_[i]) {
      ++unexpected_;
      std::fprintf(shown_,
                   "expected report not seen: the default unit of %s with a number in %s that names no constant of "
                   "%s\n",
                   entry.type.c_str(), entry.field.c_str(), entry.enumeration.c_str());
      continue;
    }
    seen += (count++ ? ", " : "") + entry.type + "." + entry.field + " = " + *numbers_[i] + " (" + entry.enumeration +
            ")";
  }
  if (count == 0) return;
  std::fprintf(explained_,
               "%u failed checks expected, not shown: \"Unknown value of enum\" for a default value that names no "
               "constant of its enumeration (written as its number): %s\n",
               count, seen.c_str());
}

void ReportFilter::Show(const std::string& where, const std::string& report) {
  ++unexpected_;
  std::fflush(explained_);  // what came before it shows first
  const char* end = !report.empty() && report.back() == '\n' ? "" : "\n";
  std::fprintf(shown_, "unexpected report while %s:\n%s%s", where.c_str(), report.c_str(), end);
  std::fflush(shown_);
}
