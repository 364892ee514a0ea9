// The floor every remote method sits on: build a request, let a channel that answers at once write its
// packet and read a ready reply back into the out-arguments. Run under
// `valgrind --tool=callgrind build-bench/bench/bench_call --benchmark_filter=OneCallCounted` and divide
// OneCall's inclusive count by the 1,000 iterations for the instruction count of one call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "enterprise/common/ipc/request_impl.h"
#include "enterprise/serialize/xml_serializer.h"

namespace {

class AnsweringReply : public CallReply {
 public:
  ~AnsweringReply() override = default;
  Common::Error GetResult(int) override { return {}; }
  // The reply is read before Execute returns: there is nothing to wait for or cancel.
  Common::Error SetHandler(JobManagement::JobHandler*) override { return {}; }
  Common::Error Cancel() override { return {}; }
};

// Writes the request packet as a real channel would, then reads a prepared reply into the request.
class AnsweringChannel : public Channel {
 public:
  explicit AnsweringChannel(std::string reply) : reply_(std::move(reply)) {}
  ~AnsweringChannel() override = default;
  Common::Error Execute(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) override {
    auto writer = Serialization::CreateXMLPacketSerializer(2, 0xFFFFFFFFu);
    request->Write(*writer);
    writer->GetData(packet_);
    auto reader = Serialization::CreateXMLPacketDeserializer(reinterpret_cast<const uint8_t*>(reply_.data()),
                                                             reply_.size(), 0);
    request->ReadReply(*reader);
    reply = std::make_unique<AnsweringReply>();
    return {};
  }

 private:
  std::string reply_;
  std::vector<uint8_t> packet_;
};

constexpr Binding::Detail::MethodSpec kMethod{229, 6, "VremManager", "GetState", 6, 1};
const Binding::Detail::ParameterSpec kParams[] = {{"sessionName", 0}, {"state", 0}};

void OneCall(benchmark::State& state) {
  AnsweringChannel channel(
      "\xEF\xBB\xBF<XML_SERIALIZER><reply_VremManager_GetState><result>AQ==</result>"
      "<state>7</state></reply_VremManager_GetState></XML_SERIALIZER>");
  std::u16string name = u"a session name";
  uint32_t value = 0;
  for (auto _ : state) {
    Common::Error result = Binding::Detail::CallRemoteMethod<void(const std::u16string&, uint32_t&)>(
        &channel, kMethod, kParams, name, value);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(OneCall);
BENCHMARK(OneCall)->Name("OneCallCounted")->Iterations(1000);

}  // namespace
