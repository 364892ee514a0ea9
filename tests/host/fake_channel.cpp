#include "host/fake_channel.h"

#include <stdexcept>

#include "enterprise/serialize/xml_serializer.h"
#include "host/fake_jobs.h"

namespace test {

namespace {
std::atomic<int> gLiveReplies{0};
std::atomic<int> gLastSelector{-1};
}  // namespace

ChannelAnswer ReplyWith(std::string packet, Common::Error result) {
  ChannelAnswer answer;
  answer.kind = ChannelAnswer::Kind::kReply;
  answer.replyPacket = std::move(packet);
  answer.result = std::move(result);
  return answer;
}

ChannelAnswer AnswerError(Common::Error error) {
  ChannelAnswer answer;
  answer.kind = ChannelAnswer::Kind::kError;
  answer.error = std::move(error);
  return answer;
}

FakeReply::FakeReply(Common::Error result, bool throws) : result_(std::move(result)), throws_(throws) {
  ++gLiveReplies;
}
FakeReply::~FakeReply() { --gLiveReplies; }

Common::Error FakeReply::GetResult(int selector) {
  gLastSelector = selector;
  if (throws_) throw result_;
  return result_;
}

Common::Error FakeReply::SetHandler(JobManagement::JobHandler*) { return {}; }
Common::Error FakeReply::Cancel() { return {}; }

int FakeReply::Live() { return gLiveReplies.load(); }
int FakeReply::LastSelector() { return gLastSelector.load(); }

FakeChannel::~FakeChannel() = default;

std::string WritePacket(Binding::Request& request) {
  std::unique_ptr<Serialization::Serializer> writer = Serialization::CreateXMLPacketSerializer(2, 0xFFFFFFFFu);
  request.Write(*writer);
  std::vector<uint8_t> bytes;
  writer->GetData(bytes);
  return std::string(bytes.begin(), bytes.end());
}

std::string ReplyPacket(const std::string& interfaceName, const std::string& methodName, const std::string& body) {
  const std::string element = "reply_" + interfaceName + "_" + methodName;
  return "\xEF\xBB\xBF<XML_SERIALIZER><" + element + "><result>AQ==</result>" + body + "</" + element +
         "></XML_SERIALIZER>";
}

void FakeChannel::Respond(std::function<std::string(const std::string& method)> responder) {
  std::lock_guard<std::mutex> hold(mutex_);
  responder_ = std::move(responder);
}

void FakeChannel::PendCalls(const std::string& method, FakeJobs* jobs) {
  std::lock_guard<std::mutex> hold(mutex_);
  pendMethod_ = method;
  jobs_ = jobs;
}

void FakeChannel::Script(ChannelAnswer answer) {
  std::lock_guard<std::mutex> hold(mutex_);
  script_.push_back(std::move(answer));
}

Common::Error FakeChannel::Execute(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) {
  FakeJobs* jobs;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs = jobs_;
  }
  if (jobs && jobs->Exiting()) return {};
  Common::Error result = Answer(request, reply);
  if (jobs) jobs->InsideExecute();
  return result;
}

Common::Error FakeChannel::Answer(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) {
  ChannelAnswer answer;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto* base = dynamic_cast<const Binding::Detail::RequestBase*>(request.get());
    const std::string method = base ? base->GetMethodName() : std::string();
    if (jobs_ && base && method == pendMethod_) {
      packets_.push_back(WritePacket(*request));
      reply = jobs_->MakeJob(std::move(request));
      return {};
    }
    if (script_.empty() && responder_ && base) {
      answer.replyPacket = responder_(method);
    } else if (!script_.empty()) {
      answer = std::move(script_.front());
      script_.pop_front();
    }
    if (request) {
      packets_.push_back(WritePacket(*request));
    } else {
      packets_.emplace_back();
      ++emptyRequests_;
    }
  }
  using Kind = ChannelAnswer::Kind;
  switch (answer.kind) {
    case Kind::kError:
      return answer.error;
    case Kind::kThrow:
      throw answer.error;
    case Kind::kThrowOther:
      throw std::runtime_error("channel failure");
    case Kind::kNoReply:
      return {};
    case Kind::kReply:
    case Kind::kThrowFromReply:
      break;
  }
  if (request && !answer.replyPacket.empty()) {
    auto reader = Serialization::CreateXMLPacketDeserializer(
        reinterpret_cast<const uint8_t*>(answer.replyPacket.data()), answer.replyPacket.size(), 0);
    request->ReadReply(*reader);
  }
  if (answer.keepRequest && request) {
    std::lock_guard<std::mutex> hold(mutex_);
    kept_.push_back(std::move(request));
  }
  const Common::Error& outcome = answer.kind == Kind::kThrowFromReply ? answer.error : answer.result;
  reply = std::make_unique<FakeReply>(outcome, answer.kind == Kind::kThrowFromReply);
  return {};
}

std::vector<std::string> FakeChannel::Packets() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return packets_;
}

std::string FakeChannel::LastPacket() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return packets_.empty() ? std::string() : packets_.back();
}

size_t FakeChannel::Calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return packets_.size();
}

size_t FakeChannel::EmptyRequests() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return emptyRequests_;
}

}  // namespace test
