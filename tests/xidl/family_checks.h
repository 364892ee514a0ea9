#pragma once
// Checks the family tests share: the component information a family registers at load, as its consumers
// see it through the registry, and one remote call's request as the host's channel sees it.
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "enterprise/common/ipc/component_info.h"
#include "enterprise/common/ipc/request_impl.h"
#include "enterprise/serialize/whole_containers.h"
#include "family_host.h"

namespace xidltest {

struct ExpectedInfo {
  uint32_t id, flags, version, oldest, reserved, methods;
  uint32_t first, second;  // the record of every method
  uint64_t tag;
  const char* file;
  uint32_t line;
};

inline void ExpectComponentInfo(const ExpectedInfo& e) {
  SCOPED_TRACE(e.id);
  Core::ComponentInfo* info = ComponentInfoRegistry::Find(e.id);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetComponentId(), e.id);
  EXPECT_EQ(info->GetFlags(), e.flags);
  EXPECT_EQ(info->GetVersion(), e.version);
  EXPECT_EQ(info->GetOldestVersion(), e.oldest);
  EXPECT_EQ(info->GetReserved(), e.reserved);
  for (int32_t index = 1; index <= static_cast<int32_t>(e.methods); ++index) {
    MethodInfo record{77, 77};
    EXPECT_EQ(info->GetMethodInfo(index, &record).GetCode(), 0u) << index;
    EXPECT_EQ(record.first, e.first);
    EXPECT_EQ(record.second, e.second);
  }
  for (int32_t index : {0, static_cast<int32_t>(e.methods) + 1}) {
    MethodInfo untouched{5, 6};
    Common::Error error = info->GetMethodInfo(index, &untouched);
    EXPECT_EQ(error.GetCode(), 0xB9000Cu) << index;
    ASSERT_NE(error.GetRecord(), nullptr);
    EXPECT_EQ(error.GetRecord()->lineTag, e.tag);
    EXPECT_STREQ(error.GetRecord()->function, "GetMethodInfo");
    EXPECT_STREQ(error.GetRecord()->file, e.file);
    EXPECT_EQ(error.GetRecord()->line, e.line);
    EXPECT_EQ(untouched.first, 5u);
    EXPECT_EQ(untouched.second, 6u);
  }
}

// One method called on a fresh proxy whose channel answers an empty reply: the request packet holds `body`,
// and the request names the component, ordinal, interface version and method version.
struct ExpectedRequest {
  uint32_t id;
  const char* interfaceName;
  uint64_t version;
};

template <typename Interface>
struct MethodCase {
  uint32_t ordinal;
  const char* method;
  uint64_t since;
  std::function<Common::Error(Interface&)> call;
  std::string body;
};

template <typename Interface>
void ExpectRequests(const ExpectedRequest& e, const char* castName, const std::vector<MethodCase<Interface>>& cases) {
  for (const MethodCase<Interface>& c : cases) {
    SCOPED_TRACE(c.method);
    HostProxy<Interface> proxy(e.id, castName);
    ASSERT_NE(proxy.api, nullptr);
    test::ChannelAnswer answer = test::ReplyWith(test::ReplyPacket(e.interfaceName, c.method, ""));
    answer.keepRequest = true;
    proxy.channel->Script(answer);
    EXPECT_EQ(c.call(*proxy.api).GetCode(), 0u);
    EXPECT_EQ(proxy.channel->LastPacket(), RequestPacket(e.interfaceName, c.method, c.body));
    ASSERT_EQ(proxy.channel->Kept().size(), 1u);
    auto& request = static_cast<Binding::Detail::RequestBase&>(*proxy.channel->Kept()[0]);
    EXPECT_EQ(request.GetComponentId(), e.id);
    EXPECT_EQ(request.GetMethodOrdinal(), c.ordinal);
    EXPECT_EQ(request.GetInterfaceVersion(), e.version);
    EXPECT_EQ(request.GetMethodVersion(), c.since);
  }
}

// The same, for the component of Interface's table row: its id, interface name and version come from the row.
template <typename Interface>
void ExpectRequests(const std::vector<MethodCase<Interface>>& cases) {
  const ComponentRow& row = RowOf<Interface>();
  ExpectRequests<Interface>({row.id, HostProxy<Interface>::InterfaceName().c_str(), row.version},
                            MangledPointerName(row.interface).c_str(), cases);
}

// One call whose request the channel keeps, written again through a serializer that takes whole
// containers: the hand-overs that serializer saw, and the packet it wrote.
struct WholeWrite {
  std::vector<std::string> calls;
  std::string packet;
};

template <typename Interface>
WholeWrite KeptThroughWholeContainers(HostProxy<Interface>& proxy, const char* interfaceName, const char* method,
                                      const std::function<Common::Error(Interface&)>& call) {
  WholeWrite written;
  if (!proxy.api) {
    ADD_FAILURE() << "no proxy";
    return written;
  }
  test::ChannelAnswer answer = test::ReplyWith(test::ReplyPacket(interfaceName, method, ""));
  answer.keepRequest = true;
  proxy.channel->Script(answer);
  EXPECT_EQ(call(*proxy.api).GetCode(), 0u);
  if (proxy.channel->Kept().size() != 1) {
    ADD_FAILURE() << "the channel kept " << proxy.channel->Kept().size() << " requests";
    return written;
  }
  serialize_test::WholeContainers whole;
  proxy.channel->Kept()[0]->Write(whole);
  std::vector<uint8_t> bytes;
  whole.inner.GetData(bytes);
  written.calls = whole.calls;
  written.packet.assign(bytes.begin(), bytes.end());
  return written;
}

