#pragma once
// A channel that talks to nobody: it prints the request packet and answers with a successful reply.
#include <cstdio>

#include "platform/host/channel.h"

class LoopbackChannel : public Channel {
 public:
  explicit LoopbackChannel(std::FILE* out) : out_(out) {}
  ~LoopbackChannel() override = default;
  Common::Error Execute(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) override;
  unsigned Calls() const { return calls_; }

 private:
  std::FILE* out_;
  unsigned calls_ = 0;
};
