// The command-line manager (component 167) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/cmdline_common.h"

namespace {

using namespace CommandLineManagement;

using Manager = xidltest::HostProxy<CommandLineManager>;

TEST(CommandLineManager, Slots) {
  // This interface's methods come before its destructor pair.
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&CommandLineManager::PrepareCommand), 0u);
  EXPECT_EQ(SlotOf(&CommandLineManager::CancelCommand), 2u);
}

TEST(CommandLineManager, RequestOfEveryMethod) {
  xidltest::ExpectRequests<CommandLineManager>(
      {
          {1, "PrepareCommand", 1,
           [](CommandLineManager& m) {
             uint32_t id = 0;
             return m.PrepareCommand(u"", u"", u"", id);
           },
           "<command></command><arguments></arguments><directory></directory><commandID>0</commandID>"},
          {1, "PrepareCommand", 1,
           [](CommandLineManager& m) {
             uint32_t id = 31;
             return m.PrepareCommand(u"/bin/ls", u"-l \"a b\"", u"/tmp/\u00e9", id);
           },
           "<command>/bin/ls</command><arguments>-l \"a b\"</arguments><directory>/tmp/\xC3\xA9</directory>"
           "<commandID>31</commandID>"},
          {2, "ExecuteCommand", 1, [](CommandLineManager& m) { return m.ExecuteCommand(7); },
           "<commandID>7</commandID>"},
          {3, "CancelCommand", 1, [](CommandLineManager& m) { return m.CancelCommand(4294967295u); },
           "<commandID>4294967295</commandID>"},
      });
}

TEST(CommandLineManager, CommandIdFromTheReply) {
  xidltest::ExpectOutArgumentFromReplyBodies<CommandLineManager, uint32_t>(
      "PrepareCommand", 5,
      {
          {"id in the reply", "<commandID>912</commandID>", 912},
          {"no id: the value sent stays", "", 5},
      },
      [](CommandLineManager& m, uint32_t& id) { return m.PrepareCommand(u"run", u"", u"/", id); });
}

TEST(CommandLineManager, FailedReplyLeavesTheIdAndIsTheResult) {
  Manager m;
  uint32_t id = 3;
  xidltest::ExpectCallFailsWithTheReplyResult<CommandLineManager>(
      m, "CommandLineManager", "PrepareCommand", "<commandID>44</commandID>",
      [&id](CommandLineManager& api) { return api.PrepareCommand(u"c", u"a", u"d", id); });
  EXPECT_EQ(id, 3u);
}

TEST(CommandLineManager, ChannelErrorIsTheResult) {
  Manager m;
  ASSERT_NE(m.api, nullptr);
  m.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(m.api->ExecuteCommand(1).GetCode(), 0x4000Fu);
}

}  // namespace
