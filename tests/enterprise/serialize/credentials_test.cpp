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
  }
  return packet_test::Take(*writer);
}

std::string Packet(const std::string& body) { return packet_test::Packet("<Account>" + body + "</Account>"); }

TEST(Credentials, WriteUserNameThenPasswordInPlainText) {
  const Common::Credentials credentials{u"admin", u"s3cret <&>"};
  EXPECT_EQ(PacketOf([&](auto& w) { w << credentials; }),
            Packet("<UserName>admin</UserName><Password>s3cret &lt;&amp;></Password>"));
  EXPECT_EQ(PacketOf([&](auto& w) { w << Common::Credentials{}; }),
            Packet("<UserName></UserName><Password></Password>"));
}

TEST(Credentials, LogonWritesTheWireFormOfCredentials) {
  EXPECT_EQ(PacketOf([](auto& w) { w << AccessManagement::Logon{u"user", u"pw"}; }),
            PacketOf([](auto& w) { w << Common::Credentials{u"user", u"pw"}; }));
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

TEST(PolymorphFactoryRegistry, AnswersNothingForAnyTag) {
  for (uint32_t tag : {0u, 1u, 0x12345678u, 0xFFFFFFFFu})
    EXPECT_EQ(PolymorphFactoryRegistry::Instance().Create(tag), nullptr);
}

}  // namespace
