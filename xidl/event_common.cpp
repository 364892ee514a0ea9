// The event manager's hand-written proxy. One AsyncDispatcher per subscribed event type keeps one
// "AbsorbQueue" call pending through the host's job mechanism and, when the host reports it complete,
// hands each absorbed event to every handler of the type and issues the next call.
//
// Locks: the subscription lock, then a dispatcher's lock. A delivery calls each handler with no lock held,
// so a handler may add or remove handlers (of any type). Once RemoveHandler has returned the handler is not
// called again: it waits, with no lock held, for a call of that handler under way on another thread, also
// after Shutdown has taken the subscription away. A wait that would close a circle (two handlers, each
// removing the other while both are being called) is not made: the later of the two returns at once, which
// is the only way out. Jobs are cancelled and deleted, and the queue cancelled and destroyed, outside the
// locks; the job that is notifying is never deleted inside its own notification.
#include "xidl/event_common.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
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

// Every delivery under way in the process (one entry per notification being handled: its proxy, its
// subscription and type, and the handler being called, if any), and which thread waits for which, so that
// no wait closes a circle.
class Deliveries {
 public:
  struct Entry {
    std::thread::id thread;
    const void* owner;
    const void* subscription;
    uint32_t type;
    const EventDispatcher* calling;
  };
  using Handle = std::list<Entry>::iterator;

  // Released when the library unloads, as its other statics are: no delivery can run then, since the
  // library's code is gone with it.
  static Deliveries& Get() {
    static Deliveries deliveries;
    return deliveries;
  }

  Handle Begin(const void* owner, const void* subscription, uint32_t type) {
    std::lock_guard<std::mutex> hold(mutex_);
    return entries_.insert(entries_.end(), Entry{std::this_thread::get_id(), owner, subscription, type, nullptr});
  }
  void Calling(Handle entry, const EventDispatcher* handler) {
    std::lock_guard<std::mutex> hold(mutex_);
    entry->calling = handler;
    if (handler == nullptr) changed_.notify_all();
  }
  void End(Handle entry) {
    std::lock_guard<std::mutex> hold(mutex_);
    entries_.erase(entry);
    changed_.notify_all();
  }

  // Returns once no entry that `matches` runs on another thread, leaving out those whose thread waits,
  // directly or through others, for this one: that wait would never end.
  template <class Match>
  void AwaitOthers(const Match& matches) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
      auto blocking = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return entry.thread != self && matches(entry) && !Reaches(entry.thread, self);
      });
      if (blocking == entries_.end()) break;
      waitsFor_[self] = blocking->thread;
      changed_.wait(hold);
    }
    waitsFor_.erase(self);
  }

 private:
  // Whether `from` waits for `target` along the chain of waits (each thread waits for one at a time, and no
  // wait is made that closes a circle, so the chain ends).
  bool Reaches(std::thread::id from, std::thread::id target) const {
    for (auto at = waitsFor_.find(from); at != waitsFor_.end(); at = waitsFor_.find(at->second)) {
      if (at->second == target) return true;
    }
    return false;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::list<Entry> entries_;
  std::map<std::thread::id, std::thread::id> waitsFor_;
};

// The jobs whose subscription stopped while they were notifying: each is handed over at the end of its
// notification and deleted after it, by the RemoveHandler or Shutdown on another thread that waited for
// that end, else by a later operation of the proxy or its destruction.
class RetiredJobs {
 public:
  void Keep(std::unique_ptr<CallReply> job) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (closed_) {
      // The proxy has gone while this notification still ran: no one is left to delete the job later, and
      // deleting it now would pull it from under the host, which still uses it. It stays the host's.
      static_cast<void>(job.release());
      return;
    }
    jobs_.push_back(std::move(job));
  }
  void DeleteAll() { Take(false); }
  void Close() { Take(true); }

 private:
  void Take(bool close) {
    std::vector<std::unique_ptr<CallReply>> taken;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      closed_ = closed_ || close;
      taken.swap(jobs_);
    }
  }

  std::mutex mutex_;
  bool closed_ = false;
  std::vector<std::unique_ptr<CallReply>> jobs_;
};

