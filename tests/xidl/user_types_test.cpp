// The shared user types: the directory entry's writer and reader, and the reading rules of the user's
// optional administrator flag.
#include <gtest/gtest.h>

#include "family_host.h"
#include "xidl/task_common.h"
#include "xidl/user_info_common.h"

namespace {

using xidltest::Packet;
using xidltest::ReadBody;
using xidltest::Written;

const Common::Guid kProfile("12345678-1234-1234-1234-123456789012");

TEST(UserInfo, WrittenInOrderAndReadBack) {
  xidltest::ExpectTypeTraits(&Common::GetUserInfoTraits, "Common::UserInfo");
  const Common::UserInfo full{u"S-1-5-21", u"Ann Example", u"ann", u"admin of the vault", true, false};
  const std::string wire =
      "<UserIDValue>S-1-5-21</UserIDValue><FullName>Ann Example</FullName><DisplayName>ann</DisplayName>"
      "<Description>admin of the vault</Description><IsGroup>1</IsGroup><IsImmutable>0</IsImmutable>";
  EXPECT_EQ(Written([&](Serialization::Serializer& s) { Common::WriteUserInfo(s, full); }), Packet(wire));

  const Common::UserInfo read = ReadBody(wire, Common::UserInfo{});
  EXPECT_EQ(read.UserIDValue, full.UserIDValue);
  EXPECT_EQ(read.FullName, full.FullName);
  EXPECT_EQ(read.DisplayName, full.DisplayName);
  EXPECT_EQ(read.Description, full.Description);
  EXPECT_TRUE(read.IsGroup);
  EXPECT_FALSE(read.IsImmutable);

  // Each field is read on its own: a missing one keeps its value, the others are read.
  const Common::UserInfo partial = ReadBody(
      "<FullName>Bob</FullName><Description>d</Description><IsImmutable>1</IsImmutable>",
      full);
  EXPECT_EQ(partial.UserIDValue, u"S-1-5-21");
  EXPECT_EQ(partial.FullName, u"Bob");
  EXPECT_EQ(partial.DisplayName, u"ann");
  EXPECT_EQ(partial.Description, u"d");
  EXPECT_TRUE(partial.IsGroup);
  EXPECT_TRUE(partial.IsImmutable);
}

TEST(User, AdministratorFlagReadingRules) {
  const Core::User admin{u"u-1", u"ann", Core::Optional<bool>(true), kProfile};
  const auto flag = [](const char* optional) {
    return std::string("<Name>bob</Name><HasAdminPrivileges>") + optional + "</HasAdminPrivileges>";
  };
  struct Case {
    const char* label;
    std::string body;
    bool null;
    bool value;
  };
  const Case cases[] = {
      {"no element: kept", "<Name>bob</Name>", false, true},
      {"no optional_type: kept", flag(""), false, true},
      {"optional_type without is_null: null", flag("<optional_type/>"), true, false},
      {"is_null false without value: null", flag("<optional_type><is_null>0</is_null></optional_type>"), true, false},
      {"is_null true: null", flag("<optional_type><is_null>1</is_null><value>1</value></optional_type>"), true,
       false},
      {"a value", flag("<optional_type><is_null>0</is_null><value>0</value></optional_type>"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Core::User read = ReadBody(c.body, admin);
    EXPECT_EQ(read.Name, u"bob");
    EXPECT_EQ(read.UID, u"u-1");
    EXPECT_EQ(read.ProfileID, kProfile);
    ASSERT_EQ(read.HasAdminPrivileges.IsNull(), c.null);
    if (!c.null) {
      EXPECT_EQ(read.HasAdminPrivileges.Get(), c.value);
    }
  }
}

TEST(User, RoundTripKeepsEmptyValues) {
  const Core::User empty{};
  const std::string written = Written([&](Serialization::Serializer& s) { Core::WriteUser(s, empty); });
  const Core::User read =
      ReadBody(xidltest::PacketBody(written), Core::User{u"x", u"y", Core::Optional<bool>(false), kProfile});
  EXPECT_EQ(read.UID, u"");
  EXPECT_EQ(read.Name, u"");
  EXPECT_TRUE(read.HasAdminPrivileges.IsNull());
  EXPECT_EQ(read.ProfileID, Common::Guid());
}

}  // namespace
