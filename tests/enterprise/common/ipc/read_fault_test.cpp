// A read fault met while a reply is read becomes the call's result; the reply's own error wins over it.
#include <gtest/gtest.h>

#include "enterprise/common/ipc/request_impl.h"
#include "host/fake_channel.h"

namespace faulttest {

// Reads as a read fault whenever its element holds "bad", as an envelope naming no kind does.
struct Probe {
  uint32_t Value = 0;
};

inline Serialization::Serializer& operator<<(Serialization::Serializer& s, const Probe& v) {
  return s.WriteUInt32(ElementDescriptor("Value"), v.Value);
}
inline Serialization::Deserializer& operator>>(Serialization::Deserializer& d, Probe& v) {
  d.ReadUInt32(ElementDescriptor("Value"), v.Value);
  bool bad = false;
  try {
    d.ReadBool(ElementDescriptor("bad"), bad);
  } catch (const Common::Error&) {
  }
  if (bad) Serialization::RaiseReadFault(Common::Error(0x9C0006, u"No factory has been found.", Common::SourceLocation{}));
  return d;
}

}  // namespace faulttest

namespace {

using Binding::Detail::CallRemoteMethod;
using Binding::Detail::MethodSpec;
using Binding::Detail::ParameterSpec;

constexpr MethodSpec kMethod{9002, 1, "DemoManager", "Get", 6, 1};
constexpr ParameterSpec kParams[] = {{"first", 0}, {"second", 0}};

TEST(ReadFault, BecomesTheResultAndLaterArgumentsAreStillRead) {
  struct Case {
    const char* label;
    std::string first;
    Common::Error replyResult;
    uint32_t code;
  } cases[] = {
      {"clean reply", "<first><Value>4</Value></first>", {}, 0},
      {"fault", "<first><Value>4</Value><bad>1</bad></first>", {}, 0x9C0006},
      {"reply error wins", "<first><Value>4</Value><bad>1</bad></first>",
       Common::Error(0x40005, u"busy", Common::SourceLocation{}), 0x40005},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::FakeChannel channel;
    channel.Script(test::ReplyWith(
        test::ReplyPacket("DemoManager", "Get", c.first + "<second><Value>9</Value></second>"), c.replyResult));
    faulttest::Probe first, second;
    Common::Error result = CallRemoteMethod<void(faulttest::Probe&, faulttest::Probe&)>(&channel, kMethod, kParams,
                                                                                           first, second);
    EXPECT_EQ(result.GetCode(), c.code);
    EXPECT_EQ(first.Value, 4u);
    EXPECT_EQ(second.Value, 9u);
  }
  // The next call on the thread starts clean.
  test::FakeChannel channel;
  channel.Script(test::ReplyWith(test::ReplyPacket("DemoManager", "Get", "")));
  faulttest::Probe first, second;
  EXPECT_EQ(CallRemoteMethod<void(faulttest::Probe&, faulttest::Probe&)>(&channel, kMethod, kParams, first, second)
                .GetCode(),
            0u);
}

}  // namespace
