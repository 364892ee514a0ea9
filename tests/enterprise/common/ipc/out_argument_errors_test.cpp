// An out-argument the reply cannot stand for costs that argument alone: it keeps what it held or read, the
// later arguments are still read, and the call's result is the reply's.
#include <gtest/gtest.h>

#include "enterprise/common/ipc/request_impl.h"
#include "host/fake_channel.h"

namespace argtest {

// Its reader raises whenever its element holds "bad", after "Value" was read, as a polymorphic value of a
// known kind without its fields does.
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
  if (bad) throw Common::Error(0x9C0006, u"No factory has been found.", Common::SourceLocation{});
  return d;
}

}  // namespace argtest

namespace {

using Binding::Detail::CallRemoteMethod;
using Binding::Detail::MethodSpec;
using Binding::Detail::ParameterSpec;

constexpr MethodSpec kMethod{9002, 1, "DemoManager", "Get", 6, 1};
constexpr ParameterSpec kParams[] = {{"first", 0}, {"second", 0}};

TEST(OutArgumentErrors, CostTheArgumentAloneAndNeverTheResult) {
  struct Case {
    const char* label;
    std::string first;
    Common::Error replyResult;
    uint32_t code;
    uint32_t firstValue;
  } cases[] = {
      {"clean reply", "<first><Value>4</Value></first>", {}, 0, 4},
      {"reader raises", "<first><Value>4</Value><bad>1</bad></first>", {}, 0, 4},
      {"argument missing", "", {}, 0, 1},
      // The host's channel hands back its own result; the reply's packet is read all the same.
      {"reply error", "<first><Value>4</Value><bad>1</bad></first>",
       Common::Error(0x40005, u"busy", Common::SourceLocation{}), 0x40005, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::FakeChannel channel;
    channel.Script(test::ReplyWith(
        test::ReplyPacket("DemoManager", "Get", c.first + "<second><Value>9</Value></second>"), c.replyResult));
    argtest::Probe first, second;
    first.Value = 1;
    Common::Error result = CallRemoteMethod<void(argtest::Probe&, argtest::Probe&)>(&channel, kMethod, kParams,
                                                                                       first, second);
    EXPECT_EQ(result.GetCode(), c.code);
    EXPECT_EQ(first.Value, c.firstValue);
    EXPECT_EQ(second.Value, 9u);
  }
}

}  // namespace
