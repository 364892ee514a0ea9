#pragma once
// The library's failed-check reports as this host sees them. A failed check writes its "Assertion failed:"
// line and a stack dump, and the library goes on. The host sends that output to a memory file of its own
// through the library's TARVESK_SAFE_ASSERT settings, reads it after every step and sorts it: the reports it
// expects are explained in one line, any other is shown in full (message and stack) on standard error.
#include <sys/types.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "enterprise/common/por/unit.h"

// Chooses the library's assertion output; made before the library is loaded, since the library reads its
// settings once, at the first failed check. The default actions stay, the output goes to a memory file that
// Take reads. When the user set TARVESK_SAFE_ASSERT or TARVESK_SAFE_ASSERT_LOGFILE, nothing is changed: the
// reports go where the user chose and Active answers false.
class AssertionCapture {
 public:
  AssertionCapture();
  ~AssertionCapture();
  AssertionCapture(const AssertionCapture&) = delete;
  AssertionCapture& operator=(const AssertionCapture&) = delete;

  bool Active() const { return fd_ >= 0; }
  // What the library wrote since the last Take; empty when not active.
  std::string Take();

 private:
  int fd_ = -1;
  off_t taken_ = 0;
};

// The reports in a piece of assertion output, each from its "Assertion failed: " line up to the next one.
// Text before the first such line is a report of its own, so that nothing written is lost.
std::vector<std::string> SplitReports(const std::string& output);

// A report the host expects while building one default unit: a field of an enumeration type whose default
// value names no constant of it. The library reports such a value and writes it as its number.
struct ExpectedReport {
  std::string type;         // the qualified type name it is checked in under
  std::string field;        // the field of the default unit
  std::string enumeration;  // the enumeration type of the field (the element that holds the number)
};

// The reports the default units of this library are known to raise.
const std::vector<ExpectedReport>& DefaultUnitReports();

// The number an enumeration field of `unit` holds when its value names no constant: the text under
// field/enumeration when it is a decimal number; nothing when the unit has no such field or holds a name.
std::optional<std::string> EnumerationNumber(const Por::View::Unit& unit, const std::string& field,
                                             const std::string& enumeration);

// Sorts reports: explained ones are gathered for one line; every other one is shown in full on `shown`.
class ReportFilter {
 public:
  ReportFilter(std::vector<ExpectedReport> expected, std::FILE* explained, std::FILE* shown);

  // The reports raised while the default unit of `type` was built; unit is null when none was. A report is
  // explained when it is the enumeration report, an expected entry of the type is still open and the unit's
  // field holds a number.
  void DefaultUnit(const std::string& type, const Por::View::Unit* unit, const std::vector<std::string>& reports);
  // Reports raised anywhere else: none is expected. `where` says during what ("calling X of Y").
  void Elsewhere(const std::string& where, const std::vector<std::string>& reports);
  // After the default units: one line on the expected reports that came, and one on `shown` for each
  // expected report that did not come (the expectation no longer holds).
  void ExplainDefaultUnits();

  // Reports shown in full and expected reports that did not come, so far.
  unsigned Unexpected() const { return unexpected_; }

 private:
  void Show(const std::string& where, const std::string& report);

  std::vector<ExpectedReport> expected_;
  std::vector<std::optional<std::string>> numbers_;  // per expected entry: the number seen, once it came
  std::FILE* explained_;
  std::FILE* shown_;
  unsigned unexpected_ = 0;
};
