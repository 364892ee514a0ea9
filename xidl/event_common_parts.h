#pragma once
// The event manager's interfaces and its proxy, written by hand beside xidl/event_common.xidl: a handler
// subscribes per event type; all handlers of a type share one server-side queue, whose events one pending
// "AbsorbQueue" call at a time brings back through the host's job mechanism.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/common/error.h"
#include "enterprise/common/ipc/component.h"

namespace EventManagement {

// Every handler is one: it receives each event through Dispatch. The event proxy is one too (Dispatch
// sends the event to the service).
class EventDispatcher {
 public:
  virtual ~EventDispatcher();
  virtual Common::Error Dispatch(std::shared_ptr<Event> event) = 0;
};

class EventSubscriber {
 public:
  virtual ~EventSubscriber();
  virtual Common::Error AddHandler(uint32_t type, EventDispatcher* handler) = 0;
  virtual Common::Error RemoveHandler(uint32_t type, EventDispatcher* handler) = 0;
};

class EventAccumulator {
 public:
  virtual ~EventAccumulator();
  virtual Common::Error CreateQueue(uint32_t type, uint32_t& queueId) = 0;
  virtual Common::Error DestroyQueue(uint32_t queueId) = 0;
  virtual Common::Error FetchEvents(uint32_t queueId, EventDispatcher* handler) = 0;
  virtual Common::Error AbsorbQueue(uint32_t queueId, std::list<Event>& events) = 0;
  virtual Common::Error CancelQueueAbsorbing(uint32_t queueId) = 0;
};

// The subscriber is the primary base: it shares the interface's virtual-table pointer.
class EventManager : public virtual EventSubscriber, public virtual EventDispatcher, public virtual EventAccumulator {
 public:
  ~EventManager() override;
};

// The five remote operations; the subscriptions and FetchEvents are the proxy's below.
class EventManager_Proxy : public EventManager {
 public:
  explicit EventManager_Proxy(std::shared_ptr<Channel> channel);
  ~EventManager_Proxy() override;
  Common::Error Dispatch(std::shared_ptr<Event> event) override;
  Common::Error CreateQueue(uint32_t type, uint32_t& result) override;
  Common::Error DestroyQueue(uint32_t id) override;
  Common::Error AbsorbQueue(uint32_t id, std::list<Event>& result) override;
  Common::Error CancelQueueAbsorbing(uint32_t id) override;