// A Common::Credentials element as its writer gives it; `version` when the element switches the writer to 1.
inline std::string Credentials(const char* name, const std::string& user, const std::string& password, bool version) {
  return std::string("<") + name + (version ? " version=\"1\"" : "") + "><UserName>" + user + "</UserName><Password>" +
         password + "</Password>" + Traits("Common::Credentials") + "</" + name + ">";
}

// One call whose request the channel keeps, written again through our packet writer set to `version`: the
// packet. The writer must be back at `version` afterwards.
template <typename Interface>
std::string KeptWrittenAt(HostProxy<Interface>& proxy, const std::string& method, uint64_t version,
                          const std::function<Common::Error(Interface&)>& call) {
  if (!proxy.api) {
    ADD_FAILURE() << "no proxy";
    return {};
  }
  test::ChannelAnswer answer = test::ReplyWith(HostProxy<Interface>::Reply(method, ""));
  answer.keepRequest = true;
  proxy.channel->Script(answer);
  EXPECT_EQ(call(*proxy.api).GetCode(), 0u);
  if (proxy.channel->Kept().size() != 1) {
    ADD_FAILURE() << "the channel kept " << proxy.channel->Kept().size() << " requests";
    return {};
  }
  return Written([&](Serialization::Serializer& w) { proxy.channel->Kept()[0]->Write(w); }, version);
}

// A reply whose result is an error, with `body` after it: the call returns that error and reads nothing.
template <typename Interface>
void ExpectCallFailsWithTheReplyResult(HostProxy<Interface>& proxy, const char* interfaceName, const char* method,
                                       const std::string& body, const std::function<Common::Error(Interface&)>& call) {
  ASSERT_NE(proxy.api, nullptr);
  const Common::Error failure(0x4000E, Common::SourceLocation{});
  proxy.channel->Script(test::ReplyWith(FailedReplyPacket(interfaceName, method, failure, body), failure));
  EXPECT_EQ(call(*proxy.api).GetCode(), 0x4000Eu);
}

// One out-argument read back from replies. Each case's packet answers a call on a fresh proxy of
// Interface's table row (the channel returns the case's result with it); the call starts from `start` and
// must return the case's result, and what `seen` makes of the out-argument (the out-argument itself when not
// given) must then equal the case's `after`. `also`, when given, checks more of each call (e.g. its request).
template <typename Seen>
struct ReplyCase {
  const char* label;
  std::string packet;
  Common::Error result;
  Seen after;
};

template <typename Interface, typename Value, typename Seen = Value>
void ExpectOutArgumentFromReplies(const Value& start, const std::vector<ReplyCase<Seen>>& cases,
                                  const std::function<Common::Error(Interface&, Value&)>& call,
                                  const std::function<Seen(const Value&)>& seen = {},
                                  const std::function<void(HostProxy<Interface>&)>& also = {}) {
  for (const ReplyCase<Seen>& c : cases) {
    SCOPED_TRACE(c.label);
    HostProxy<Interface> proxy;
    ASSERT_NE(proxy.api, nullptr);
    proxy.channel->Script(test::ReplyWith(c.packet, c.result));
    Value value = start;
    EXPECT_EQ(call(*proxy.api, value).GetCode(), c.result.GetCode());
    if (also) also(proxy);
    if constexpr (std::is_same_v<Seen, Value>) {
      if (!seen) {
        EXPECT_EQ(value, c.after);
        continue;
      }
    }
    EXPECT_EQ(seen(value), c.after);
  }
}

// The same for replies that succeed: each case's `body` goes into a reply to `method`.
template <typename Seen>
struct ReplyBodyCase {
  const char* label;
  std::string body;
  Seen after;
};

template <typename Interface, typename Value, typename Seen = Value>
void ExpectOutArgumentFromReplyBodies(const char* method, const Value& start,
                                      const std::vector<ReplyBodyCase<Seen>>& cases,
                                      const std::function<Common::Error(Interface&, Value&)>& call,
                                      const std::function<Seen(const Value&)>& seen = {}) {
  std::vector<ReplyCase<Seen>> replies;
  for (const ReplyBodyCase<Seen>& c : cases) {
    replies.push_back({c.label, HostProxy<Interface>::Reply(method, c.body), {}, c.after});
  }
  ExpectOutArgumentFromReplies<Interface, Value, Seen>(start, replies, call, seen);
}

// A container field written by a writer at several versions: its items carry the module version only when
// they switch the writer to it, and the writer is back at its own version afterwards. `wire` gives the
// expected body for an item version attribute (empty or ` version="N"`).
template <typename T>
void ExpectItemVersionSwitch(const char* field, const T& value, uint64_t moduleVersion,
                             const std::function<std::string(const std::string&)>& wire) {
  for (uint64_t version : {uint64_t{0}, moduleVersion - 1, moduleVersion, moduleVersion + 1}) {
    SCOPED_TRACE(version);
    Serialization::XMLPacketSerializer writer(2, 0);
    writer.SetVersion(version);
    Serialization::WriteField(writer, field, value);
    EXPECT_EQ(writer.GetVersion(), version);
    std::vector<uint8_t> bytes;
    writer.GetData(bytes);
    const std::string attribute =
        version == moduleVersion ? std::string() : " version=\"" + std::to_string(moduleVersion) + "\"";
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), Packet(wire(attribute)));
  }
}

}  // namespace xidltest
