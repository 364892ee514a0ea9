// The test manager (component 188) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/test_manager_common.h"

namespace {

using namespace TestManagement;

using Manager = xidltest::HostProxy<TestManager>;
using Map = std::map<std::string, std::u16string>;

TEST(TestManager, Slots) {
  // The four operations come before the destructor pair.
  EXPECT_EQ(xidltest::SlotOf(&TestManager::Test), 0u);
  // With Test at 0 and ResumeCancel at 3, exactly two entries lie between them. A virtual method
  // added before or among the four would shift one of these numbers.
  EXPECT_EQ(xidltest::SlotOf(&TestManager::ResumeCancel), 3u);
}

TEST(TestManager, RequestOfEveryMethod) {
  xidltest::ExpectRequests<TestManager>({
      {1, "Test", 1, [](TestManager& m) { return m.Test(); }, ""},
      {2, "TestCancel", 1, [](TestManager& m) { return m.TestCancel(); }, ""},
      // "result" only comes back, whatever the caller holds.
      {3, "GetData", 1,
       [](TestManager& m) {
         std::string result = "kept";
         return m.GetData("", 0, result);
       },
       "<hostname></hostname><size>0</size>"},
      {3, "GetData", 1,
       [](TestManager& m) {
         std::string result;
         // The largest 32-bit unsigned value, 4294967295, has to appear as it is; a writer that
         // went through a signed number would put -1.
         return m.GetData("host-1.example", 4294967295u, result);
       },
       "<hostname>host-1.example</hostname><size>4294967295</size>"},
      {4, "ResumeCancel", 1,
       [](TestManager& m) {
         Map resume;
         return m.ResumeCancel(resume);
       },
       "<resume><map></map></resume>"},
      // Entries go in byte-wise key order.
      {4, "ResumeCancel", 1,
       [](TestManager& m) {
         // The keys sort as B (0x42), a (0x61), b (0x62), so the capital comes first. The value
         // U+00E9 leaves as the two UTF-8 bytes C3 A9, and the empty value still gets its "second"
         // element.
         Map resume = {{"b", u"2"}, {"B", u"\u00e9"}, {"a", u""}};
         return m.ResumeCancel(resume);
       },
       "<resume><map><item><first>B</first><second>\xC3\xA9</second></item>"
       "<item><first>a</first><second></second></item>"
       "<item><first>b</first><second>2</second></item></map></resume>"},
  });
}

TEST(TestManager, GetDataResultFromTheReply) {
  xidltest::ExpectOutArgumentFromReplyBodies<TestManager, std::string>(
      "GetData", "before",
      {
          {"result in the reply", "<result>data</result>", "data"},
          {"no result: the caller's string stays", "", "before"},
      },
      [](TestManager& m, std::string& result) { return m.GetData("h", 1, result); });
}

TEST(TestManager, ResumeCancelMapFromTheReply) {
  // The key "old" occurs in none of the replies. Where a reply holds a map, the expected result
  // lacks "old", which shows that the map is replaced as a whole and not merged into; without a
  // map element the caller's entry stays.
  const Map before = {{"old", u"x"}};
  xidltest::ExpectOutArgumentFromReplyBodies<TestManager, Map>(
      "ResumeCancel", before,
      {
          {"empty map empties it", "<resume><map></map></resume>", {}},
          {"no resume: untouched", "", before},
          {"no map: untouched", "<resume></resume>", before},
          {"two items", "<resume><map><item><first>k</first><second>v</second></item>"
                        "<item><first>j</first><second>w</second></item></map></resume>",
           {{"k", u"v"}, {"j", u"w"}}},
          {"a repeated key keeps the first value",
           "<resume><map><item><first>k</first><second>1</second></item>"
           "<item><first>k</first><second>2</second></item></map></resume>",
           {{"k", u"1"}}},
          {"reading stops at the first child that is no item",
           "<resume><map><item><first>a</first><second>1</second></item><other/>"
           "<item><first>b</first><second>2</second></item></map></resume>",
           {{"a", u"1"}}},
      },
      [](TestManager& m, Map& resume) { return m.ResumeCancel(resume); });
}

// Two kinds of failure are covered: a reply that carries an error result, and a channel that
// answers with an error instead of a reply. In both cases the method returns the error's code.
TEST(TestManager, FailuresAreTheResult) {
  Manager m;
  Map resume = {{"k", u"v"}};
  xidltest::ExpectCallFailsWithTheReplyResult<TestManager>(
      m, "TestManager", "ResumeCancel", "<resume><map></map></resume>",
      [&](TestManager& api) { return api.ResumeCancel(resume); });
  // The failed reply contained an empty map, which would have cleared the caller's entries on
  // success. That they are still here shows that out arguments are not read after an error.
  EXPECT_EQ(resume, (Map{{"k", u"v"}}));
  m.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(m.api->Test().GetCode(), 0x4000Fu);
}

}  // namespace
