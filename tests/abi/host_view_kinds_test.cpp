// The value kinds as a host compiled against the product's declarations lays them out: the three optional
// shapes with the sense of their flag, the GUID, the shared byte buffer and the containers. Each mirror is
// written from the declarations, handed to the library as its own type, and read back from what the library
// fills.
#include <gtest/gtest.h>

#include <boost/shared_array.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "abi/host_mirrors.h"
#include "enterprise/serialize/forms.h"
#include "enterprise/serialize/optional.h"
#include "enterprise/serialize/xml_serializer.h"
#include "xidl/disk_model_common.h"
#include "xidl/family_checks.h"
#include "xidl/profile_vault_common.h"

namespace {

using xidltest::Packet;
using xidltest::Written;

// ---- Mirrors -------------------------------------------------------------------------------------------

using hostview::AsHost;
using hostview::AsLibrary;
using hostview::HostGuid;
using hostview::HostOptional;
using hostview::kHostGuid;
using hostview::kHostGuidText;

// The shared byte buffer: a reference-counted array of bytes and its size.
struct HostSharedBuffer {
  boost::shared_array<uint8_t> data;
  size_t size;
};

// AccessManagement::GenericAccount: Address, ResourceType, the Ticket buffer.
struct HostGenericAccount {
  std::u16string Address;
  uint32_t ResourceType;
  HostSharedBuffer Ticket;
};

// A GUID right after a flag, as every record that declares one there.
struct HostGuidAfterBool {
  bool flag;
  HostGuid guid;
};
struct LibraryGuidAfterBool {
  bool flag;
  Common::Guid guid;
};

// ---- GUID ----------------------------------------------------------------------------------------------

TEST(HostViewKinds, GuidLayout) {
  EXPECT_EQ(sizeof(Common::Guid), sizeof(HostGuid));
  EXPECT_EQ(alignof(Common::Guid), alignof(HostGuid));
  using L = LibraryGuidAfterBool;
  using H = HostGuidAfterBool;
  hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(flag), HOSTVIEW_MEMBER(guid)});
}

TEST(HostViewKinds, GuidBytesAndTextBothWays) {
  HostGuid host = kHostGuid;
  EXPECT_EQ(Common::GuidToString(*reinterpret_cast<const Common::Guid*>(&host)), kHostGuidText);

  Common::Guid parsed;
  ASSERT_TRUE(Common::ParseGuid(parsed, kHostGuidText));
  EXPECT_EQ(std::memcmp(&parsed, kHostGuid.bytes, 16), 0);

  // Read by the packet reader into a GUID that follows a flag.
  LibraryGuidAfterBool filled{};
  const std::string packet = Packet(std::string("<g>") + kHostGuidText + "</g>");
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  reader.ReadGuid(ElementDescriptor("g"), filled.guid);
  EXPECT_EQ(std::memcmp(AsHost<HostGuidAfterBool>(filled).guid.bytes, kHostGuid.bytes, 16), 0);
}

// ---- The optional shapes -------------------------------------------------------------------------------

std::string OptionalBody(const char* category, const char* flag, bool flagValue, const std::string& value) {
  std::string body = std::string("<m><") + category + "><" + flag + ">" + (flagValue ? "1" : "0") + "</" + flag + ">";
  if (!value.empty()) body += "<value>" + value + "</value>";
  return body + "</" + category + "></m>";
}

