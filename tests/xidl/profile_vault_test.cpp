// The profile vault (component 627) end to end through the library and the fake host.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

#include "family_checks.h"
#include "xidl/profile_vault_common.h"

namespace {

using namespace AccessManagement;
using xidltest::Traits;

using Vault = xidltest::HostProxy<ProfileVault>;

const std::string kZero = "00000000-0000-0000-0000-000000000000";
const char* const kEntryText = "00000000-0000-0000-0000-0000000000E1";

Common::Guid Entry() {
  Common::Guid g;
  Common::ParseGuid(g, kEntryText);
  return g;
}

const RequestOrigin kOrigin{u"host.exe", u"vault", 42};
const std::string kOriginBody =
    "<callInfo><ExecutableName>host.exe</ExecutableName><ModuleName>vault</ModuleName><QueryTag>42</QueryTag>"
    "</callInfo>";

std::string Spec(const std::string& first, const std::string& second = "") {
  return "<spec>" + first + second + "</spec>";
}
const std::string kProfileSpec = Spec("<ProfileID>" + kZero + "</ProfileID>", "<TargetMachineID>" + kZero + "</TargetMachineID>");
const std::string kTempSpec = Spec("<SessionID>" + kZero + "</SessionID>", "<TargetMachineID>" + kZero + "</TargetMachineID>");
const std::string kStorageSpec = Spec("<TargetMachineID>" + kZero + "</TargetMachineID>");

const std::string kAccountBody =
    "<account><Address>smb://nas</Address><ResourceType>3</ResourceType><Credentials version=\"1\">"
    "<UserName>op</UserName><Password>pw</Password>" + Traits("Common::Credentials") + "</Credentials></account>";

ProfileAccount Account() { return {u"smb://nas", 3, {u"op", u"pw"}}; }

Serialization::SharedBuffer Ticket(std::initializer_list<uint8_t> bytes) {
  Serialization::SharedBuffer ticket;
  ticket.data.reset(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), ticket.data.get());
  ticket.size = bytes.size();
  return ticket;
}

const std::string kTempResult =
    "<result><Address></Address><ResourceType>0</ResourceType><EntryID>" + kZero + "</EntryID></result>";

TEST(ProfileVault, Slots) {
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&ProfileVault::AddAccountToProfile), 2u);
  EXPECT_EQ(SlotOf(&ProfileVault::DeleteAllGenericAccounts), 14u);
}

TEST(ProfileVault, RequestOfEveryMethod) {
  const std::string persistentResult =
      "<result><Address>old</Address><ResourceType>1</ResourceType><EntryID>" + std::string(kEntryText) +
      "</EntryID><CredentialsLink>link</CredentialsLink><CredstoreObjectID>obj</CredstoreObjectID></result>";
  auto add = [](bool validate) {
    return [validate](ProfileVault& v) {
      PersistentRegistration r{u"old", 1, Entry(), u"link", u"obj"};
      return validate ? v.AddAccountToProfile(kOrigin, {}, Account(), r)
                      : v.AddAccountToProfileWithoutValidation(kOrigin, {}, Account(), r);
    };
  };
  xidltest::ExpectRequests<ProfileVault>({
      // The two add methods differ only in ordinal and name; the caller's registration travels too.
      {1, "AddAccountToProfile", 1, add(true), kOriginBody + kProfileSpec + kAccountBody + persistentResult},
      {2, "AddAccountToProfileWithoutValidation", 1, add(false),
       kOriginBody + kProfileSpec + kAccountBody + persistentResult},
      {3, "DeleteAccountFromProfile", 1,
       [](ProfileVault& v) { return v.DeleteAccountFromProfile(kOrigin, {}, Entry()); },
       kOriginBody + kProfileSpec + "<entryId>" + kEntryText + "</entryId>"},
      // The address is not obscured.
      {4, "DeleteAccountsFromProfileBySpec", 1,
       [](ProfileVault& v) { return v.DeleteAccountsFromProfileBySpec(kOrigin, {}, 4294967295u, u"\\\\nas\\x"); },
       kOriginBody + kProfileSpec + "<resourceType>4294967295</resourceType><address>\\\\nas\\x</address>"},
      {5, "ClearProfile", 1, [](ProfileVault& v) { return v.ClearProfile({}, {}); },
       "<callInfo><ExecutableName></ExecutableName><ModuleName></ModuleName><QueryTag>0</QueryTag></callInfo>" +
           kProfileSpec},
      {6, "AddTempAccount", 1,
       [](ProfileVault& v) {
         TempRegistration r;
         return v.AddTempAccount(kOrigin, {}, Account(), r);
       },
       kOriginBody + kTempSpec + kAccountBody + kTempResult},
      {7, "DeleteTempAccount", 1, [](ProfileVault& v) { return v.DeleteTempAccount(kOrigin, {}, Entry()); },
       kOriginBody + kTempSpec + "<entryId>" + kEntryText + "</entryId>"},
      {8, "DeleteTempAccountsBySpec", 1,
       [](ProfileVault& v) { return v.DeleteTempAccountsBySpec(kOrigin, {}, 2, u"a"); },
       kOriginBody + kTempSpec + "<resourceType>2</resourceType><address>a</address>"},
      {9, "DeleteAllTempAccounts", 1, [](ProfileVault& v) { return v.DeleteAllTempAccounts(kOrigin, {}); },
       kOriginBody + kTempSpec},
      {10, "AddGenericAccount", 1,
       [](ProfileVault& v) {
         GenericRegistration r;
         return v.AddGenericAccount(kOrigin, {}, GenericAccount{u"s3://b", 7, Ticket({'t', 'k'})}, r);
       },
       kOriginBody + kStorageSpec +
           "<account><Address>s3://b</Address><ResourceType>7</ResourceType><Ticket>dGs=</Ticket></account>" +
           kTempResult},
      {10, "AddGenericAccount", 1,
       [](ProfileVault& v) {
         GenericRegistration r;
         return v.AddGenericAccount(kOrigin, {}, GenericAccount{}, r);
       },
       kOriginBody + kStorageSpec +
           "<account><Address></Address><ResourceType>0</ResourceType><Ticket></Ticket></account>" + kTempResult},
      {11, "DeleteGenericAccount", 1, [](ProfileVault& v) { return v.DeleteGenericAccount(kOrigin, {}, Entry()); },
       kOriginBody + kStorageSpec + "<entryId>" + kEntryText + "</entryId>"},
      {12, "DeleteGenericAccounts", 1, [](ProfileVault& v) { return v.DeleteGenericAccounts(kOrigin, {}, 0, u""); },
       kOriginBody + kStorageSpec + "<resourceType>0</resourceType><address></address>"},
      {13, "DeleteAllGenericAccounts", 1, [](ProfileVault& v) { return v.DeleteAllGenericAccounts(kOrigin, {}); },
       kOriginBody + kStorageSpec},
  });
}