class AsyncDispatcher final : public JobManagement::JobHandler, public std::enable_shared_from_this<AsyncDispatcher> {
 public:
  AsyncDispatcher(uint32_t type, uint32_t queueId, std::shared_ptr<Channel> channel,
                  std::shared_ptr<RetiredJobs> retired)
      : channel_(std::move(channel)), queueId_(queueId), type_(type), retired_(std::move(retired)) {}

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

  // No further call is issued and no handler called; the jobs are handed to the caller for Finish, except
  // the one whose notification is under way, which its notification hands over when it ends.
  Jobs MarkStopped() {
    Common::ScopedLock<Common::Mutex> hold(mutex_);
    stopped_ = true;
    return Jobs{notifying_ ? nullptr : std::move(pending_), std::move(parked_)};
  }

  // Which deliveries of the process are this proxy's.
  const void* Owner() const { return retired_.get(); }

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
  // events stay, no call is issued, and nothing stays locked. Once stopped, nothing more is delivered.
  void Run() override {
    // A handler that removes the last handler of its own type drops the subscription's reference.
    const std::shared_ptr<AsyncDispatcher> self = weak_from_this().lock();
    if (!self) return;
    retired_->DeleteAll();
    Common::ScopedLock<Common::Mutex> hold(mutex_);
    if (stopped_) return;
    Notification notification(*this);
    for (auto event = events_.begin(); event != events_.end() && !stopped_; ++event) {
      // One copy per event, shared by all handlers; the handlers of the moment, each still registered
      // when its turn comes.
      const std::shared_ptr<Event> shared = std::make_shared<Event>(*event);
      const std::vector<EventDispatcher*> handlers = handlers_;
      for (EventDispatcher* handler : handlers) {
        if (stopped_) break;
        if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end()) continue;
        Notification::Call call(notification, handler);
        Unlocked calling(mutex_);
        handler->Dispatch(shared);
      }
    }
    events_.clear();
    if (!stopped_) StartAbsorbing();
  }

 private:
  // A notification under way, with the dispatcher's lock held at both ends. When it ends on a stopped
  // subscription, the job notifying (still pending: MarkStopped left it) goes to the retired jobs.
  class Notification {
   public:
    explicit Notification(AsyncDispatcher& owner)
        : owner_(owner), entry_(Deliveries::Get().Begin(owner.Owner(), &owner, owner.type_)) {
      owner_.notifying_ = true;
    }
    ~Notification() {
      owner_.notifying_ = false;
      if (owner_.stopped_ && owner_.pending_) owner_.retired_->Keep(std::move(owner_.pending_));
      Deliveries::Get().End(entry_);
    }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    // One handler being called; registered before the lock is released, so that a RemoveHandler that
    // took the handler out either kept it from being called or sees the call.
    class Call {
     public:
      Call(Notification& notification, const EventDispatcher* handler) : entry_(notification.entry_) {
        Deliveries::Get().Calling(entry_, handler);
      }
      ~Call() { Deliveries::Get().Calling(entry_, nullptr); }
      Call(const Call&) = delete;
      Call& operator=(const Call&) = delete;

     private:
      Deliveries::Handle entry_;
    };

   private:
    AsyncDispatcher& owner_;
    Deliveries::Handle entry_;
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
  bool stopped_ = false;
  bool notifying_ = false;
  const std::shared_ptr<Channel> channel_;
  std::unique_ptr<CallReply> pending_;
  std::unique_ptr<CallReply> parked_;
  const uint32_t queueId_;
  const uint32_t type_;
  std::vector<EventDispatcher*> handlers_;
  std::list<Event> events_;
  const std::shared_ptr<RetiredJobs> retired_;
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

  // A call of the handler for the type, under way on another thread, has ended.
  void AwaitCalls(uint32_t type, const EventDispatcher* handler) const {
    Deliveries::Get().AwaitOthers([&](const Deliveries::Entry& entry) {
      return entry.owner == retired.get() && entry.type == type && entry.calling == handler;
    });
  }
  // The notification of a stopped subscription under way on another thread has ended (it calls no handler
  // any more but the one being called), and with it the job that was notifying can go.
  void AwaitNotification(const AsyncDispatcher* subscription) const {
    Deliveries::Get().AwaitOthers([&](const Deliveries::Entry& entry) { return entry.subscription == subscription; });
  }
  // Every notification of the proxy under way on another thread has ended.
  void AwaitNotifications() const {
    Deliveries::Get().AwaitOthers([&](const Deliveries::Entry& entry) { return entry.owner == retired.get(); });
  }

  Common::Mutex lock;
  EventManager_ProxyImpl& owner;
  const std::shared_ptr<Channel> channel;
  std::map<uint32_t, std::shared_ptr<AsyncDispatcher>> subscriptions;
  bool shutDown = false;
  const std::shared_ptr<RetiredJobs> retired = std::make_shared<RetiredJobs>();
};

