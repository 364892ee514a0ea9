// The equality keys start from a value drawn once per process: the key of one value made in two fresh
// processes differs (two runs of this program, each printing it). A fixed start would pass every test that
// compares keys within one process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "enterprise/common/por/equality_key.h"
#include "por_test_support.h"
#include "tests/support/process.h"

namespace {

using namespace portest;

// Set in the runs this test starts: the run prints the key and does nothing else.
constexpr char kPrintKey[] = "VANTREL_TEST_PRINT_EQUALITY_KEY";
constexpr char kKeyLine[] = "equality key ";

// The key printed by a fresh run of this program; empty when the run printed none.
std::string KeyOfAFreshProcess(const std::string& self) {
  const test::CommandResult run =
      test::RunCommand(std::string(kPrintKey) + "=1 " + test::ShellQuote(self) +
                       " --gtest_filter=PorEqualityKeys.OfOneValueDifferBetweenProcesses");
  EXPECT_EQ(run.status, 0) << run.output;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(kKeyLine, 0) == 0) return line.substr(sizeof kKeyLine - 1);
  }
  ADD_FAILURE() << "no key printed:\n" << run.output;
  return {};
}

TEST(PorEqualityKeys, OfOneValueDifferBetweenProcesses) {
  // Bytes (a string), numbers, names and traits: every hash of the keys has a part in it.
  const UnitPtr value = With(Composite("text", Str(u"value"), "number", I32(7)), "t", U64(42));
  if (std::getenv(kPrintKey) != nullptr) {
    std::printf("%s%016llx\n", kKeyLine, static_cast<unsigned long long>(Por::Detail::UnitKey(*value).hash));
    return;
  }
  char self[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(length, 0);
  self[length] = '\0';
  const std::string first = KeyOfAFreshProcess(self);
  const std::string second = KeyOfAFreshProcess(self);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
}

}  // namespace
