#include "enterprise/serialize/credentials.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "enterprise/serialize/packet_support.h"

namespace {

const std::string kCredentialsTraits =
    "<traits><trait  name=\"Is\" type=\"StringValue\">Common::Credentials</trait></traits>";
const std::string kLogonTraits =
    "<traits><trait  name=\"Is\" type=\"StringValue\">AccessManagement::Logon</trait></traits>";

// The packet a writer gives after `write` has written into it, inside an element "Account".
template <typename Write>
std::string PacketOf(Write write, uint64_t startVersion = 0) {
  auto writer = Serialization::CreateXMLPacketSerializer(2, 0);
  writer->SetVersion(startVersion);
  {
    ElementScope account(*writer, ElementDescriptor("Account"));
    write(*writer);
    account.Close();
  }
  return packet_test::Take(*writer);
}

std::string Packet(const std::string& body) { return packet_test::Packet("<Account>" + body + "</Account>"); }

// Runs `read` inside the element "Account" of a packet.
template <typename Read>
void ReadPacket(const std::string& packet, Read read) {
  auto reader = packet_test::Reader(packet);
  ReadElementScope account(*reader, ElementDescriptor("Account"));
  read(*reader);
  account.Close();
}

TEST(Credentials, WriteUserNameThenPasswordInPlainText) {
  const Common::Credentials credentials{u"admin", u"s3cret <&>"};
  EXPECT_EQ(PacketOf([&](auto& w) { w << credentials; }),
            Packet("<UserName>admin</UserName><Password>s3cret &lt;&amp;></Password>"));
  EXPECT_EQ(PacketOf([&](auto& w) { w << Common::Credentials{}; }),
            Packet("<UserName></UserName><Password></Password>"));
}

TEST(Credentials, LogonHasTheWireFormOfCredentials) {
  const std::string fromCredentials = PacketOf([](auto& w) { w << Common::Credentials{u"user", u"pw"}; });
  EXPECT_EQ(PacketOf([](auto& w) { w << AccessManagement::Logon{u"user", u"pw"}; }), fromCredentials);

  AccessManagement::Logon logon;
  ReadPacket(fromCredentials, [&](auto& r) { r >> logon; });
  EXPECT_EQ(logon.UserName, u"user");
  EXPECT_EQ(logon.Password, u"pw");

  Common::Credentials credentials;
  ReadPacket(PacketOf([](auto& w) { w << AccessManagement::Logon{u"x", u""}; }),
             [&](auto& r) { r >> credentials; });
  EXPECT_EQ(credentials.UserName, u"x");
  EXPECT_EQ(credentials.Password, u"");
}

TEST(Credentials, MissingPasswordRaisesAfterStoringTheUserName) {
  const std::string packet = Packet("<UserName>only</UserName>");
  Common::Credentials credentials{u"old", u"old password"};
  EXPECT_THROW(ReadPacket(packet, [&](auto& r) { r >> credentials; }), Common::Error);
  EXPECT_EQ(credentials.UserName, u"only");
  EXPECT_EQ(credentials.Password, u"old password");

  AccessManagement::Logon logon{u"old", u"old password"};
  EXPECT_THROW(ReadPacket(packet, [&](auto& r) { r >> logon; }), Common::Error);
  EXPECT_EQ(logon.UserName, u"old");
  EXPECT_EQ(logon.Password, u"old password");
}

TEST(Credentials, TraitListsNameTheirTypes) {
  for (const auto& [traits, name] : {std::pair{Common::GetCredentialsTraits(), "Common::Credentials"},
                                     std::pair{AccessManagement::GetLogonTraits(), "AccessManagement::Logon"}}) {
    ASSERT_TRUE(traits);
    ASSERT_EQ(traits->size(), 1u);
    EXPECT_STREQ((*traits)[0].name, "Is");
    EXPECT_STREQ((*traits)[0].kind, "StringValue");
    EXPECT_STREQ((*traits)[0].value, name);
  }
  EXPECT_EQ(Common::GetCredentialsTraits().get(), Common::GetCredentialsTraits().get());
}

TEST(OptionalCredentials, WriteNullOrTheValueUnderItsModuleVersion) {
  const Common::Credentials credentials{u"u", u"p"};
  const AccessManagement::Logon logon{u"u", u"p"};
  const std::string fields = "<UserName>u</UserName><Password>p</Password>";
  struct Case {
    uint64_t startVersion;
    const char* valueTag;  // "value" carries version 1 only where the scope switched to it
  };
  for (const Case& c : {Case{0, "<value version=\"1\">"}, Case{7, "<value version=\"1\">"}, Case{1, "<value>"}}) {
    EXPECT_EQ(PacketOf([&](auto& w) { Common::WriteOptionalCredentials(w, false, credentials); }, c.startVersion),
              Packet("<optional_type><is_null>0</is_null>" + std::string(c.valueTag) + fields + kCredentialsTraits +
                     "</value></optional_type>"));
    EXPECT_EQ(PacketOf([&](auto& w) { AccessManagement::WriteOptionalLogon(w, false, logon); }, c.startVersion),
              Packet("<optional_type><is_null>0</is_null>" + std::string(c.valueTag) + fields + kLogonTraits +
                     "</value></optional_type>"));
  }
  const std::string null = Packet("<optional_type><is_null>1</is_null></optional_type>");
  EXPECT_EQ(PacketOf([&](auto& w) { Common::WriteOptionalCredentials(w, true, credentials); }), null);
  EXPECT_EQ(PacketOf([&](auto& w) { AccessManagement::WriteOptionalLogon(w, true, logon); }), null);

  // The writer's version is restored after the value.
  auto writer = Serialization::CreateXMLPacketSerializer(2, 0);
  writer->SetVersion(5);
  Common::WriteOptionalCredentials(*writer, false, credentials);
  EXPECT_EQ(writer->GetVersion(), 5u);
}

TEST(OptionalCredentials, ReadBackOrResetToNull) {
  bool isNull = false;
  AccessManagement::Logon logon{u"old", u"old"};
  ReadPacket(PacketOf([](auto& w) { AccessManagement::WriteOptionalLogon(w, false, {u"name", u"pass"}); }),
             [&](auto& r) { AccessManagement::ReadOptionalLogon(r, isNull, logon); });
  EXPECT_FALSE(isNull);
  EXPECT_EQ(logon.UserName, u"name");
  EXPECT_EQ(logon.Password, u"pass");

  ReadPacket(PacketOf([](auto& w) { AccessManagement::WriteOptionalLogon(w, true, {u"name", u"pass"}); }),
             [&](auto& r) { AccessManagement::ReadOptionalLogon(r, isNull, logon); });
  EXPECT_TRUE(isNull);
  EXPECT_EQ(logon.UserName, u"");
  EXPECT_EQ(logon.Password, u"");

  // A value without its password: the error leaves the function and the target stays reset.
  isNull = false;
  logon = {u"old", u"old"};
  const std::string broken =
      Packet("<optional_type><is_null>0</is_null><value><UserName>n</UserName></value></optional_type>");
  EXPECT_THROW(ReadPacket(broken, [&](auto& r) { AccessManagement::ReadOptionalLogon(r, isNull, logon); }),
               Common::Error);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(logon.UserName, u"");
  EXPECT_EQ(logon.Password, u"");
}

TEST(PolymorphFactoryRegistry, AnswersNothingForAnyTag) {
  for (uint32_t tag : {0u, 1u, 0x12345678u, 0xFFFFFFFFu})
    EXPECT_EQ(PolymorphFactoryRegistry::Instance().Create(tag), nullptr);
}

}  // namespace
