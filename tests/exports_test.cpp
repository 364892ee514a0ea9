// The host sees only the two entry points; anything else in the dynamic symbol table is a leak of internals
// that a host could bind to by accident.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/process.h"

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& library) {
  auto result = test::RunCommand("nm -D --defined-only " + test::ShellQuote(library));
  EXPECT_EQ(result.status, 0) << "nm failed on " << library;
  std::set<std::string> names;
  std::istringstream lines(result.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string address, type, name;
    if (words >> address >> type >> name) names.insert(name);
  }
  return names;
}

TEST(Exports, OnlyTheEntryPointsAreExported) {
  const std::set<std::string> allowed = {"CreateProxy", "CheckInXIDLTypes"};
  const auto exported = DefinedDynamicSymbols(VANTREL_LIBRARY_PATH);
  for (const auto& name : exported) {
    EXPECT_TRUE(allowed.count(name)) << "unexpected export: " << name;
  }
  // Both under their plain names: a host finds them with dlsym, unmangled.
  for (const auto& name : allowed) EXPECT_TRUE(exported.count(name)) << "missing export: " << name;
}

}  // namespace
