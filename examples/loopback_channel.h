#pragma once
// A channel that talks to nobody: it prints the request packet and answers with a successful reply. Given a
// directory of reply packets, it answers a call whose reply element ("reply_<interface>_<method>") names a
// file there with that file's packet instead, so that a chosen call can get any reply.
#include <cstdio>
#include <string>
#include <utility>

#include "platform/host/channel.h"

class LoopbackChannel : public Channel {
 public:
  // `replies`: the directory of reply packets; empty: every call gets the successful reply.
  explicit LoopbackChannel(std::FILE* out, std::string replies = {}) : out_(out), replies_(std::move(replies)) {}
  ~LoopbackChannel() override = default;
  // A reply that cannot be read fails the call with the reader's error.
  Common::Error Execute(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) override;
  unsigned Calls() const { return calls_; }

 private:
  std::FILE* out_;
  std::string replies_;
  unsigned calls_ = 0;
};
