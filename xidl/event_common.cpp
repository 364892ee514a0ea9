// The event manager's hand-written proxy. One AsyncDispatcher per subscribed event type keeps one
// "AbsorbQueue" call pending through the host's job mechanism and, when the host reports it complete,
// hands each absorbed event to every handler of the type and issues the next call.
//
// Locks: the subscription lock, then a dispatcher's lock. A delivery calls each handler with no lock held,
// so a handler may add or remove handlers (of any type) without deadlock; a RemoveHandler on another thread
// waits, with no lock held, until a delivery in progress on that subscription has finished, so a removed
// handler is never called once RemoveHandler has returned. Jobs are cancelled and deleted, and the queue
// cancelled and destroyed, outside the locks: deleting a job waits for its notification in progress.
#include "xidl/event_common.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "core/common/mutex.h"
#include "enterprise/common/ipc/utils.h"

namespace EventManagement {

EventDispatcher::~EventDispatcher() = default;
EventSubscriber::~EventSubscriber() = default;
EventAccumulator::~EventAccumulator() = default;
EventManager::~EventManager() = default;

namespace {

using Remote = EventManager_Remote;

constexpr const char kSource[] = "xidl/event_common";

// How long the cancelling and destroying calls of a stopping subscription are waited for.
constexpr uint32_t kStopTimeout = 500;

// Common::Mutex as the lock a condition variable releases while it waits.
struct MutexLockable {
  Common::Mutex& mutex;
  void lock() { mutex.Lock(); }
  void unlock() { mutex.Unlock(); }
};

// Released for the scope, taken again when it ends, also when a handler throws.
class Unlocked {
 public:
  explicit Unlocked(Common::Mutex& mutex) : mutex_(mutex) { mutex_.Unlock(); }
  ~Unlocked() { mutex_.Lock(); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  Common::Mutex& mutex_;
};

// The jobs a stopped subscription still holds.
struct Jobs {
  std::unique_ptr<CallReply> pending;
  std::unique_ptr<CallReply> parked;
};

class AsyncDispatcher final : public JobManagement::JobHandler, public std::enable_shared_from_this<AsyncDispatcher> {
 public:
  AsyncDispatcher(uint32_t queueId, std::shared_ptr<Channel> channel) : channel_(std::move(channel)), queueId_(queueId) {}

  ~AsyncDispatcher() override {
    bool stopped;
    {
      Common::ScopedLock<Common::Mutex> hold(mutex_);
      stopped = stopped_;
    }
    if (!stopped) {
      Jobs jobs = MarkStopped();
      Finish(std::move(jobs));
    }
  }

  // The first handler starts absorbing. Duplicates are allowed.
  void Add(EventDispatcher* handler) {
    Common::ScopedLock<Common::Mutex> hold(mutex_);
    handlers_.push_back(handler);
    if (handlers_.size() == 1 && !stopped_) StartAbsorbing();
  }

  // Removes the first registration of the handler; returns how many remain.
  size_t Remove(EventDispatcher* handler) {
    Common::ScopedLock<Common::Mutex> hold(mutex_);
    auto found = std::find(handlers_.begin(), handlers_.end(), handler);
    if (found != handlers_.end()) handlers_.erase(found);
    return handlers_.size();
  }

  // No further call is issued; the jobs are handed to the caller for Finish.
  Jobs MarkStopped() {
    Common::ScopedLock<Common::Mutex> hold(mutex_);
    stopped_ = true;
    return Jobs{std::move(pending_), std::move(parked_)};
  }

  // Returns once no delivery runs on another thread.
  void AwaitDelivery() {
    Common::ScopedLock<Common::Mutex> hold(mutex_);
    MutexLockable lockable{mutex_};
    delivered_.wait(lockable, [&] { return !delivering_ || deliverer_ == std::this_thread::get_id(); });
  }

  // Cancels and deletes both jobs, then cancels the queue's absorbing and destroys the queue, each call
  // waited for with the stop time-out. Results are dropped.
  void Finish(Jobs jobs) {
    for (std::unique_ptr<CallReply>* job : {&jobs.pending, &jobs.parked}) {
      if (!*job) continue;
      (*job)->Cancel();
      job->reset();
    }
    CallAndWait(Remote::kCancelQueueAbsorbingMethod, Remote::kCancelQueueAbsorbingParams);
    CallAndWait(Remote::kDestroyQueueMethod, Remote::kDestroyQueueParams);
  }

  void Notify1() override {}
  void Notify2() override {}
  void Notify3() override {}
  void Notify4() override {}
  void Notify6() override {}
  void Notify7() override {}
  void Notify8() override {}

