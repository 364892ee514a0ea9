#pragma once
// Running one call on the host's channel, and the helpers that write and read single arguments by name.
#include <cstdint>
#include <memory>
#include <string>

#include "core/common/error.h"
#include "core/common/guid.h"
#include "enterprise/serialize/serializer.h"
#include "platform/host/channel.h"

namespace Binding {
class Request;
}

// Hands the request to the channel (the caller's holder is empty afterwards) and turns its answer into
// the call's result: the channel's error when its code is not 0, else the reply's result.
Common::Error ExecuteRequest(Channel* channel, std::unique_ptr<Binding::Request>& request);

// Shortens the wait of a pending job through the IPC client library; the caller's holder is empty after.
std::unique_ptr<CallReply> SetJobTimeout(std::unique_ptr<CallReply>& job, uint32_t timeout);

// The error a call gets when the channel answers success but hands back no reply.
inline constexpr uint32_t kNoReplyError = Serialization::kErrorNoData;

namespace Binding::Detail {

// Modes 0-3 write the string as is, 4-7 obscured; out-only modes (2, 6) and 8+ write nothing.
void WriteStringArgument(Serialization::Serializer& serializer, const std::u16string& value, const std::string& name,
                         int32_t mode);

// The element of an out-argument: found by name among the reply's children, never required to be the next
// one, so an out-argument that is missing or unreadable hides none of those after it. One named "result"
// is told from the call's own result only by its place, so it must be the next child.
inline ElementDescriptor OutArgumentElement(const std::string& name) {
  return ElementDescriptor(name.c_str(), 0, {}, {}, name == "result");
}

// Read the named element (found by name) into the caller's object; a Common::Error while reading leaves
// it unchanged. Strings of modes 4-7 are unobscured first and kept only when that succeeds; numbers and
// GUIDs cannot be obscured (assertion, nothing read).
void ReadStringArgument(Serialization::Deserializer& deserializer, std::u16string* value, const std::string& name,
                        int32_t mode);
void ReadUInt32Argument(Serialization::Deserializer& deserializer, uint32_t* value, const std::string& name,
                        int32_t mode);
void ReadGuidArgument(Serialization::Deserializer& deserializer, Common::Guid* value, const std::string& name,
                      int32_t mode);

// Reported when a mode asks to obscure a value that is not a string.
void ReportNotEncryptable(int32_t line);
inline constexpr int32_t kNotEncryptableWriteLine = 313;
inline constexpr int32_t kNotEncryptableReadLine = 395;

}  // namespace Binding::Detail