// One shape over one value kind: the host's flag byte for "a value is held" is `held`.
template <typename Library, typename HostValue>
void ExpectOptionalShape(const char* category, const char* flag, bool held, const HostValue& sample,
                         const std::string& sampleText) {
  using Host = HostOptional<HostValue>;
  using Form = Serialization::Form<Library>;
  ASSERT_EQ(sizeof(Library), sizeof(Host));
  EXPECT_EQ(alignof(Library), alignof(Host));

  // A default optional holds nothing: the host reads its flag as "empty".
  const Library fresh;
  EXPECT_EQ(AsHost<Host>(fresh).flag, !held);

  // Host-built, holding a value: the library writes the value.
  const Host full{held, sample};
  EXPECT_TRUE(AsLibrary<Library>(full).HasValue());
  EXPECT_EQ(Written([&](Serialization::Serializer& w) { Form::Write(w, ElementDescriptor("m"), AsLibrary<Library>(full)); }),
            Packet(OptionalBody(category, flag, held, sampleText)));

  // Host-built, empty: only the flag goes.
  const Host empty{!held, sample};
  EXPECT_TRUE(AsLibrary<Library>(empty).IsNull());
  EXPECT_EQ(Written([&](Serialization::Serializer& w) { Form::Write(w, ElementDescriptor("m"), AsLibrary<Library>(empty)); }),
            Packet(OptionalBody(category, flag, !held, "")));

  // Filled by the library from a packet: the host sees its flag as "held" and the value behind it.
  const std::string packet = Packet(OptionalBody(category, flag, held, sampleText));
  Library filled;
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  Form::Read(reader, ElementDescriptor("m"), filled);
  const Host& seen = AsHost<Host>(filled);
  EXPECT_EQ(seen.flag, held);
  EXPECT_EQ(std::memcmp(&seen.value, &sample, sizeof sample), 0);
}

TEST(HostViewKinds, OptionalShapesAndTheirFlags) {
  {
    SCOPED_TRACE("optional_type of u32");
    ExpectOptionalShape<Core::Optional<uint32_t>>("optional_type", "is_null", false, uint32_t{7}, "7");
  }
  {
    SCOPED_TRACE("checked_type of u32");
    ExpectOptionalShape<Core::CheckedOptional<uint32_t>>("checked_type", "is_init", true, uint32_t{7}, "7");
  }
  {
    SCOPED_TRACE("optional of u32");
    ExpectOptionalShape<Core::FlaggedOptional<uint32_t>>("optional", "is_init", true, uint32_t{7}, "7");
  }
  {
    SCOPED_TRACE("optional_type of GUID");
    ExpectOptionalShape<Core::Optional<Common::Guid>>("optional_type", "is_null", false, kHostGuid, kHostGuidText);
  }
  {
    SCOPED_TRACE("checked_type of GUID");
    ExpectOptionalShape<Core::CheckedOptional<Common::Guid>>("checked_type", "is_init", true, kHostGuid, kHostGuidText);
  }
  {
    SCOPED_TRACE("optional of GUID");
    ExpectOptionalShape<Core::FlaggedOptional<Common::Guid>>("optional", "is_init", true, kHostGuid, kHostGuidText);
  }
  // An optional GUID is the flag and the 16 bytes, nothing between.
  EXPECT_EQ(sizeof(Core::CheckedOptional<Common::Guid>), 17u);
}

// ---- The shared byte buffer ----------------------------------------------------------------------------

// Our packet writer, noting which blob operation each value came through.
class BlobRecording : public Serialization::XMLPacketSerializer {
 public:
  BlobRecording() : XMLPacketSerializer(2, 0) {}
  Serializer& WriteBlob(const ElementDescriptor& e, const std::vector<uint8_t>& value) override {
    calls.push_back("WriteBlob " + e.name);
    return XMLPacketSerializer::WriteBlob(e, value);
  }
  Serializer& WriteSharedBlob(const ElementDescriptor& e, const Serialization::SharedBuffer& value) override {
    calls.push_back("WriteSharedBlob " + e.name + " " + std::to_string(value.size));
    return XMLPacketSerializer::WriteSharedBlob(e, value);
  }
  std::vector<std::string> calls;
};

TEST(HostViewKinds, SharedBufferLayout) {
  {
    using L = Serialization::SharedBuffer;
    using H = HostSharedBuffer;
    hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(data), HOSTVIEW_MEMBER(size)});
    EXPECT_TRUE((std::is_same_v<decltype(L::data), boost::shared_array<uint8_t>>));
  }

  using L = AccessManagement::GenericAccount;
  using H = HostGenericAccount;
  hostview::ExpectLayout<L, H>({HOSTVIEW_MEMBER(Address), HOSTVIEW_MEMBER(ResourceType), HOSTVIEW_MEMBER(Ticket)});
  EXPECT_TRUE((std::is_same_v<decltype(L::Ticket), Serialization::SharedBuffer>));
}

