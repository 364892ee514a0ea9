// The request runtime end to end over the fake host: what each mode writes and reads back, who owns the
// request and the reply on every path, and what a call returns.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/common/error_wire.h"
#include "core/common/text.h"
#include "enterprise/common/ipc/request_impl.h"
#include "enterprise/serialize/base64.h"
#include "enterprise/serialize/blowfish_obscurer.h"
#include "host/fake_channel.h"

namespace {

using Binding::Detail::CallRemoteMethod;
using Binding::Detail::MethodSpec;
using Binding::Detail::ParameterSpec;
using test::ChannelAnswer;
using test::FakeChannel;

// Requests built from this report component id 9001, method ordinal 3 and interface version 6, and
// the two names form the element request_DemoManager_Touch.
constexpr MethodSpec kMethod{9001, 3, "DemoManager", "Touch", 6, 2};
// Packets start with the UTF-8 byte order mark. The last hex escape ends at the angle bracket
// because that is not a hex digit.
const std::string kHead = "\xEF\xBB\xBF<XML_SERIALIZER>";
const std::string kTail = "</XML_SERIALIZER>";

// Gives the exact packet expected on the wire, so the comparisons also catch stray elements and
// whitespace.
std::string Request(const std::string& body) {
  return kHead + "<request_DemoManager_Touch>" + body + "</request_DemoManager_Touch>" + kTail;
}

std::string Reply(const std::string& body) { return test::ReplyPacket("DemoManager", "Touch", body); }

TEST(RequestRuntime, MethodWithoutParametersWritesAnEmptyElement) {
  FakeChannel channel;
  // The reply holds an element that no parameter asks for; it must be ignored, not reported.
  channel.Script(test::ReplyWith(Reply("<extra>1</extra>")));
  Common::Error result = CallRemoteMethod<void()>(&channel, kMethod, nullptr);
  EXPECT_EQ(result.GetCode(), 0u);
  EXPECT_EQ(channel.LastPacket(), Request(""));
}

// Which modes send a string, obscured or not, and which read it back.
TEST(RequestRuntime, StringModes) {
  // One row for each mode, giving what must happen to a string argument.
  struct Case {
    uint32_t mode;
    bool sent;
    bool obscured;
    bool readBack;
  };
  // The low two bits choose the direction: 0 and 3 send and read back, 1 only sends, 2 only reads
  // back. Adding 4 obscures the text, so 5 sends obscured and reads nothing. Mode 6 sends nothing,
  // which is why its obscured column is false although its reply is read as obscured. Mode 8 does
  // neither.
  const Case cases[] = {{0, true, false, true},  {1, true, false, false}, {2, false, false, true},
                        {3, true, false, true},  {4, true, true, true},   {5, true, true, false},
                        {6, false, false, true}, {7, true, true, true},   {8, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeChannel channel;
    std::u16string replyText = u"from reply";
    std::u16string wire = replyText;
    // The reply has to be in the form the mode expects, otherwise modes 4, 6 and 7 would not get
    // the plain text back.
    if (c.mode >= 4 && c.mode < 8) Serialization::ObscureString(wire, replyText);
    channel.Script(test::ReplyWith(Reply("<note>" + Common::ToUtf8(wire.c_str()) + "</note>")));
    std::u16string note = u"mine";
    const ParameterSpec params[] = {{"note", c.mode}};
    EXPECT_EQ(CallRemoteMethod<void(std::u16string&)>(&channel, kMethod, params, note).GetCode(), 0u);
    const std::string packet = channel.LastPacket();
    if (!c.sent) {
      EXPECT_EQ(packet, Request(""));
    } else if (!c.obscured) {
      EXPECT_EQ(packet, Request("<note>mine</note>"));
    } else {
      // Skips the six characters of the opening tag, then cuts at the closing one.
      std::string inner = packet.substr(packet.find("<note>") + 6);
      inner = inner.substr(0, inner.find("</note>"));
      std::u16string plain;
      // Undoes the obscuring rather than comparing with a fixed text, so the test rests on the
      // round trip and not on particular output.
      ASSERT_TRUE(Serialization::TryUnobscureString(plain, Common::ToUtf16(inner.c_str())));
      EXPECT_EQ(plain, u"mine");
      EXPECT_NE(inner, "mine");
    }
    // A mode that does not read back must leave the caller's string alone even though the reply
    // carries a value for it.
    EXPECT_EQ(note, c.readBack ? replyText : u"mine");
  }
}

// Both parameters use mode 0, so they are sent and read back. Each is looked up by its element
// name, so order, gaps and foreign elements do not matter, but an error result stops the reading
// altogether.
TEST(RequestRuntime, OutArgumentsReadOnlyOnSuccessAndByName) {
  const ParameterSpec params[] = {{"state", 0}, {"id", 0}};
  struct Case {
    const char* label;
    std::string body;
    Common::Error result;
    uint32_t state;
    bool guidRead;
  };
  Common::Guid replyGuid("0F8FAD5B-D9CB-469F-A165-70867728950E");
  const std::string guidText = "<id>0F8FAD5B-D9CB-469F-A165-70867728950E</id>";
  Common::Error failure(0x40001, u"failed", Common::SourceLocation{1, "f", "g", 2});
  std::vector<Case> cases = {
      {"both", "<state>7</state>" + guidText, {}, 7, true},
      {"state missing: the id is still found by name", guidText, {}, 3, true},
      {"reordered: each is found by name", guidText + "<state>7</state>", {}, 7, true},
      {"another element between: both found", "<state>7</state><other/>" + guidText, {}, 7, true},
      {"error result leaves both", "<state>7</state>" + guidText, failure, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeChannel channel;
    std::string packet = Reply(c.body);
    // An error has to appear in the packet as well as in the channel's answer. The packet made by
    // the helper must contain the text AQ== where the encoded result goes; without it, find
    // returns npos and replace throws.
    if (!c.result.IsEmpty()) {
      uint32_t size = 0;
      uint8_t* bytes = Common::SerializeError(c.result, &size);
      std::string encoded = Serialization::EncodeBase64(bytes, size);
      // SerializeError hands over an array that the caller must free; the base64 text is already a
      // separate copy.
      delete[] bytes;
      packet.replace(packet.find("AQ=="), 4, encoded);
    }
    channel.Script(test::ReplyWith(packet, c.result));
    // Starting at 3 rather than 0 tells an argument left alone from one that was reset.
    uint32_t state = 3;
    Common::Guid id;
    Common::Error result = CallRemoteMethod<void(uint32_t&, Common::Guid&)>(&channel, kMethod, params, state, id);
    EXPECT_EQ(result.GetCode(), c.result.GetCode());
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(id == replyGuid, c.guidRead);
    // The starting values go out in every case, since the request is written before the reply is
    // known.
    EXPECT_EQ(channel.LastPacket(),
              Request("<state>3</state><id>00000000-0000-0000-0000-000000000000</id>"));
  }
}

// A value whose copy fails: the builder cannot make the request.
struct Exploding {
  // Declaring a copy constructor suppresses the implicit default one, which the test needs to make
  // its value.
  Exploding() = default;
  Exploding(const Exploding&) { throw Common::Error(0x40002, u"copy failed", Common::SourceLocation{}); }
};
// Needed so that the request template compiles for this type; the copy fails before anything is
// sent.
Serialization::Serializer& operator<<(Serialization::Serializer& s, const Exploding&) { return s; }

// The builder copies the argument into the request. An exception thrown by that copy comes back as
// the call's result instead of reaching the caller, and the channel sees no call.
TEST(RequestRuntime, FailedBuildReturnsItsErrorWithoutCallingTheChannel) {
  FakeChannel channel;
  Exploding value;
  const ParameterSpec params[] = {{"value", 0}};
  Common::Error result = CallRemoteMethod<void(const Exploding&)>(&channel, kMethod, params, value);
  EXPECT_EQ(result.GetCode(), 0x40002u);
  EXPECT_EQ(channel.Calls(), 0u);
}

// Mode 4 sends and reads back a string, but a number cannot be obscured, so the argument is
// dropped in both directions. The call still succeeds and count stays 1 despite the 9 in the
// reply.
TEST(RequestRuntime, ObscureFlagOnANumberIsNotWrittenNorRead) {
  FakeChannel channel;
  channel.Script(test::ReplyWith(Reply("<count>9</count>")));
  uint32_t count = 1;
  const ParameterSpec params[] = {{"count", 4}};
  EXPECT_EQ(CallRemoteMethod<void(uint32_t&)>(&channel, kMethod, params, count).GetCode(), 0u);
  EXPECT_EQ(channel.LastPacket(), Request(""));
  EXPECT_EQ(count, 1u);
}

// Covers which error a call returns and who owns the request and the reply afterwards. The
// channel's own error comes first, then the reply's result, and success without a reply object is
// an error of its own.
TEST(ExecuteRequest, ChannelAnswers) {
  Common::Error channelError(0x40003, u"down", Common::SourceLocation{});
  Common::Error replyResult(0x40004, u"refused", Common::SourceLocation{});
  struct Case {
    const char* label;
    ChannelAnswer answer;
    uint32_t code;
  };
  ChannelAnswer noReply;
  noReply.kind = ChannelAnswer::Kind::kNoReply;
  // The channel takes the request over. The call must cope with no longer owning it and still
  // return the reply's result.
  ChannelAnswer kept = test::ReplyWith("", replyResult);
  kept.keepRequest = true;
  std::vector<Case> cases = {
      {"channel error wins, reply not asked", test::AnswerError(channelError), 0x40003},
      {"empty channel error: the reply's result", test::ReplyWith("", replyResult), 0x40004},
      {"success without a reply", noReply, kNoReplyError},
      {"channel keeps the request", kept, 0x40004},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    FakeChannel channel;
    bool keeps = c.answer.keepRequest;
    channel.Script(c.answer);
    // The live count is static and shared by all tests, so it is compared with its value before
    // the call and not with 0.
    int repliesBefore = test::FakeReply::Live();
    Common::Error result = CallRemoteMethod<void()>(&channel, kMethod, nullptr);
    EXPECT_EQ(result.GetCode(), c.code);
    EXPECT_EQ(test::FakeReply::Live(), repliesBefore);  // the reply was destroyed after use
    ASSERT_EQ(channel.Kept().size(), keeps ? 1u : 0u);
    if (keeps) {
      // The kept request is used after the call has returned, which shows that it does not depend
      // on anything the call destroyed.
      EXPECT_EQ(channel.Kept()[0]->GetComponentId(), 9001u);
    }
  }
  EXPECT_EQ(test::FakeReply::LastSelector(), 0);
}

// Exceptions from the channel or the reply reach the caller unchanged, unlike a failed build,
// which becomes a result. The reply must still be destroyed while they pass.
TEST(ExecuteRequest, ExceptionsPassThroughAfterCleanUp) {
  Common::Error thrown(0x40005, u"boom", Common::SourceLocation{});
  ChannelAnswer fromExecute;
  fromExecute.kind = ChannelAnswer::Kind::kThrow;
  fromExecute.error = thrown;
  ChannelAnswer other;
  other.kind = ChannelAnswer::Kind::kThrowOther;
  ChannelAnswer fromReply;
  fromReply.kind = ChannelAnswer::Kind::kThrowFromReply;
  fromReply.error = thrown;

  FakeChannel channel;
  // The answers are used up in the order they are scripted, one for each call below.
  channel.Script(fromExecute);
  channel.Script(other);
  channel.Script(fromReply);
  int repliesBefore = test::FakeReply::Live();
  try {
    CallRemoteMethod<void()>(&channel, kMethod, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const Common::Error& e) {
    EXPECT_EQ(e.GetCode(), 0x40005u);
  }
  // An exception that is not a Common::Error must keep its type and not be converted.
  EXPECT_THROW(CallRemoteMethod<void()>(&channel, kMethod, nullptr), std::runtime_error);
  EXPECT_THROW(CallRemoteMethod<void()>(&channel, kMethod, nullptr), Common::Error);
  EXPECT_EQ(test::FakeReply::Live(), repliesBefore);
}

// Builds a request without sending it, to look at what a channel can learn from it.
TEST(RequestBase, IdentityAttributesAndItsOwnPacket) {
  Common::Error failure;
  const ParameterSpec params[] = {{"name", 0}};
  std::u16string name = u"x y";
  auto request = Binding::Detail::RequestBuilder<void(const std::u16string&)>::Build(failure, kMethod, params, name);
  ASSERT_TRUE(request);
  // The request's version is separate from the interface version, which is the 6 from the method
  // description.
  EXPECT_EQ(request->GetVersion(), -1);
  EXPECT_EQ(request->GetComponentId(), 9001u);
  EXPECT_EQ(request->GetMethodOrdinal(), 3u);
  EXPECT_EQ(request->GetInterfaceVersion(), 6u);
  // The name is the mangled form of a pointer to Binding::Detail::RequestBase, so the exact
  // spelling matters.
  EXPECT_NE(request->Cast("PN7Binding6Detail11RequestBaseE"), nullptr);
  request->SetAttribute("b", u"1");
  request->SetAttribute("a", u"2");
  // Setting a name again replaces its value, leaving two attributes. They are iterated in name
  // order, so "a" comes first although "b" was set before it.
  request->SetAttribute("b", u"3");
  auto attributes = request->GetAttributes();
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(attributes.begin()->first, "a");
  EXPECT_EQ(attributes["b"], u"3");

  auto reader = request->MakePacketReader(0);
  ASSERT_TRUE(reader);
  // The reader starts outside the request's element, so that has to be opened before its arguments
  // can be found.
  reader->BeginElement(ElementDescriptor("request_DemoManager_Touch"));
  std::u16string read;
  reader->ReadString(ElementDescriptor("name"), read);
  EXPECT_EQ(read, u"x y");
}

// Calls from many threads share one channel, while each thread has its own argument and parameter
// table.
TEST(RequestConcurrency, ManyThreadsCallOneChannel) {
  FakeChannel channel;
  constexpr int kThreads = 8, kCalls = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&channel, t] {
      for (int i = 0; i < kCalls; ++i) {
        // Every call gets its own number: thread 2's calls use 2000 to 2049, and 50 calls per
        // thread cannot reach the next thread's range.
        uint32_t value = static_cast<uint32_t>(t * 1000 + i);
        // Mode 1 only sends, so the unscripted reply need not hold a value.
        const ParameterSpec params[] = {{"value", 1}};
        CallRemoteMethod<void(uint32_t&)>(&channel, kMethod, params, value);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // All threads are joined first, so the count is final: 8 times 50 is 400, and a lost update in
  // between would show.
  EXPECT_EQ(channel.Calls(), static_cast<size_t>(kThreads * kCalls));
}

}  // namespace
