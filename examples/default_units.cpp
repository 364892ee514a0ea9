#include "default_units.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "enterprise/common/por/unit.h"

namespace {

// The host's own registry: keeps a copy of every name (the library's string dies with the call), in the
// order the library offers them.
class ExampleRegistry : public XidlTypeRegistry {
 public:
  ~ExampleRegistry() override = default;
  XidlTypeFactory FindType(const std::string& name) const override {
    for (const auto& [known, factory] : types_) {
      if (known == name) return factory;
    }
    return nullptr;
  }
  bool CheckInType(const std::string& name, XidlTypeFactory factory) override {
    types_.emplace_back(name, factory);
    return true;
  }
  const std::vector<std::pair<std::string, XidlTypeFactory>>& Types() const { return types_; }

 private:
  std::vector<std::pair<std::string, XidlTypeFactory>> types_;
};

}  // namespace

bool CheckInAndBuild(CheckInFn checkIn, AssertionCapture& capture, ReportFilter& filter) {
  const unsigned unexpectedBefore = filter.Unexpected();
  ExampleRegistry registry;
  checkIn(&registry);
  filter.Elsewhere("checking the types in", SplitReports(capture.Take()));
  unsigned built = 0, failed = 0;
  for (const auto& [name, factory] : registry.Types()) {
    std::unique_ptr<Por::Construction::Unit> unit;
    try {
      unit = factory();
      if (unit) {
        ++built;
      } else {
        ++failed;
        std::printf("  factory of %s returned no unit\n", name.c_str());
      }
    } catch (const Common::Error& error) {
      ++failed;
      std::printf("  factory of %s failed: error 0x%X\n", name.c_str(), error.GetCode());
    } catch (const std::exception& error) {
      ++failed;
      std::printf("  factory of %s failed: %s\n", name.c_str(), error.what());
    }
    filter.DefaultUnit(name, unit.get(), SplitReports(capture.Take()));
    // A report raised by destroying the unit is its own, not the next type's (nor lost after the last).
    unit.reset();
    filter.Elsewhere("destroying the default unit of " + name, SplitReports(capture.Take()));
  }
  if (capture.Active()) {
    filter.ExplainDefaultUnits();
  } else {
    std::printf("failed checks are reported where TARVESK_SAFE_ASSERT and TARVESK_SAFE_ASSERT_LOGFILE choose\n");
  }
  const unsigned unexpected = filter.Unexpected() - unexpectedBefore;
  std::printf("%zu of 635 types checked in, %u default units built, %u factories failed, %u unexpected reports\n",
              registry.Types().size(), built, failed, unexpected);
  return failed == 0 && unexpected == 0;
}
