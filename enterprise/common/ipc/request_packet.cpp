// A reader over the request's own packet, for channels that want to look at what would be sent.
#include "core/common/assert.h"
#include "enterprise/common/ipc/request.h"
#include "enterprise/serialize/xml_serializer.h"

namespace Binding::Detail {

std::unique_ptr<Serialization::Deserializer> RequestBase::MakePacketReader(uint32_t readerArgument) {
  // The request version's low 32 bits select what the writer leaves out (all bits set: nothing).
  std::unique_ptr<Serialization::Serializer> writer =
      Serialization::CreateXMLPacketSerializer(2, static_cast<uint32_t>(requestVersion_));
  Write(*writer);
  std::vector<uint8_t> data;
  writer->GetData(data);
  if (data.empty()) Common::SafeAssert("data.size()", "enterprise/common/ipc/request_impl", 70);
  return Serialization::CreateXMLPacketDeserializer(data.data(), data.size(), readerArgument);
}

}  // namespace Binding::Detail
