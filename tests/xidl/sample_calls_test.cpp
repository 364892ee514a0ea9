// The generated sample calls cover every method of every provided component, and while each of them runs
// over a channel that fails, one that answers a valid reply and ones that answer malformed replies, no
// secret they carry (obscured fields, obscured string arguments, the passwords of credentials) reaches a
// log sink, a log callback, an assertion message or any text of the error a call returns.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include "support/std_regex.h"
#include <string>
#include <vector>

#include "component_table.h"
#include "core/common/log_registry.h"
#include "core/common/text.h"
#include "enterprise/common/ipc/component.h"
#include "enterprise/serialize/xml_serializer.h"
#include "host/fake_channel.h"
#include "xidl/sample_values.h"

namespace {

using Xidl::Sample::SampleCall;

// Every text of a chain: each record's text, location and named fields.
std::string ChainText(const Common::Error& error) {
  std::string all;
  for (const Common::ErrorRecord* record = error.GetRecord(); record; record = record->reason) {
    const Common::Error one = Common::Error::Adopt(record->type->Clone(record));
    all += Common::ToUtf8(one.GetText().c_str()) + '\n';
    if (record->file) all += std::string(record->file) + '\n';
    if (record->function) all += std::string(record->function) + '\n';
    const std::string names = one.GetFieldNames() ? one.GetFieldNames() : "";
    size_t start = 0;
    while (start < names.size()) {
      size_t comma = names.find(',', start);
      if (comma == std::string::npos) comma = names.size();
      const std::string name = names.substr(start, comma - start);
      if (const char* ansi = one.GetAnsiField(name.c_str())) all += std::string(ansi) + '\n';
      if (const char16_t* wide = one.GetWideField(name.c_str())) all += Common::ToUtf8(wide) + '\n';
      start = comma + 1;
    }
  }
  return all;
}

// What every sink and callback of the log receives, as UTF-8.
std::string gLogged;

class CapturingSink : public Common::Log::Sink {
 public:
  void LogText(const void*, int32_t, uint32_t, uint32_t, const char16_t* text) override {
    if (text) gLogged += Common::ToUtf8(text) + '\n';
  }
  void LogError(const void*, int32_t, const Common::Error& error) override { gLogged += ChainText(error); }
  bool WantsAllLevels() const override { return true; }
};

void TextCallback(int32_t, uint32_t, uint32_t, const char16_t* text) {
  if (text) gLogged += Common::ToUtf8(text) + '\n';
}
void ErrorCallback(int32_t, const Common::Error& error) { gLogged += ChainText(error); }

// The valid reply of a sample call, as our packet writer writes it.
std::string ValidReply(const SampleCall& call) {
  auto writer = Serialization::CreateXMLPacketSerializer(2, 0xFFFFFFFFu);
  call.writeReply(*writer, 0);
  std::vector<uint8_t> bytes;
  writer->GetData(bytes);
  return std::string(bytes.begin(), bytes.end());
}

TEST(SampleCalls, CoverEveryMethodOfEveryProvidedComponent) {
  std::map<uint32_t, uint32_t> methods;
  for (const SampleCall& call : Xidl::Sample::SampleCalls()) ++methods[call.component];
  const auto& creators = Core::ComponentProxyFactory::Instance().Creators();
  ASSERT_FALSE(creators.empty());
  for (const auto& [id, row] : xidltest::ReadComponentTable()) {
    EXPECT_TRUE(creators.count(id)) << id << " " << row.interface << " has no creator";
    EXPECT_EQ(methods[id], row.methods) << id << " " << row.interface;
  }
  for (const auto& [id, count] : methods) EXPECT_TRUE(creators.count(id)) << id << " has samples but no creator";
}

TEST(SampleCalls, NoSecretReachesALogOrAnError) {
  const std::string secret = Xidl::Sample::kSecretUtf8;
  const std::string notReached = Common::ToUtf8(Xidl::Sample::NotReached().GetText().c_str());
  size_t carried = 0;  // requests that hold the secret as it is (credentials travel in plain text)
  for (const SampleCall& call : Xidl::Sample::SampleCalls()) {
    SCOPED_TRACE(std::string(call.interfaceName) + "::" + call.methodName);
    const std::string valid = ValidReply(call);
    const test::ChannelAnswer answers[] = {
        test::AnswerError(Common::Error(0x4000F, u"channel down", Common::SourceLocation{})),
        test::ReplyWith(valid),
        test::ReplyWith(valid.substr(0, valid.size() / 2)),  // cut in the middle: not a document
        // Every element where it belongs, every value wrong: not a number, not base64, not a constant.
        test::ReplyWith(std::regex_replace(valid, std::regex(">[^<]+<"), ">%z\xC3<")),
    };
    for (const test::ChannelAnswer& answer : answers) {
      auto channel = std::make_shared<test::FakeChannel>();
      channel->Script(answer);
      ComponentManagement::Component* made = nullptr;
      ASSERT_EQ(Core::ComponentProxyFactory::Instance().Create(call.component, channel, &made), 0);
      std::unique_ptr<ComponentManagement::Component> component(made);

      gLogged.clear();
      CapturingSink sink;
      Common::Log::InstallRegistry();
      Common::Log::AddSink(sink);
      Common::Log::Callbacks errors;
      errors.error = &ErrorCallback;
      Common::Log::AddCallbacks(errors);
      Common::Log::Callbacks texts;
      texts.text = &TextCallback;
      Common::Log::AddCallbacks(texts);
      testing::internal::CaptureStderr();
      // A reply that is no document makes the reader raise its error into the channel, which a host's
      // channel passes back as the call's outcome.
      Common::Error result;
      try {
        result = call.call(*component, 0);
      } catch (const Common::Error& raised) {
        result = raised;
      }
      const std::string stderrText = testing::internal::GetCapturedStderr();
      Common::Log::RemoveRegistry();

      if (channel->LastPacket().find(secret) != std::string::npos) ++carried;
      const std::string resultText = ChainText(result);
      EXPECT_EQ(resultText.find(notReached), std::string::npos);
      EXPECT_EQ(resultText.find(secret), std::string::npos) << resultText;
      EXPECT_EQ(gLogged.find(secret), std::string::npos) << gLogged;
      EXPECT_EQ(stderrText.find(secret), std::string::npos) << stderrText;
    }
  }
  // The samples do carry the secret, so its absence above means something.
  EXPECT_GT(carried, 0u);
}

}  // namespace