  // The pending call completed and its events are in events_. A handler that throws ends the batch: the
  // events stay, no call is issued, and nothing stays locked.
  void Run() override {
    // A handler that removes the last handler of its own type drops the subscription's reference.
    const std::shared_ptr<AsyncDispatcher> self = weak_from_this().lock();
    if (!self) return;
    Common::ScopedLock<Common::Mutex> hold(mutex_);
    if (stopped_) return;
    Delivery delivery(*this);
    for (const Event& event : events_) {
      // One copy per event, shared by all handlers; the handlers of the moment, each still registered
      // when its turn comes.
      const std::shared_ptr<Event> shared = std::make_shared<Event>(event);
      const std::vector<EventDispatcher*> handlers = handlers_;
      for (EventDispatcher* handler : handlers) {
        if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end()) continue;
        Unlocked calling(mutex_);
        handler->Dispatch(shared);
      }
    }
    events_.clear();
    if (!stopped_) StartAbsorbing();
  }

 private:
  // Marks a delivery in progress on this thread; when it ends, wakes whoever waits for it.
  class Delivery {
   public:
    explicit Delivery(AsyncDispatcher& owner) : owner_(owner) {
      owner_.delivering_ = true;
      owner_.deliverer_ = std::this_thread::get_id();
    }
    ~Delivery() {
      owner_.delivering_ = false;
      owner_.deliverer_ = std::thread::id();
      owner_.delivered_.notify_all();
    }
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;

   private:
    AsyncDispatcher& owner_;
  };

  // With the lock held: the next "AbsorbQueue" call, read straight into events_. The job that notified the
  // call before is parked, and deleted only by the next rotation, never inside its own notification.
  void StartAbsorbing() {
    Common::Error failure;
    std::unique_ptr<Binding::Request> request =
        Binding::Detail::RequestBuilder<void(uint32_t, std::list<Event>&)>::Build(
            failure, Remote::kAbsorbQueueMethod, Remote::kAbsorbQueueParams, queueId_, events_);
    if (!request) return;
    parked_ = std::move(pending_);
    try {
      channel_->Execute(request, pending_);
      request.reset();
      if (pending_) pending_->SetHandler(this);
    } catch (const Common::Error&) {
      // Without a pending call the subscription receives nothing more while it has handlers.
    }
  }

  void CallAndWait(const Binding::Detail::MethodSpec& method, const Binding::Detail::ParameterSpec* params) {
    try {
      Common::Error failure;
      std::unique_ptr<Binding::Request> request =
          Binding::Detail::RequestBuilder<void(uint32_t)>::Build(failure, method, params, queueId_);
      if (!request) return;
      std::unique_ptr<CallReply> job;
      channel_->Execute(request, job);
      request.reset();
      if (!job) return;
      std::unique_ptr<CallReply> bounded = SetJobTimeout(job, kStopTimeout);
      if (bounded) bounded->GetResult(0);
    } catch (const Common::Error&) {
    }
  }

