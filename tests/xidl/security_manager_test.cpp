// The security manager (component 205) end to end through the library and the fake host, and the
// certificate, service and ticket writers and readers.
#include <gtest/gtest.h>

#include <functional>

#include "family_checks.h"
#include "support/openssl_obscurer.h"
#include "xidl/security_manager_common.h"

namespace {

using namespace SecurityManagement;
using xidltest::Packet;
using xidltest::Traits;
using xidltest::Written;

const char kMachineText[] = "01234567-89AB-CDEF-0123-456789ABCDEF";

using Security = xidltest::HostProxy<SecurityManager>;

std::string Base64(const std::vector<uint8_t>& bytes) {
  std::vector<unsigned char> text(4 * ((bytes.size() + 2) / 3) + 1);
  const int length = EVP_EncodeBlock(text.data(), bytes.data(), static_cast<int>(bytes.size()));
  return std::string(text.begin(), text.begin() + length);
}

std::string ServiceWire(const std::string& machine, uint32_t service) {
  return "<TargetMachine>" + machine + "</TargetMachine><TargetService>" + std::to_string(service) + "</TargetService>";
}

TEST(SecurityManager, Slots) {
  // The ten methods first, the destructor pair after them.
  using xidltest::SlotOf;
  EXPECT_EQ(SlotOf(&SecurityManager::GetCertificate), 0u);
  EXPECT_EQ(SlotOf(&SecurityManager::IsCertificateHashTrusted), 9u);
}

TEST(SecurityManager, RequestOfEveryMethod) {
  const std::vector<uint8_t> bytes{1, 2, 3};
  const ServiceInfo service{Common::Guid(kMachineText), 17};
  xidltest::ExpectRequests<SecurityManager>(
      {
          {1, "GetCertificate", 1, [&](SecurityManager& m) { std::vector<uint8_t> c; return m.GetCertificate(4, c); },
           "<serviceID>4</serviceID><certificate></certificate>"},
          {2, "AddTrustedService", 1, [&](SecurityManager& m) { return m.AddTrustedService(service, bytes); },
           "<info>" + ServiceWire(kMachineText, 17) + "</info><certificate>AQID</certificate>"},
          {3, "RemoveTrustedService", 1, [&](SecurityManager& m) { return m.RemoveTrustedService(service); },
           "<info>" + ServiceWire(kMachineText, 17) + "</info>"},
          {4, "GetTrustedServices", 1,
           [&](SecurityManager& m) { std::vector<ServiceInfo> v{service}; return m.GetTrustedServices(v); },
           "<services><vector><item version=\"3\">" + ServiceWire(kMachineText, 17) +
               Traits("SecurityManagement::ServiceInfo") + "</item></vector></services>"},
          {5, "AcquireTicket", 1,
           [&](SecurityManager& m) { Ticket t{9, -5, {0xFF}}; return m.AcquireTicket(2, bytes, t); },
           "<serviceID>2</serviceID><publicKey>AQID</publicKey><newTicket><TargetService>9</TargetService>"
           "<ExpirationDate>-5</ExpirationDate><Body>/w==</Body></newTicket>"},
          {6, "GetServerCertificate", 1,
           [&](SecurityManager& m) { std::vector<uint8_t> c = bytes; return m.GetServerCertificate(c); },
           "<certificate>AQID</certificate>"},
          {7, "AddTrustedCertificate", 1,
           [&](SecurityManager& m) { return m.AddTrustedCertificate(u"host\u00E9", 3, bytes); },
           "<address>host\xC3\xA9</address><serviceID>3</serviceID><certificate>AQID</certificate>"},
          {8, "RemoveTrustedCertificate", 1, [&](SecurityManager& m) { return m.RemoveTrustedCertificate(u"h", 3); },
           "<address>h</address><serviceID>3</serviceID>"},
          {9, "GetTrustedHash", 1,
           [&](SecurityManager& m) { std::vector<uint8_t> h; return m.GetTrustedHash(u"h", 3, h); },
           "<address>h</address><serviceID>3</serviceID><hash></hash>"},
          {10, "IsCertificateHashTrusted", 3,
           [&](SecurityManager& m) { bool trusted = true; return m.IsCertificateHashTrusted(5, bytes, trusted); },
           "<serviceID>5</serviceID><hash>AQID</hash><result>1</result>"},
      });
}

TEST(SecurityManager, ByteOutArgumentsComeBackOnlyWhenNextAfterResult) {
  const std::vector<uint8_t> before{9};
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  xidltest::ExpectOutArgumentFromReplies<SecurityManager, std::vector<uint8_t>>(
      before,
      {
          {"certificate in the reply", Security::Reply("GetCertificate", "<certificate>BAUG</certificate>"), {},
           {4, 5, 6}},
          {"empty certificate", Security::Reply("GetCertificate", "<certificate></certificate>"), {}, {}},
          {"no certificate", Security::Reply("GetCertificate", ""), {}, before},
          {"error result",
           xidltest::FailedReplyPacket("SecurityManager", "GetCertificate", failure, "<certificate>BAUG</certificate>"),
           failure, before},
      },
      [](SecurityManager& m, std::vector<uint8_t>& certificate) { return m.GetCertificate(1, certificate); }, {},
      [](Security& s) {
        EXPECT_EQ(s.channel->LastPacket(),
                  Security::Request("GetCertificate", "<serviceID>1</serviceID><certificate>CQ==</certificate>"));
      });
}

TEST(SecurityManager, TicketServicesAndTrustComeBackFromTheReply) {
  Security s;
  ASSERT_NE(s.api, nullptr);
  // A ticket without "ExpirationDate" keeps the caller's date and still reads "Body".
  s.channel->Script(test::ReplyWith(Security::Reply(
      "AcquireTicket", "<newTicket><TargetService>8</TargetService><Body>AQID</Body></newTicket>")));
  Ticket ticket{1, 1234, {}};
  EXPECT_EQ(s.api->AcquireTicket(8, {}, ticket).GetCode(), 0u);
  EXPECT_EQ(ticket.TargetService, 8u);
  EXPECT_EQ(ticket.ExpirationDate, 1234);
  EXPECT_EQ(ticket.Body, (std::vector<uint8_t>{1, 2, 3}));

  // Three items then another element: three services; an item without "TargetService" gives service 0.
  s.channel->Script(test::ReplyWith(Security::Reply(
      "GetTrustedServices", "<services><vector><item>" + ServiceWire(kMachineText, 1) + "</item><item>" +
                                ServiceWire("00000000-0000-0000-0000-000000000002", 2) +
                                "</item><item><TargetMachine>" + kMachineText +
                                "</TargetMachine></item><other/><item>" + ServiceWire(kMachineText, 4) +
                                "</item></vector></services>")));
  std::vector<ServiceInfo> services(5);
  EXPECT_EQ(s.api->GetTrustedServices(services).GetCode(), 0u);
  ASSERT_EQ(services.size(), 3u);
  EXPECT_EQ(Common::GuidToString(services[0].TargetMachine), kMachineText);
  EXPECT_EQ(services[1].TargetService, 2u);
  EXPECT_EQ(services[2].TargetService, 0u);
  EXPECT_EQ(Common::GuidToString(services[2].TargetMachine), kMachineText);

  // No "vector": kept; an empty one: emptied.
  s.channel->Script(test::ReplyWith(Security::Reply("GetTrustedServices", "<services></services>")));
  EXPECT_EQ(s.api->GetTrustedServices(services).GetCode(), 0u);
  EXPECT_EQ(services.size(), 3u);
  s.channel->Script(test::ReplyWith(Security::Reply("GetTrustedServices", "<services><vector></vector></services>")));
  EXPECT_EQ(s.api->GetTrustedServices(services).GetCode(), 0u);
  EXPECT_TRUE(services.empty());

  s.channel->Script(test::ReplyWith(Security::Reply("IsCertificateHashTrusted", "<result>1</result>")));
  bool trusted = false;
  EXPECT_EQ(s.api->IsCertificateHashTrusted(1, {}, trusted).GetCode(), 0u);
  EXPECT_TRUE(trusted);
}

TEST(SecurityTypes, CertificateKeyIsObscuredWithItsTrait) {
  const std::string obscuredTrait = "<traits><trait  name=\"Obscured\" type=\"NilValue\"></trait></traits>";
  const std::vector<uint8_t> key{'s', 'e', 'c', 'r', 'e', 't', 0, 0xFF};
  const X509Certificate certificate{{1, 2, 3}, key};
  const std::string wire = Written([&](auto& w) { WriteX509Certificate(w, certificate); });
  EXPECT_EQ(wire, Packet("<Body>AQID</Body><Key>" + Base64(test::OpenSslCfb64(key, BF_ENCRYPT)) + obscuredTrait + "</Key>"));
  EXPECT_EQ(wire.find("c2VjcmV0"), std::string::npos) << "the key in the clear";
  // Empty body and key: both elements, the key holding what the obscurer gives for no bytes.
  EXPECT_EQ(Written([](auto& w) { WriteX509Certificate(w, X509Certificate{}); }),
            Packet("<Body></Body><Key>" + Base64(test::OpenSslCfb64(std::vector<uint8_t>{}, BF_ENCRYPT)) +
                   obscuredTrait + "</Key>"));
  xidltest::ExpectTypeTraits(&GetX509CertificateTraits, "SecurityManagement::X509Certificate");
  xidltest::ExpectTypeTraits(&GetServiceInfoTraits, "SecurityManagement::ServiceInfo");
  xidltest::ExpectTypeTraits(&GetTicketTraits, "SecurityManagement::Ticket");
}

TEST(SecurityTypes, ServiceVectorItemsUnderTheModuleVersion) {
  const std::vector<ServiceInfo> services{{Common::Guid(kMachineText), 1}, {Common::Guid(), 2}};
  const std::string items[] = {ServiceWire(kMachineText, 1), ServiceWire("00000000-0000-0000-0000-000000000000", 2)};
  const std::string traits = Traits("SecurityManagement::ServiceInfo");
  for (uint64_t version : {0u, 3u}) {
    SCOPED_TRACE(version);
    const std::string open = version == 3 ? "<item>" : "<item version=\"3\">";
    EXPECT_EQ(Written([&](auto& w) { Serialization::WriteField(w, "services", services); }, version),
              Packet("<services><vector>" + open + items[0] + traits + "</item>" + open + items[1] + traits +
                     "</item></vector></services>"));
  }
  EXPECT_EQ(Written([](auto& w) { WriteTicket(w, Ticket{}); }, 3),
            Packet("<TargetService>0</TargetService><ExpirationDate>0</ExpirationDate><Body></Body>"));
}

}  // namespace