 protected:
  std::shared_ptr<Channel> channel_;
};

// Threading contract.
// - Deliveries run on the thread on which the host reports a completed call. Every handler is called with
//   no lock of the library held, so a handler may add or remove handlers (of any type), shut the proxy
//   down or destroy it. A host may report a completion inside a call the library makes to it with a lock
//   held (inside the channel's Execute, of "CreateQueue" or of an "AbsorbQueue" call, or inside the job's
//   SetHandler): such a report is only noted, and the events are delivered on that same thread once the
//   library's locks are released, in a loop, before the operation or notification that made the call has
//   left, whichever way it leaves: AddHandler delivers them before it returns, also when it returns the
//   failure of "CreateQueue" or passes on an exception of the host's. However many calls complete at once,
//   the stack does not grow. That delivery is the last step of each operation and notification, once its
//   own work is done, its locks released and its result made; on any other way out (an exception of the
//   host's, or of a handler of the notification's own batch) a guard delivers instead. No destructor of the
//   proxy lets an exception out, and none fails for want of memory: stopping a subscription allocates
//   nothing but its two calls to the service (their requests, and what the host makes of them), and a
//   notification allocates nothing on its way out. What a later step needs is reserved when the call that
//   needs it is started, so that a failed allocation surfaces there.
// - A handler's exception ends its own batch: its events stay, and its subscription issues no next call.
//   The other completions noted on that thread are still delivered, and then the first such exception
//   passes on out of the operation or notification, unless that already leaves by an exception or is the
//   proxy's destruction: the handler's is then dropped.
// - So an exception out of an operation may be a handler's, of any subscription of any event proxy, thrown
//   on the way out once the operation's own work was done; that work then stands, whatever its result
//   would have said. Per operation, whatever exception leaves it:
//   AddHandler: the handler may be registered. It is not when the exception is the host's out of
//     "CreateQueue" (the channel's Execute, or the reply), nor after a failed "CreateQueue" whose error a
//     handler's exception then stands in for; it is when the exception is the host's out of the new
//     subscription's first "AbsorbQueue" call (an exception other than Common::Error out of Execute or
//     SetHandler: the subscription then has no call pending), or a handler's after a success. So a caller
//     that cannot tell counts the call as a registration: it keeps the handler valid and calls
//     RemoveHandler for it before it lets it go. A RemoveHandler too many changes nothing, except that it
//     takes out an earlier registration of the same handler for the type, if there is one.
//   RemoveHandler: the registration is out, the handler is not called again through it, and a call of it
//     under way on another thread has ended. An exception of the host's, or std::bad_alloc, out of stopping
//     the last handler's subscription (cancelling its jobs, "CancelQueueAbsorbing", "DestroyQueue") leaves
//     the rest of that stop undone: the queue may stay on the service; the subscription is stopped.
//   Shutdown: every subscription is stopped, no handler is called again, and AddHandler is refused, also
//     when an exception leaves it: a host's, or std::bad_alloc (only the stopping calls allocate), out of
//     stopping one subscription leaves its queue and those of the types after it on the service.
//   A notification (the host's Run): an exception of the host's other than Common::Error out of the next
//     "AbsorbQueue" call (Execute or SetHandler) leaves the batch delivered and no call that will notify
//     the subscription: it receives nothing more. So does std::bad_alloc while the batch is delivered (it
//     ends the batch as a handler's exception does) or the next call is made.
//   The destruction: no exception leaves it. A handler's is dropped; so is a host's, or std::bad_alloc, out
//     of stopping a subscription, whose queue may then stay on the service, and the next subscription stops
//     all the same.
//   FetchEvents: a handler's exception stands in for the "AbsorbQueue" result; the events after it in the
//     call's batch are not delivered and are gone from the queue.
// - Each batch delivered issues the next "AbsorbQueue" call at once. So a host that completes every such call
//   inside the call that starts it (inside Execute or SetHandler) keeps the thread that started the first
//   one delivering, in that loop, for as long as it does so: AddHandler returns only once a call stays
//   pending, or once the subscription stops (a handler removes the type's last handler or shuts the proxy
//   down).
// - The handlers of one subscription are called one at a time, in registration order, each event shared
//   by all of them; a handler added during a delivery gets the next event.
// - Handlers are not owned: one must stay valid until RemoveHandler returned for it, or until Shutdown or
//   the proxy's destruction has finished. Once RemoveHandler has returned (on any thread, also from inside
//   a delivery, also after Shutdown) the handler is not called again, and a call of it under way on another
//   thread has ended; Shutdown and destruction likewise wait for the deliveries under way on other threads.
// - The one limit: a wait that would close a circle is not made. Of two handlers that remove each other
//   while both are being called, the later RemoveHandler returns at once, while the other's call still
//   runs; Shutdown or destruction from inside a handler does not wait for a delivery on another thread
//   whose handler is itself waiting for this one.
// - The library owns every job the channel gives back and deletes each once, never inside its own
//   notification: the job of a proxy destroyed inside its own delivery is deleted after that notification
//   has ended, by the next AddHandler, RemoveHandler, Shutdown, destruction or notification of any event
//   proxy.
class EventManager_ProxyImpl : public EventManager_Proxy {
 public:
  explicit EventManager_ProxyImpl(std::shared_ptr<Channel> channel);
  ~EventManager_ProxyImpl() override;
  // Registers the handler for the type; the type's first makes its queue ("CreateQueue", whose failure
  // is returned: nothing is registered). It may throw a handler's exception, any subscription's,
  // delivered on the way out once its own work is done, which then stands. So after an exception the
  // handler may be registered: count it as registered and RemoveHandler it before it goes (the contract
  // above says which exception means what).
  Common::Error AddHandler(uint32_t type, EventDispatcher* handler) override;
  // Takes the handler's first registration for the type out (the last stops the subscription); always
  // returns success. Whatever exception leaves it (a handler's on the way out, or the host's while the
  // subscription stops), the registration is out and the handler is not called again through it.
  Common::Error RemoveHandler(uint32_t type, EventDispatcher* handler) override;
  Common::Error FetchEvents(uint32_t queueId, EventDispatcher* handler) override;

  // Stops every subscription, in ascending type order, once the deliveries under way on other threads have
  // ended; AddHandler fails afterwards.
  void Shutdown();

  class SubscriptionState;

 protected:
  // Shutdown; from a destructor when `destroying`, which lets no exception out (a handler's or a host's).
  void StopSubscriptions(bool destroying);

 private:
  // Owns the proxy's reference to its state (its subscriptions); each operation holds one of its own for
  // its whole duration, so that a destruction from another thread's handler never frees what it still uses.
  std::unique_ptr<SubscriptionState> state_;
};

class EventManager_ProxyImplComponent : public EventManager_ProxyImpl, public ComponentManagement::Component {
 public:
  explicit EventManager_ProxyImplComponent(std::shared_ptr<Channel> channel);
  ~EventManager_ProxyImplComponent() override;
  uint32_t GetComponentId() const override;
  const std::string& GetName() const override;
  uint32_t GetVersion() const override;
  // The host shuts the component down: every subscription stops.
  void Stop() override;

 private:
  std::string name_;
};

// What AddHandler after Shutdown returns.
inline constexpr uint32_t kEventProxyShutDown = 0x4000Eu;

}  // namespace EventManagement
