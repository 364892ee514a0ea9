/*
 * Turns each request into an XML packet, prints it, and feeds an answer packet straight back
 * through the same request's ReadReply before Execute returns. The answer is built from the
 * request's own element name, or taken from a file of that name in the replies directory. The
 * CallReply handed back carries no data and just reports success.
 */
#include "loopback_channel.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "enterprise/common/ipc/request.h"
#include "enterprise/serialize/xml_serializer.h"

namespace {

class SuccessReply : public CallReply {
 public:
  ~SuccessReply() override = default;
  Common::Error GetResult(int) override { return {}; }
  // The reply is read before Execute returns: there is nothing to wait for or cancel.
  Common::Error SetHandler(JobManagement::JobHandler*) override { return {}; }
  Common::Error Cancel() override { return {}; }
};

}  // namespace

Common::Error LoopbackChannel::Execute(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) {
  // Counted before any check, so empty requests and calls whose reply fails to read are included.
  ++calls_;
  if (!request) {
    std::fprintf(out_, "  (empty request)\n");
    reply = std::make_unique<SuccessReply>();
    return {};
  }
  auto writer = Serialization::CreateXMLPacketSerializer(2, 0xFFFFFFFFu);
  request->Write(*writer);
  std::vector<uint8_t> bytes;
  writer->GetData(bytes);
  std::string packet(bytes.begin(), bytes.end());
  std::fprintf(out_, "  request packet: %s\n", packet.c_str() + 3);  // after the byte-order mark

  // Answer "reply_<interface>_<method>" with a result that carries no error.
  const std::string open = "<XML_SERIALIZER><request_";
  size_t start = packet.find(open);
  size_t end = packet.find_first_of("> ", start + open.size());
  // The name stops at the first '>' or space, which drops attributes: "request_A_B" gives
  // "reply_A_B".
  std::string element = "reply_" + packet.substr(start + open.size(), end - start - open.size());
  std::string answer = "\xEF\xBB\xBF<XML_SERIALIZER><" + element + "><result>AQ==</result></" + element +
                       "></XML_SERIALIZER>";
  // A file that cannot be opened leaves the built answer in place.
  if (!replies_.empty()) {
    const std::string chosen = replies_ + "/" + element;
    std::ifstream file(chosen, std::ios::binary);
    if (file) {
      answer.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      std::fprintf(out_, "  reply packet: %s\n", chosen.c_str());
    }
  }
  // A thrown Common::Error becomes the return value, and reply stays as the caller passed it.
  try {
    auto reader = Serialization::CreateXMLPacketDeserializer(reinterpret_cast<const uint8_t*>(answer.data()),
                                                             answer.size(), 0);
    request->ReadReply(*reader);
  } catch (const Common::Error& error) {
    return error;
  }
  reply = std::make_unique<SuccessReply>();
  return {};
}
