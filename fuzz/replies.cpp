// A hostile peer's reply to any described method, read through the method's own proxy: the first two bytes
// (little-endian) name the component, the third the method's ordinal, the rest is the reply packet the
// channel hands back (text or binary XML; the packet reader tells them apart). An id and ordinal that name
// no method pick one from the sample table by their value.
//
// The call's arguments are samples whose top-level containers stay empty: the request costs little, and the
// reply fills the out-arguments. With VANTREL_FUZZ_SEEDS set to a directory, the target first writes there
// one valid reply per method, as text and as both binary XML formats (the sample out-arguments, containers
// one level deep), so the seeds follow the described interfaces.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/common/text.h"
#include "core/xml/xml.h"
#include "core/xml/xml_tag.h"
#include "fuzz/support/default_flags.h"
#include "enterprise/serialize/xml_serializer.h"
#include "platform/host/channel.h"
#include "tests/core/xml/binary_xml_writer.h"
#include "tests/core/xml/xml_test_input.h"
#include "xidl/sample_values.h"

namespace {

// The longest input, by default.
constexpr size_t kMaxLength = 4096;

class Reply : public CallReply {
 public:
  ~Reply() override = default;
  Common::Error GetResult(int) override { return {}; }
  Common::Error SetHandler(JobManagement::JobHandler*) override { return {}; }
  Common::Error Cancel() override { return {}; }
};

// Answers every request with the current input as its reply packet.
class PeerChannel : public Channel {
 public:
  ~PeerChannel() override = default;
  Common::Error Execute(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) override {
    if (request) {
      // A packet that is no reply makes the reader raise its error; a host's channel answers with it.
      try {
        auto reader = Serialization::CreateXMLPacketDeserializer(packet_, size_, 0);
        request->ReadReply(*reader);
      } catch (const Common::Error& error) {
        return error;
      }
    }
    reply = std::make_unique<Reply>();
    return {};
  }
  void Answer(const uint8_t* packet, size_t size) {
    packet_ = packet;
    size_ = size;
  }

 private:
  const uint8_t* packet_ = nullptr;
  size_t size_ = 0;
};

std::shared_ptr<PeerChannel> gChannel;

// One proxy per component, made on first use.
ComponentManagement::Component* ComponentOf(uint32_t id) {
  static std::map<uint32_t, std::unique_ptr<ComponentManagement::Component>> components;
  auto& held = components[id];
  if (!held) {
    ComponentManagement::Component* made = nullptr;
    if (Core::ComponentProxyFactory::Instance().Create(id, gChannel, &made) != 0) std::abort();
    held.reset(made);
  }
  return held.get();
}

// The table lists the calls in the order of component ids and ordinals, so a search by their key finds one
// in a few steps (a scan of the whole table cost a good part of every run).
uint32_t KeyOf(uint32_t id, uint32_t ordinal) { return (id << 8) | ordinal; }

// The index of the call in the table.
size_t Pick(uint32_t id, uint32_t ordinal) {
  static const std::vector<uint32_t> keys = [] {
    std::vector<uint32_t> made;
    for (const auto& call : Xidl::Sample::SampleCalls()) made.push_back(KeyOf(call.component, call.ordinal));
    if (!std::is_sorted(made.begin(), made.end())) std::abort();
    return made;
  }();
  const uint32_t key = KeyOf(id, ordinal);
  const auto found = std::lower_bound(keys.begin(), keys.end(), key);
  if (found != keys.end() && *found == key) return static_cast<size_t>(found - keys.begin());
  return key % keys.size();
}

// The proxy a call goes through, looked up once per call of the table instead of on every input.
ComponentManagement::Component& ProxyFor(size_t index) {
  static std::vector<ComponentManagement::Component*> proxies(Xidl::Sample::SampleCalls().size(), nullptr);
  ComponentManagement::Component*& proxy = proxies[index];
  if (!proxy) proxy = ComponentOf(Xidl::Sample::SampleCalls()[index].component);
  return *proxy;
}

xmltest::Node ToNode(const xml_tag& tag) {
  xmltest::Node node{std::string(tag.Name)};
  for (const auto& [name, value] : tag.Attributes)
    node.attributes.emplace_back(std::string(name), Common::ToUtf8(value.c_str()));
  for (const xml_tag* child : tag.Children) node.children.push_back(ToNode(*child));
  for (const auto& text : tag.Text) node.texts.push_back(Common::ToUtf8(text.c_str()));
  return node;
}

std::string ValidReply(const Xidl::Sample::SampleCall& call, int depth) {
  auto writer = Serialization::CreateXMLPacketSerializer(2, 0xFFFFFFFFu);
  call.writeReply(*writer, depth);
  std::vector<uint8_t> bytes;
  writer->GetData(bytes);
  return std::string(bytes.begin(), bytes.end());
}

void WriteSeeds(const std::string& directory) {
  mkdir(directory.c_str(), 0755);
  for (const auto& call : Xidl::Sample::SampleCalls()) {
    // Containers one level deep, unless that makes a reply too long to stay whole.
    std::string text = ValidReply(call, 1);
    if (text.size() + 3 > kMaxLength) text = ValidReply(call, Xidl::Sample::kDepth);
    xmltest::StringFile input(text);
    xml_tag* root = nullptr;
    uint32_t line = 0, column = 0;
    if (!read_xml_document(root, input, line, column) || !root) std::abort();  // our own writer's packet
    const std::unique_ptr<xml_tag> tree(root);
    const std::string head{static_cast<char>(call.component & 0xFF), static_cast<char>(call.component >> 8),
                           static_cast<char>(call.ordinal)};
    const std::string name = directory + "/" + std::to_string(call.component) + "-" + std::to_string(call.ordinal);
    std::ofstream(name + "-text", std::ios::binary) << head << text;
    std::ofstream(name + "-bxml1", std::ios::binary) << head << xmltest::BinaryXmlWriter(1).Write(ToNode(*tree));
    std::ofstream(name + "-bxml2", std::ios::binary) << head << xmltest::BinaryXmlWriter(2).Write(ToNode(*tree));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Every input runs a good part of the families, so each has thousands of features; the entropic
  // schedule's per-feature bookkeeping then costs more than the run itself, and input reduction looks up
  // every feature of every run among the unit's own, a few percent of each run for units that -shrink=1
  // (where given) keeps small anyway. And reading a reply costs in proportion to its input, so long
  // inputs slow every run. These defaults change unless given.
  static const std::string maxLength = "-max_len=" + std::to_string(kMaxLength);
  fuzzsupport::DefaultFlags(argc, argv, {"-entropic=0", "-reduce_inputs=0", maxLength.c_str()});
  gChannel = std::make_shared<PeerChannel>();
  if (const char* seeds = std::getenv("VANTREL_FUZZ_SEEDS")) WriteSeeds(seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t index = Pick(data[0] | (data[1] << 8), data[2]);
  gChannel->Answer(data + 3, size - 3);
  Xidl::Sample::SampleCalls()[index].call(ProxyFor(index), Xidl::Sample::kDepth);
  return 0;
}
