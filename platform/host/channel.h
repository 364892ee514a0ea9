#pragma once
// The host's side of a remote call. The host implements these classes and is compiled against their
// virtual-operation order, so the order below is part of the interface: destructor pair first, then the
// operations the library calls.
#include <memory>

#include "core/common/error.h"

namespace Binding {
class Request;
}

namespace JobManagement {

// What the host notifies about a job it was asked to report on. Of the eight notifications the library acts
// only on the fifth, Run: the call completed and its reply has been read into the request.
class JobHandler {
 public:
  virtual ~JobHandler() = default;
  virtual void Notify1() = 0;
  virtual void Notify2() = 0;
  virtual void Notify3() = 0;
  virtual void Notify4() = 0;
  virtual void Run() = 0;
  virtual void Notify6() = 0;
  virtual void Notify7() = 0;
  virtual void Notify8() = 0;
};

}  // namespace JobManagement

// What the host hands back for one executed request; the IPC client library calls it a job. Deleting it
// while its handler is being notified on another thread waits for that notification; after Cancel or
// deletion the handler is not notified again.
class CallReply {
 public:
  virtual ~CallReply() = default;
  // Waits for the call and gives its result; the library always passes 0.
  virtual Common::Error GetResult(int selector) = 0;
  // Names the handler to notify when the call completes (null: none).
  virtual Common::Error SetHandler(JobManagement::JobHandler* handler) = 0;
  virtual Common::Error Cancel() = 0;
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
