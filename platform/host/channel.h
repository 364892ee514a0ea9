#pragma once
// The host's side of a remote call. The host implements these classes and is compiled against their
// virtual-operation order, so the order below is part of the interface: destructor pair first, then the
// operations the library calls.
#include <memory>

#include "core/common/error.h"

namespace Binding {
class Request;
}

// What the host hands back for one executed request; the IPC client library calls it a job.
class CallReply {
 public:
  virtual ~CallReply() = default;
  // The result of the call; the library always passes 0.
  virtual Common::Error GetResult(int selector) = 0;
};

// The host's connection to a service. Every proxy component holds it through a std::shared_ptr.
class Channel {
 public:
  virtual ~Channel() = default;
  // Executes one request. The channel may take the request out of its holder (and keep it) or leave it
  // there; the request may be empty when its builder failed. A result of code 0 comes with a reply in
  // `reply`; any other code means the call failed and no reply is asked for.
  virtual Common::Error Execute(std::unique_ptr<Binding::Request>& request, std::unique_ptr<CallReply>& reply) = 0;
};
