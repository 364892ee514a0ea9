#include "enterprise/common/ipc/utils.h"

#include "core/common/assert.h"
#include "core/common/messages.h"
#include "core/common/message.h"
#include "enterprise/common/ipc/request.h"
#include "enterprise/serialize/blowfish_obscurer.h"
#include "platform/stubs/ipcclient/ipc_client.h"

namespace {

constexpr const char kUtilsSource[] = "enterprise/common/ipc/utils";

// A call that reports success must come with a reply; one without gets this error instead of the reply's.
Common::Error MissingReplyError() {
  return Common::Error(kNoReplyError, Common::GetMessageText(Common::Msg::SERIALIZER_ERROR_NO_DATA),
                       Common::SourceLocation{0x5A6D3C1E9B0F4A27ull, kUtilsSource, "ExecuteRequest", 0});
}

}  // namespace

Common::Error ExecuteRequest(Channel* channel, std::unique_ptr<Binding::Request>& request) {
  std::unique_ptr<Binding::Request> held = std::move(request);
  std::unique_ptr<CallReply> reply;
  Common::Error answer = channel->Execute(held, reply);
  // A request the channel left with us is destroyed before the answer is looked at.
  held.reset();
  if (answer.GetCode() != Common::GetNoError().GetCode()) return answer;
  if (!reply) return MissingReplyError();
  return reply->GetResult(0);
}

std::unique_ptr<CallReply> SetJobTimeout(std::unique_ptr<CallReply>& job, uint32_t timeout) {
  std::unique_ptr<CallReply> result;
  std::unique_ptr<CallReply> local = std::move(job);
  IPCClient_SetJobTimeout(&local, timeout, &result);
  return result;
}

namespace Binding::Detail {

void ReportNotEncryptable(int32_t line) {
  Common::SafeAssert("!\"Value is not encryptable but encyption was requested\"", kUtilsSource, line);
}

void WriteStringArgument(Serialization::Serializer& serializer, const std::u16string& value, const std::string& name,
                         int32_t mode) {
  if ((mode & ~4) == 2 || mode < 0 || mode > 7) return;
  ElementDescriptor element(name.c_str());
  if (mode < 4) {
    serializer.WriteString(element, value);
    return;
  }
  std::u16string obscured;
  Serialization::ObscureString(obscured, value);
  serializer.WriteString(element, obscured);
}

void ReadStringArgument(Serialization::Deserializer& deserializer, std::u16string* value, const std::string& name,
                        int32_t mode) {
  if (mode < 0 || mode > 7) return;
  const ElementDescriptor element = OutArgumentElement(name);
  try {
    if (mode < 4) {
      deserializer.ReadString(element, *value);
      return;
    }
    std::u16string obscured;
    deserializer.ReadString(element, obscured);
    std::u16string plain;
    // Text that cannot be unobscured leaves the caller's string as it was.
    if (Serialization::TryUnobscureString(plain, obscured)) *value = std::move(plain);
  } catch (const Common::Error&) {
  }
}

namespace {
template <typename T, typename Read>
void ReadPlainArgument(T* value, int32_t mode, Read read) {
  if (mode < 0 || mode > 7) return;
  if (mode >= 4) {
    ReportNotEncryptable(kNotEncryptableReadLine);
    return;
  }
  try {
    read(*value);
  } catch (const Common::Error&) {
  }
}
}  // namespace

void ReadUInt32Argument(Serialization::Deserializer& deserializer, uint32_t* value, const std::string& name,
                        int32_t mode) {
  ReadPlainArgument(value, mode, [&](uint32_t& target) {
    deserializer.ReadUInt32(OutArgumentElement(name), target);
  });
}

void ReadGuidArgument(Serialization::Deserializer& deserializer, Common::Guid* value, const std::string& name,
                      int32_t mode) {
  ReadPlainArgument(value, mode, [&](Common::Guid& target) {
    deserializer.ReadGuid(OutArgumentElement(name), target);
  });
}

}  // namespace Binding::Detail