// The registration is the reply's second "result", after the call's error.
TEST(ProfileVault, RegistrationFromTheReply) {
  struct Case {
    const char* label;
    std::string body;
    PersistentRegistration after;
  };
  const PersistentRegistration before{u"old", 1, Entry(), u"link", u"obj"};
  const Case cases[] = {
      {"whole", "<result><Address>smb://nas</Address><ResourceType>3</ResourceType><EntryID>" + kZero +
                    "</EntryID><CredentialsLink>l2</CredentialsLink><CredstoreObjectID>o2</CredstoreObjectID></result>",
       {u"smb://nas", 3, Common::Guid(), u"l2", u"o2"}},
      {"only the error: untouched", "", before},
      {"reordered, without EntryID",
       "<result><CredstoreObjectID>o3</CredstoreObjectID><ResourceType>9</ResourceType><Address>x</Address></result>",
       {u"x", 9, Entry(), u"link", u"o3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Vault v;
    ASSERT_NE(v.api, nullptr);
    v.channel->Script(test::ReplyWith(test::ReplyPacket("ProfileVault", "AddAccountToProfile", c.body)));
    PersistentRegistration r = before;
    EXPECT_EQ(v.api->AddAccountToProfile(kOrigin, {}, Account(), r).GetCode(), 0u);
    EXPECT_EQ(r.Address, c.after.Address);
    EXPECT_EQ(r.ResourceType, c.after.ResourceType);
    EXPECT_EQ(r.EntryID, c.after.EntryID);
    EXPECT_EQ(r.CredentialsLink, c.after.CredentialsLink);
    EXPECT_EQ(r.CredstoreObjectID, c.after.CredstoreObjectID);
  }
}

TEST(ProfileVault, TempAndGenericRegistrationsReadEitherTree) {
  const std::string body = "<result><Address>a</Address><ResourceType>5</ResourceType><EntryID>" +
                           std::string(kEntryText) + "</EntryID></result>";
  Vault v;
  ASSERT_NE(v.api, nullptr);
  v.channel->Script(test::ReplyWith(test::ReplyPacket("ProfileVault", "AddTempAccount", body)));
  TempRegistration t;
  EXPECT_EQ(v.api->AddTempAccount(kOrigin, {}, Account(), t).GetCode(), 0u);
  v.channel->Script(test::ReplyWith(test::ReplyPacket("ProfileVault", "AddGenericAccount", body)));
  GenericRegistration g;
  EXPECT_EQ(v.api->AddGenericAccount(kOrigin, {}, {}, g).GetCode(), 0u);
  for (auto [address, type, entry] : {std::tuple{t.Address, t.ResourceType, t.EntryID},
                                      std::tuple{g.Address, g.ResourceType, g.EntryID}}) {
    EXPECT_EQ(address, u"a");
    EXPECT_EQ(type, 5u);
    EXPECT_EQ(entry, Entry());
  }
}

// The request keeps the account's ticket by sharing its bytes, not by copying them.
TEST(ProfileVault, TheRequestSharesTheTicket) {
  Vault v;
  ASSERT_NE(v.api, nullptr);
  test::ChannelAnswer answer = test::ReplyWith(test::ReplyPacket("ProfileVault", "AddGenericAccount", ""));
  answer.keepRequest = true;
  v.channel->Script(answer);
  const GenericAccount account{u"s3://b", 7, Ticket({1, 2, 3})};
  GenericRegistration r;
  EXPECT_EQ(v.api->AddGenericAccount(kOrigin, {}, account, r).GetCode(), 0u);
  ASSERT_EQ(v.channel->Kept().size(), 1u);
  EXPECT_GE(account.Ticket.data.use_count(), 2);
  v.channel->Kept().clear();
  EXPECT_EQ(account.Ticket.data.use_count(), 1);
}

TEST(ProfileVault, FailuresAreTheResult) {
  Vault v;
  GenericRegistration g{u"kept", 1, {}};
  xidltest::ExpectCallFailsWithTheReplyResult<ProfileVault>(
      v, "ProfileVault", "AddGenericAccount", "<result><Address>x</Address></result>",
      [&](ProfileVault& api) { return api.AddGenericAccount(kOrigin, {}, {}, g); });
  EXPECT_EQ(g.Address, u"kept");
  v.channel->Script(test::AnswerError(Common::Error(0x4000F, Common::SourceLocation{})));
  EXPECT_EQ(v.api->ClearProfile(kOrigin, {}).GetCode(), 0x4000Fu);
}

}  // namespace
