#pragma once
// The fake host every end-to-end test uses: a channel that records each request as the packet our XML
// packet writer makes of it, and answers as the test scripted it.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/common/error.h"
#include "enterprise/common/ipc/request.h"
#include "platform/host/channel.h"

namespace test {

// What the channel does with the next request.
struct ChannelAnswer {
  enum class Kind {
    kReply,           // success: read `replyPacket` into the request, hand back a reply whose result is `result`
    kError,           // answer `error` and no reply
    kThrow,           // throw `error` (a Common::Error) from Execute
    kThrowOther,      // throw a std::runtime_error from Execute
    kNoReply,         // answer success but leave the reply holder empty
    kThrowFromReply,  // success with a reply whose GetResult throws `error`
  };
  Kind kind = Kind::kReply;
  std::string replyPacket;  // a whole packet (text XML); empty: nothing is read into the request
  Common::Error result;     // the reply's result
  Common::Error error;
  bool keepRequest = false;  // take the request out of the holder and keep it
};

ChannelAnswer ReplyWith(std::string packet, Common::Error result = {});
ChannelAnswer AnswerError(Common::Error error);

class FakeJobs;

class FakeReply : public CallReply {
 public:
  FakeReply(Common::Error result, bool throws);
  ~FakeReply() override;
  Common::Error GetResult(int selector) override;
  // The call is over when the reply is handed back: nothing is notified, nothing to cancel.
  Common::Error SetHandler(JobManagement::JobHandler* handler) override;
  Common::Error Cancel() override;
  static int Live();
  static int LastSelector();

 private:
  Common::Error result_;
  bool throws_;
};

class FakeChannel : public Channel {
 public:
  ~FakeChannel() override;
  Common::Error Execute(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) override;

  // Answers are used in order; when none is scripted the channel answers success with the packet the
  // responder makes for the method (none: an empty reply).
  void Script(ChannelAnswer answer);
  void Respond(std::function<std::string(const std::string& method)> responder);
  // Calls of this method are not answered at once: each becomes a pending job of `jobs`, which takes the
  // request (scripted answers are not used for them). `jobs` may then complete others of its jobs inside
  // Execute, and once its process is exiting the channel starts nothing (no reply, the request is left).
  void PendCalls(const std::string& method, FakeJobs* jobs);
  // The packets of the requests executed so far, as text; an empty request is recorded as "".
  std::vector<std::string> Packets() const;
  std::string LastPacket() const;
  size_t Calls() const;
  size_t EmptyRequests() const;
  // Requests the channel kept.
  std::vector<std::unique_ptr<Binding::Request>>& Kept() { return kept_; }

 private:
  Common::Error Answer(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply);

  mutable std::mutex mutex_;
  std::deque<ChannelAnswer> script_;
  std::vector<std::string> packets_;
  size_t emptyRequests_ = 0;
  std::vector<std::unique_ptr<Binding::Request>> kept_;
  std::function<std::string(const std::string&)> responder_;
  std::string pendMethod_;
  FakeJobs* jobs_ = nullptr;
};

// The packet our writer makes of a request, as text (byte-order mark included).
std::string WritePacket(Binding::Request& request);
// A reply packet: the element "reply_<interface>_<method>" with "result" (no error) and `body` after it.
std::string ReplyPacket(const std::string& interfaceName, const std::string& methodName, const std::string& body);

}  // namespace test