  Common::Mutex mutex_;
  std::condition_variable_any delivered_;
  bool stopped_ = false;
  const std::shared_ptr<Channel> channel_;
  std::unique_ptr<CallReply> pending_;
  std::unique_ptr<CallReply> parked_;
  const uint32_t queueId_;
  std::vector<EventDispatcher*> handlers_;
  std::list<Event> events_;
  bool delivering_ = false;
  std::thread::id deliverer_;
};

Common::Error Refused(const char* function) {
  return Common::Error(kEventProxyShutDown, Common::SourceLocation{0, kSource, function, 0});
}

}  // namespace

// ---- The remote operations ---------------------------------------------------------------------------

EventManager_Proxy::EventManager_Proxy(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
EventManager_Proxy::~EventManager_Proxy() = default;

Common::Error EventManager_Proxy::Dispatch(std::shared_ptr<Event> event) {
  return Binding::Detail::CallRemoteMethod<void(std::shared_ptr<Event>)>(channel_.get(), Remote::kDispatchMethod,
                                                                          Remote::kDispatchParams, event);
}

Common::Error EventManager_Proxy::CreateQueue(uint32_t type, uint32_t& result) {
  return Binding::Detail::CallRemoteMethod<void(uint32_t, uint32_t&)>(channel_.get(), Remote::kCreateQueueMethod,
                                                                       Remote::kCreateQueueParams, type, result);
}

Common::Error EventManager_Proxy::DestroyQueue(uint32_t id) {
  return Binding::Detail::CallRemoteMethod<void(uint32_t)>(channel_.get(), Remote::kDestroyQueueMethod,
                                                            Remote::kDestroyQueueParams, id);
}

Common::Error EventManager_Proxy::AbsorbQueue(uint32_t id, std::list<Event>& result) {
  return Binding::Detail::CallRemoteMethod<void(uint32_t, std::list<Event>&)>(
      channel_.get(), Remote::kAbsorbQueueMethod, Remote::kAbsorbQueueParams, id, result);
}

Common::Error EventManager_Proxy::CancelQueueAbsorbing(uint32_t id) {
  return Binding::Detail::CallRemoteMethod<void(uint32_t)>(channel_.get(), Remote::kCancelQueueAbsorbingMethod,
                                                            Remote::kCancelQueueAbsorbingParams, id);
}

// ---- The subscriptions -------------------------------------------------------------------------------

class EventManager_ProxyImpl::SubscriptionState {
 public:
  SubscriptionState(EventManager_ProxyImpl& owner, std::shared_ptr<Channel> channel)
      : owner(owner), channel(std::move(channel)) {}

  Common::Mutex lock;
  EventManager_ProxyImpl& owner;
  const std::shared_ptr<Channel> channel;
  std::map<uint32_t, std::shared_ptr<AsyncDispatcher>> subscriptions;
  bool shutDown = false;
};

EventManager_ProxyImpl::EventManager_ProxyImpl(std::shared_ptr<Channel> channel)
    : EventManager_Proxy(channel), state_(std::make_unique<SubscriptionState>(*this, channel)) {}

EventManager_ProxyImpl::~EventManager_ProxyImpl() { Shutdown(); }

Common::Error EventManager_ProxyImpl::AddHandler(uint32_t type, EventDispatcher* handler) {
  SubscriptionState& state = *state_;
  Common::ScopedLock<Common::Mutex> hold(state.lock);
  if (state.shutDown || handler == nullptr) return Refused("AddHandler");
  auto found = state.subscriptions.find(type);
  if (found == state.subscriptions.end()) {
    uint32_t queueId = 0;
    Common::Error created = state.owner.CreateQueue(type, queueId);
    if (created.GetCode() != Common::GetNoError().GetCode()) return created;
    found = state.subscriptions.emplace(type, std::make_shared<AsyncDispatcher>(queueId, state.channel)).first;
  }
  found->second->Add(handler);
  return Common::GetNoError();
}

Common::Error EventManager_ProxyImpl::RemoveHandler(uint32_t type, EventDispatcher* handler) {
  SubscriptionState& state = *state_;
  std::shared_ptr<AsyncDispatcher> dispatcher;
  Jobs jobs;
  bool stopped = false;
  {
    Common::ScopedLock<Common::Mutex> hold(state.lock);
    auto found = state.subscriptions.find(type);
    if (found == state.subscriptions.end()) return Common::GetNoError();
    dispatcher = found->second;
    if (dispatcher->Remove(handler) == 0) {
      jobs = dispatcher->MarkStopped();
      state.subscriptions.erase(found);
      stopped = true;
    }
  }
  dispatcher->AwaitDelivery();
  if (stopped) dispatcher->Finish(std::move(jobs));
  return Common::GetNoError();
}

Common::Error EventManager_ProxyImpl::FetchEvents(uint32_t queueId, EventDispatcher* handler) {
  std::list<Event> events;
  const Common::Error result = AbsorbQueue(queueId, events);
  if (handler != nullptr) {
    for (const Event& event : events) handler->Dispatch(std::make_shared<Event>(event));
  }
  return result;
}

void EventManager_ProxyImpl::Shutdown() {
  SubscriptionState& state = *state_;
  std::map<uint32_t, std::shared_ptr<AsyncDispatcher>> stopping;
  std::vector<Jobs> jobs;
  {
    Common::ScopedLock<Common::Mutex> hold(state.lock);
    if (state.shutDown) return;
    state.shutDown = true;
    for (auto& [type, dispatcher] : state.subscriptions) jobs.push_back(dispatcher->MarkStopped());
    stopping.swap(state.subscriptions);
  }
  // In ascending type order, as the map holds them.
  size_t n = 0;
  for (auto& [type, dispatcher] : stopping) {
    dispatcher->AwaitDelivery();
    dispatcher->Finish(std::move(jobs[n++]));
  }
}

// ---- The component -----------------------------------------------------------------------------------

EventManager_ProxyImplComponent::EventManager_ProxyImplComponent(std::shared_ptr<Channel> channel)
    : EventManager_ProxyImpl(std::move(channel)), name_("EventManager") {
  RegisterCast(Common::CastName<EventManager>(), static_cast<EventManager*>(this));
  RegisterCast(Common::CastName<EventManager_Proxy>(), static_cast<EventManager_Proxy*>(this));
  RegisterCast(Common::CastName<EventManager_ProxyImpl>(), static_cast<EventManager_ProxyImpl*>(this));
}

EventManager_ProxyImplComponent::~EventManager_ProxyImplComponent() = default;
uint32_t EventManager_ProxyImplComponent::GetComponentId() const { return 132; }
const std::string& EventManager_ProxyImplComponent::GetName() const { return name_; }
uint32_t EventManager_ProxyImplComponent::GetVersion() const { return 1; }
void EventManager_ProxyImplComponent::Stop() { Shutdown(); }

std::unique_ptr<ComponentManagement::Component> CreateEventManagerProxyComponent(const std::shared_ptr<Channel>& channel) {
  return std::make_unique<EventManager_ProxyImplComponent>(channel);
}

}  // namespace EventManagement