EventManager_ProxyImpl::EventManager_ProxyImpl(std::shared_ptr<Channel> channel)
    : EventManager_Proxy(channel), state_(std::make_unique<SubscriptionState>(*this, channel)) {}

EventManager_ProxyImpl::~EventManager_ProxyImpl() {
  Shutdown();
  state_->retired->Close();
}

Common::Error EventManager_ProxyImpl::AddHandler(uint32_t type, EventDispatcher* handler) {
  SubscriptionState& state = *state_;
  state.retired->DeleteAll();
  Common::ScopedLock<Common::Mutex> hold(state.lock);
  if (state.shutDown || handler == nullptr) return Refused("AddHandler");
  auto found = state.subscriptions.find(type);
  if (found == state.subscriptions.end()) {
    uint32_t queueId = 0;
    Common::Error created = state.owner.CreateQueue(type, queueId);
    if (created.GetCode() != Common::GetNoError().GetCode()) return created;
    found = state.subscriptions
                .emplace(type, std::make_shared<AsyncDispatcher>(type, queueId, state.channel, state.retired))
                .first;
  }
  found->second->Add(handler);
  return Common::GetNoError();
}

// After Shutdown the subscription is gone: nothing to take out, but a call still under way is waited for.
Common::Error EventManager_ProxyImpl::RemoveHandler(uint32_t type, EventDispatcher* handler) {
  SubscriptionState& state = *state_;
  std::shared_ptr<AsyncDispatcher> stopping;
  Jobs jobs;
  {
    Common::ScopedLock<Common::Mutex> hold(state.lock);
    auto found = state.subscriptions.find(type);
    if (found != state.subscriptions.end() && found->second->Remove(handler) == 0) {
      stopping = found->second;
      jobs = stopping->MarkStopped();
      state.subscriptions.erase(found);
    }
  }
  state.AwaitCalls(type, handler);
  if (stopping) {
    stopping->Finish(std::move(jobs));
    state.AwaitNotification(stopping.get());
  }
  state.retired->DeleteAll();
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

// Again after a Shutdown (the destruction runs one) it only waits and deletes what is left.
void EventManager_ProxyImpl::Shutdown() {
  SubscriptionState& state = *state_;
  std::map<uint32_t, std::shared_ptr<AsyncDispatcher>> stopping;
  std::vector<Jobs> jobs;
  {
    Common::ScopedLock<Common::Mutex> hold(state.lock);
    state.shutDown = true;
    for (auto& [type, dispatcher] : state.subscriptions) jobs.push_back(dispatcher->MarkStopped());
    stopping.swap(state.subscriptions);
  }
  // Handlers stay valid until Shutdown returns: deliveries under way on other threads end first.
  state.AwaitNotifications();
  // In ascending type order, as the map holds them.
  size_t n = 0;
  for (auto& [type, dispatcher] : stopping) dispatcher->Finish(std::move(jobs[n++]));
  state.retired->DeleteAll();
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