// A host-built account goes out with its ticket, which the request shares rather than copies; the ticket
// reaches the serializer through its shared-buffer operation with the buffer's size.
TEST(HostViewKinds, HostBuiltTicketIsSharedAndWrittenAsASharedBlob) {
  using Vault = AccessManagement::ProfileVault;
  ASSERT_EQ(sizeof(AccessManagement::GenericAccount), sizeof(HostGenericAccount));
  xidltest::HostProxy<Vault> proxy;
  ASSERT_NE(proxy.api, nullptr);
  HostGenericAccount host{u"s3://b", 7, {boost::shared_array<uint8_t>(new uint8_t[3]{'t', 'k', '!'}), 2}};
  test::ChannelAnswer answer = test::ReplyWith(xidltest::HostProxy<Vault>::Reply("AddGenericAccount", ""));
  answer.keepRequest = true;
  proxy.channel->Script(answer);
  AccessManagement::GenericRegistration registration;
  EXPECT_EQ(proxy.api->AddGenericAccount({}, {}, AsLibrary<AccessManagement::GenericAccount>(host), registration).GetCode(),
            0u);
  const std::string zero = hostview::kZeroGuidText;
  EXPECT_EQ(proxy.channel->LastPacket(),
            xidltest::HostProxy<Vault>::Request(
                "AddGenericAccount",
                "<callInfo><ExecutableName></ExecutableName><ModuleName></ModuleName><QueryTag>0</QueryTag></callInfo>"
                "<spec><TargetMachineID>" + zero + "</TargetMachineID></spec>"
                "<account><Address>s3://b</Address><ResourceType>7</ResourceType><Ticket>dGs=</Ticket></account>"
                "<result><Address></Address><ResourceType>0</ResourceType><EntryID>" + zero + "</EntryID></result>"));
  ASSERT_EQ(proxy.channel->Kept().size(), 1u);
  EXPECT_GE(host.Ticket.data.use_count(), 2);

  BlobRecording recording;
  proxy.channel->Kept()[0]->Write(recording);
  EXPECT_EQ(recording.calls, (std::vector<std::string>{"WriteSharedBlob Ticket 2"}));
  proxy.channel->Kept().clear();
  EXPECT_EQ(host.Ticket.data.use_count(), 1);
}

// ---- Containers ----------------------------------------------------------------------------------------

// The container members the declarations spell with the standard containers: a host built with the same
// standard library hands over and receives exactly these types.
TEST(HostViewKinds, ContainerKindsAreTheStandardOnes) {
  using namespace DiskManagement;
  EXPECT_TRUE((std::is_same_v<decltype(Operation::Targets), std::list<uint32_t>>)) << "Operation::Targets";
  EXPECT_TRUE((std::is_same_v<decltype(OperatingSystem::PossibleBootTypes), std::vector<uint32_t>>))
      << "OperatingSystem::PossibleBootTypes";
  EXPECT_TRUE((std::is_same_v<decltype(Volume::MountPoints), std::set<std::u16string>>)) << "Volume::MountPoints";
  EXPECT_TRUE((std::is_same_v<decltype(Context::Space), std::list<SubDisk>>)) << "Context::Space";
  EXPECT_TRUE((std::is_same_v<decltype(Computer::Disks), std::vector<std::shared_ptr<Disk>>>)) << "Computer::Disks";
  EXPECT_TRUE((std::is_same_v<decltype(View::Target), std::shared_ptr<Computer>>)) << "View::Target";
  EXPECT_TRUE((std::is_same_v<TypeTraitsList, std::shared_ptr<std::vector<Serialization::MetaInfoTrait>>>))
      << "TypeTraitsList";
}

}  // namespace
