#pragma once
// A source tree backed up entry by entry through "BKUP" and restored through "RSTR" into a fresh directory
// beside it; the round-trip tests build the tree and judge what comes back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/file/file_test_support.h"
#include "support/process.h"
#include "tests/host/backup_tree.h"

namespace roundtriptest {

class BackupRoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!scratch.refusal().empty()) GTEST_SKIP() << scratch.refusal();
    ASSERT_EQ(mkdir(source.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(restored.c_str(), 0755), 0);
  }

  // Backs up every entry of the source tree into `entries`, which must then hold `count` of them.
  void BackUpSource(size_t count) {
    const Common::Error error = test::BackupTree(source, entries);
    ASSERT_EQ(error.GetCode(), 0u) << Describe(error);
    ASSERT_EQ(entries.size(), count);
  }

  // An error and its reason, for a failure message.
  static std::string Describe(const Common::Error& error) {
    return filetest::TextOf(error) + " / " + filetest::TextOf(error.GetReason());
  }

  test::ScratchDir scratch;
  const std::string source = scratch.file("source");
  const std::string restored = scratch.file("restored");
  std::vector<test::BackedUpEntry> entries;
};

}  // namespace roundtriptest
