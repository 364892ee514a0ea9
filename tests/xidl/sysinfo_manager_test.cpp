// The system information manager (component 225) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/sysinfo_common.h"

namespace {

using namespace SysinfoManagement;

using Manager = xidltest::HostProxy<SysinfoManager>;

std::string Reply(const std::string& body) { return test::ReplyPacket("SysinfoManager", "CollectSysinfo", body); }

TEST(SysinfoManager, Slots) {
  EXPECT_EQ(xidltest::SlotOf(&SysinfoManager::CollectSysinfo), 2u);
}

TEST(SysinfoManager, RequestSendsTypeByNameAndTheCallersBytes) {
  xidltest::ExpectRequests<SysinfoManager>({
      {1, "CollectSysinfo", 1,
       [](SysinfoManager& m) {
         SysinfoFileType type = TYPE_TEXT;
         std::vector<uint8_t> blob;
         return m.CollectSysinfo(type, blob);
       },
       "<fileType><SysinfoFileType>TYPE_TEXT</SysinfoFileType></fileType><blob></blob>"},
      {1, "CollectSysinfo", 1,
       [](SysinfoManager& m) {
         SysinfoFileType type = TYPE_TAR_BZ;
         std::vector<uint8_t> blob = {'a', 'b', 'c'};
         return m.CollectSysinfo(type, blob);
       },
       "<fileType><SysinfoFileType>TYPE_TAR_BZ</SysinfoFileType></fileType><blob>YWJj</blob>"},
      // A value outside the constants travels as its signed decimal text.
      {1, "CollectSysinfo", 1,
       [](SysinfoManager& m) {
         SysinfoFileType type = static_cast<SysinfoFileType>(4294967295u);
         std::vector<uint8_t> blob;
         return m.CollectSysinfo(type, blob);
       },
       "<fileType><SysinfoFileType>-1</SysinfoFileType></fileType><blob></blob>"},
  });
}

TEST(SysinfoManager, ReplyTypeAndBytes) {
  struct Case {
    const char* label;
    std::string body;
    uint32_t type;
    std::vector<uint8_t> blob;
  };
  const Case cases[] = {
      {"both", "<fileType><SysinfoFileType>TYPE_ZIP</SysinfoFileType></fileType><blob>UEsDBA==</blob>", 2,
       {'P', 'K', 3, 4}},
      {"no blob: the caller's bytes stay", "<fileType><SysinfoFileType>TYPE_TAR_BZ</SysinfoFileType></fileType>", 1,
       {9}},
      {"no type: the caller's type stays", "<blob>AQ==</blob>", 0, {1}},
      {"numeric text", "<fileType><SysinfoFileType>7</SysinfoFileType></fileType>", 7, {9}},
      {"wrong letter case reads as 0", "<fileType><SysinfoFileType>TYPE_zip</SysinfoFileType></fileType>", 0, {9}},
      {"leading digits", "<fileType><SysinfoFileType>12abc</SysinfoFileType></fileType>", 12, {9}},
      {"minus one", "<fileType><SysinfoFileType>-1</SysinfoFileType></fileType>", 4294967295u, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Manager m;
    ASSERT_NE(m.api, nullptr);
    m.channel->Script(test::ReplyWith(Reply(c.body)));
    SysinfoFileType type = TYPE_TEXT;
    std::vector<uint8_t> blob = {9};
    EXPECT_EQ(m.api->CollectSysinfo(type, blob).GetCode(), 0u);
    EXPECT_EQ(static_cast<uint32_t>(type), c.type);
    EXPECT_EQ(blob, c.blob);
  }
}

TEST(SysinfoManager, FailuresAreTheResult) {
  Manager m;
  SysinfoFileType type = TYPE_TAR_BZ;
  std::vector<uint8_t> blob = {1, 2};
  xidltest::ExpectCallFailsWithTheReplyResult<SysinfoManager>(
      m, "SysinfoManager", "CollectSysinfo", "<blob>AQ==</blob>",
      [&](SysinfoManager& api) { return api.CollectSysinfo(type, blob); });
  EXPECT_EQ(type, TYPE_TAR_BZ);
  EXPECT_EQ(blob, (std::vector<uint8_t>{1, 2}));
  m.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(m.api->CollectSysinfo(type, blob).GetCode(), 0x4000Fu);
}

}  // namespace
