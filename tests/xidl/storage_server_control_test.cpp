// The storage server control (component 311) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include "family_checks.h"
#include "xidl/storage_server_control_common.h"

namespace {

using namespace StorageServer;
using xidltest::Traits;

using ControlProxy = xidltest::HostProxy<Control>;
using Ids = std::vector<std::u16string>;

std::string Reply(const std::string& method, const std::string& body) {
  return test::ReplyPacket("Control", method, body);
}

const std::string kQueryBody =
    "<userInfoQuery><UserIdentifiers><vector><item>S-1-5-21</item><item>ann</item></vector></UserIdentifiers>"
    "<Credentials version=\"1\"><UserName>admin</UserName><Password>pw</Password>" +
    Traits("AccessManagement::Logon") + "</Credentials></userInfoQuery>";

UserInfoQuery Query() { return {{u"S-1-5-21", u"ann"}, {u"admin", u"pw"}}; }

TEST(StorageServerControl, Slots) {
  EXPECT_EQ(xidltest::SlotOf(&Control::GetVaultUsers), 0u);
  EXPECT_EQ(xidltest::SlotOf(&Control::GetUsersInfo), 3u);
}

TEST(StorageServerControl, RequestOfEveryMethod) {
  xidltest::ExpectRequests<Control>({
      // The caller's current lists travel with the request.
      {1, "GetVaultUsers", 1,
       [](Control& c) {
         Ids admins = {u"root"}, users;
         return c.GetVaultUsers(u"bsp://vault/1", admins, users);
       },
       "<uri>bsp://vault/1</uri><adminIDs><vector><item>root</item></vector></adminIDs>"
       "<userIDs><vector></vector></userIDs>"},
      {2, "SetVaultUsers", 1, [](Control& c) { return c.SetVaultUsers(u"", {}, {u"a", u"b"}); },
       "<uri></uri><adminIDs><vector></vector></adminIDs><userIDs><vector><item>a</item><item>b</item></vector>"
       "</userIDs>"},
      {3, "CheckNames", 1,
       [](Control& c) {
         std::vector<UsersInfoSearchResult> result(1);
         result[0].SearchPattern = u"a*";
         return c.CheckNames(Query(), result);
       },
       kQueryBody + "<result><vector><item version=\"1\"><SearchPattern>a*</SearchPattern><UserInfos><vector>"
                    "</vector></UserInfos><SearchStatus>AQ==</SearchStatus>" +
           Traits("StorageServer::UsersInfoSearchResult") + "</item></vector></result>"},
      {4, "GetUsersInfo", 1,
       [](Control& c) {
         std::vector<UsersInfoSearchResult> result;
         return c.GetUsersInfo(UserInfoQuery{}, result);
       },
       "<userInfoQuery><UserIdentifiers><vector></vector></UserIdentifiers><Credentials version=\"1\"><UserName>"
       "</UserName><Password></Password>" + Traits("AccessManagement::Logon") +
           "</Credentials></userInfoQuery><result><vector></vector></result>"},
  });
}

TEST(StorageServerControl, VaultUsersFromTheReply) {
  const Ids before = {u"old"};
  struct Case {
    const char* label;
    std::string body;
    Ids admins, users;
  };
  const Case cases[] = {
      {"both", "<adminIDs><vector><item>a</item></vector></adminIDs><userIDs><vector><item>u1</item><item>u2</item>"
               "</vector></userIDs>", {u"a"}, {u"u1", u"u2"}},
      {"no adminIDs: that list stays", "<userIDs><vector></vector></userIDs>", before, {}},
      {"no vector: the list stays", "<adminIDs></adminIDs><userIDs><vector><item>x</item></vector></userIDs>", before,
       {u"x"}},
      {"items stop at the first other child",
       "<adminIDs><vector><item>a</item><other/><item>b</item></vector></adminIDs>", {u"a"}, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ControlProxy p;
    ASSERT_NE(p.api, nullptr);
    p.channel->Script(test::ReplyWith(Reply("GetVaultUsers", c.body)));
    Ids admins = before, users = before;
    EXPECT_EQ(p.api->GetVaultUsers(u"u", admins, users).GetCode(), 0u);
    EXPECT_EQ(admins, c.admins);
    EXPECT_EQ(users, c.users);
  }
}

// The reply holds two "result" children: the call's error first, then the list.
TEST(StorageServerControl, SearchResultsFromTheReply) {
  ControlProxy p;
  ASSERT_NE(p.api, nullptr);
  p.channel->Script(test::ReplyWith(Reply(
      "CheckNames",
      "<result><vector><item><UserInfos><vector><item><FullName>Ann A</FullName><UserIDValue>S-1</UserIDValue>"
      "<IsGroup>1</IsGroup></item></vector></UserInfos><SearchPattern>ann</SearchPattern></item>"
      "<item><SearchPattern>bob</SearchPattern></item></vector></result>")));
  std::vector<UsersInfoSearchResult> result(3);
  EXPECT_EQ(p.api->CheckNames(Query(), result).GetCode(), 0u);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0].SearchPattern, u"ann");
  ASSERT_EQ(result[0].UserInfos.size(), 1u);
  EXPECT_EQ(result[0].UserInfos[0].UserIDValue, u"S-1");
  EXPECT_EQ(result[0].UserInfos[0].FullName, u"Ann A");
  EXPECT_EQ(result[0].UserInfos[0].DisplayName, u"");
  EXPECT_TRUE(result[0].UserInfos[0].IsGroup);
  EXPECT_FALSE(result[0].UserInfos[0].IsImmutable);
  // Only the pattern: an empty list and a success status.
  EXPECT_EQ(result[1].SearchPattern, u"bob");
  EXPECT_TRUE(result[1].UserInfos.empty());
  EXPECT_EQ(result[1].SearchStatus.GetCode(), 0u);
}

TEST(StorageServerControl, FailuresAreTheResult) {
  ControlProxy p;
  Ids admins = {u"keep"}, users;
  xidltest::ExpectCallFailsWithTheReplyResult<Control>(
      p, "Control", "GetVaultUsers", "<adminIDs><vector></vector></adminIDs>",
      [&](Control& api) { return api.GetVaultUsers(u"u", admins, users); });
  EXPECT_EQ(admins, Ids{u"keep"});
  p.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(p.api->SetVaultUsers(u"u", {}, {}).GetCode(), 0x4000Fu);
}

}  // namespace
