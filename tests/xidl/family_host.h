#pragma once
// What the family tests share: the built libvantrel.so loaded as a host loads it, a proxy made by its
// CreateProxy over the fake channel, and the packets written by hand that the calls must produce.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "enterprise/common/ipc/component.h"
#include "enterprise/common/ipc/request.h"
#include "component_table.h"
#include "enterprise/serialize/xml_serializer.h"
#include "host/fake_channel.h"

namespace xidltest {

// Sample GUIDs as packets write them, shared by the family tests (`using namespace xidltest::guids;`).
namespace guids {
inline const std::string kZero = "00000000-0000-0000-0000-000000000000";
inline const std::string kA = "01234567-89AB-CDEF-0123-456789ABCDEF";
inline const std::string kB = "11111111-2222-3333-4444-555555555555";
inline const std::string kC = "CCCCCCCC-0000-1111-2222-333333333333";
}  // namespace guids

using CreateProxyFn = int32_t (*)(uint32_t, const std::shared_ptr<Channel>&, ComponentManagement::Component**);

inline CreateProxyFn LibraryCreateProxy() {
  static void* const library = dlopen(VANTREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  return library ? reinterpret_cast<CreateProxyFn>(dlsym(library, "CreateProxy")) : nullptr;
}

inline std::string Packet(const std::string& body) { return "\xEF\xBB\xBF<XML_SERIALIZER>" + body + "</XML_SERIALIZER>"; }

inline std::string RequestPacket(const std::string& interfaceName, const std::string& method, const std::string& body) {
  const std::string element = "request_" + interfaceName + "_" + method;
  return Packet("<" + element + ">" + body + "</" + element + ">");
}

// The component table's row of the component whose interface is Interface: the row whose interface name
// mangles to Interface's cast name. A type with no row gets an empty row, which makes no proxy.
template <typename Interface>
const ComponentRow& RowOf() {
  static const ComponentRow row = [] {
    for (const auto& [id, candidate] : ReadComponentTable()) {
      if (MangledPointerName(candidate.interface) == Common::CastName<Interface>()) return candidate;
    }
    ADD_FAILURE() << "no component table row for " << Common::CastName<Interface>();
    return ComponentRow{};
  }();
  return row;
}

// A proxy of the library over a fake channel, reached as the host reaches it: through the cast by name.
// Made without arguments, it is the component of Interface's table row, cast by the row's interface name.
template <typename Interface>
struct HostProxy {
  std::shared_ptr<test::FakeChannel> channel = std::make_shared<test::FakeChannel>();
  std::unique_ptr<ComponentManagement::Component> component;
  Interface* api = nullptr;

  HostProxy() : HostProxy(RowOf<Interface>().id, MangledPointerName(RowOf<Interface>().interface).c_str()) {}
  HostProxy(uint32_t id, const char* castName) {
    CreateProxyFn create = LibraryCreateProxy();
    EXPECT_NE(create, nullptr) << dlerror();
    if (!create) return;
    ComponentManagement::Component* made = nullptr;
    EXPECT_EQ(create(id, channel, &made), 0);
    component.reset(made);
    if (made) api = static_cast<Interface*>(made->Cast(castName));
  }

  // The interface's element name in packets: its unqualified name.
  static std::string InterfaceName() {
    const std::string& qualified = RowOf<Interface>().interface;
    return qualified.substr(qualified.rfind(':') + 1);
  }
  // The request packet of `method` holding `body`, and a reply packet to it, as the host's channel sees them.
  static std::string Request(const std::string& method, const std::string& body) {
    return RequestPacket(InterfaceName(), method, body);
  }
  static std::string Reply(const std::string& method, const std::string& body) {
    return test::ReplyPacket(InterfaceName(), method, body);
  }
};

// The component part as the host sees it: id, name, version, and the proxy's own cast name.
inline void ExpectComponent(ComponentManagement::Component& component, uint32_t id, const std::string& name,
                            uint32_t version, const char* proxyCast) {
  EXPECT_EQ(component.GetComponentId(), id);
  EXPECT_EQ(component.GetName(), name);
  EXPECT_EQ(component.GetVersion(), version);
  EXPECT_EQ(component.Reserved1(), 1u);
  EXPECT_NE(component.Cast(proxyCast), nullptr);
}

// What a whole packet holds inside its root element.
inline std::string PacketBody(const std::string& packet) {
  const size_t head = Packet("").find("</XML_SERIALIZER>");
  const size_t tail = std::string("</XML_SERIALIZER>").size();
  return packet.size() < head + tail ? std::string() : packet.substr(head, packet.size() - head - tail);
}

// A reply whose "result" carries `error`, in the wire form our packet writer gives it.
inline std::string FailedReplyPacket(const std::string& interfaceName, const std::string& method,
                                     const Common::Error& error, const std::string& body) {
  Serialization::XMLPacketSerializer writer(2, 0);
  writer.WriteError(ElementDescriptor("result"), error);
  std::vector<uint8_t> bytes;
  writer.GetData(bytes);
  const std::string result = PacketBody(std::string(bytes.begin(), bytes.end()));
  const std::string element = "reply_" + interfaceName + "_" + method;
  return Packet("<" + element + ">" + result + body + "</" + element + ">");
}

// The position of a virtual operation in its class's table, from its member-function pointer (the
// Itanium form holds one more than the slot's byte offset).
template <typename Member>
size_t SlotOf(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(uintptr_t));
  uintptr_t words[2];
  std::memcpy(words, &member, sizeof(words));
  return (words[0] - 1) / sizeof(void*);
}

// What `write` writes through our packet writer set to `version`; the writer must leave the version as it found it.
template <typename Write>
std::string Written(Write write, uint64_t version = 0) {
  Serialization::XMLPacketSerializer writer(2, 0);
  writer.SetVersion(version);
  write(writer);
  EXPECT_EQ(writer.GetVersion(), version);
  std::vector<uint8_t> bytes;
  writer.GetData(bytes);
  return std::string(bytes.begin(), bytes.end());
}

// `start` with `body` (a packet's content) read into it through our packet reader.
template <typename T>
T ReadBody(const std::string& body, T start) {
  const std::string packet = Packet(body);
  Serialization::XMLPacketDeserializer reader(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), 0);
  reader >> start;
  return start;
}

// A type's trait list: exactly ("Is", "StringValue", its qualified name), the same list on every call.
inline void ExpectTypeTraits(const TypeTraitsList& (*accessor)(), const std::string& type) {
  const TypeTraitsList& traits = accessor();
  ASSERT_NE(traits, nullptr);
  ASSERT_EQ(traits->size(), 1u);
  EXPECT_STREQ((*traits)[0].name, "Is");
  EXPECT_STREQ((*traits)[0].kind, "StringValue");
  EXPECT_EQ((*traits)[0].value, type);
  EXPECT_EQ(&accessor(), &traits);
}

inline const char kTraitsOpen[] = "<traits><trait  name=\"Is\" type=\"StringValue\">";
inline std::string Traits(const std::string& type) { return kTraitsOpen + type + "</trait></traits>"; }

}  // namespace xidltest
