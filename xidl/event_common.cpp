// The event manager's hand-written proxy. Each subscribed event type has one subscription, an
// AsyncDispatcher: the type's handlers, its server-side queue, and the one "AbsorbQueue" call it keeps
// pending through the host's job mechanism; when the host reports that call complete, the subscription
// hands each absorbed event to every handler of the type and issues the next call. The proxy's state
// (ProxyState) holds the subscriptions by type.
//
// Locks: the proxy's subscription lock (over its map of subscriptions), then a subscription's dispatcher
// lock (over its handlers, events and jobs). No handler is called with either held: a completion the host
// reports on a thread that holds one (inside the channel's Execute or the job's SetHandler) is only noted,
// and that thread delivers it once it has released them, on every way out of the operation or
// notification that holds them (Leaving): as its last step, or from the guard on any other way out.
// RemoveHandler and Shutdown wait, with no lock held, for the calls under way on other threads that they
// must outlast, through the process's record of deliveries; a wait that would close a circle is not made.
// A job's life is told at JobSlots.
#include "xidl/event_common.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <new>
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
// A job as the host hands it over (the stopping calls' jobs, which the library waits for and deletes).
using HostJob = std::unique_ptr<CallReply>;

constexpr const char kSource[] = "xidl/event_common";

// How long the cancelling and destroying calls of a stopping subscription are waited for.
constexpr uint32_t kStopTimeout = 500;

// Built on first use and never destroyed: at process exit static destructors run while host threads may
// still be delivering, and those must find it whole.
template <class T>
class Immortal {
 public:
  Immortal() { new (storage_) T(); }
  T& Get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  alignas(T) unsigned char storage_[sizeof(T)];
};

class AsyncDispatcher;

// How many of the event proxies' locks this thread holds, and the subscriptions whose calls the host
// reported complete meanwhile, to be delivered once it holds none (linked through the subscriptions, in
// the order noted). Plain values: a thread-local with a destructor would keep the library from unloading.
thread_local int t_held = 0;
thread_local AsyncDispatcher* t_notedFirst = nullptr;
thread_local AsyncDispatcher* t_notedLast = nullptr;

// One of the event proxies' locks, held by this thread for the scope.
class Locked {
 public:
  explicit Locked(Common::Mutex& mutex) : mutex_(mutex) {
    mutex_.Lock();
    ++t_held;
  }
  ~Locked() {
    --t_held;
    mutex_.Unlock();
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  Common::Mutex& mutex_;
};

// A dispatcher lock released around a handler's call (the only lock this thread holds then: deliveries
// start with none), taken again when it ends, also when the handler throws.
class Unlocked {
 public:
  explicit Unlocked(Common::Mutex& mutex) : mutex_(mutex) {
    --t_held;
    mutex_.Unlock();
  }
  ~Unlocked() {
    mutex_.Lock();
    ++t_held;
  }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;

 private:
  Common::Mutex& mutex_;
};

// Every delivery under way in the process (its proxy, its subscription and type, and the handler being
// called, if any), and which thread waits for which, so that no wait closes a circle. Allocation-free:
// entries and wait records live on the delivering and waiting threads' stacks.
class Deliveries {
 public:
  struct Entry {
    Entry(uint64_t proxy, const void* subscription, uint32_t type)
        : thread(std::this_thread::get_id()), proxy(proxy), subscription(subscription), type(type) {}
    const std::thread::id thread;
    const uint64_t proxy;
    const void* const subscription;
    const uint32_t type;
    std::atomic<const EventDispatcher*> calling{nullptr};
    Entry* prev = nullptr;
    Entry* next = nullptr;
  };

  static Deliveries& Get() {
    static Immortal<Deliveries> deliveries;
    return deliveries.Get();
  }

  // Registered for the scope.
  class Scope {
   public:
    template <class... Args>
    explicit Scope(Args&&... args) : entry_(std::forward<Args>(args)...) {
      Get().Insert(entry_);
    }
    ~Scope() { Get().Erase(entry_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    Entry& entry() { return entry_; }

   private:
    Entry entry_;
  };

  // The handler the entry's thread calls now, or null once that call returned. Set with the dispatcher lock
  // held, so that a RemoveHandler that took the handler out either kept it from being called or sees the
  // call; the process-wide lock is taken only when someone waits.
  void Calling(Entry& entry, const EventDispatcher* handler) {
    entry.calling.store(handler);
    // Pairs with AwaitOthers: it counts itself in before it reads `calling`, so either it sees this store
    // or this sees it waiting and wakes it (under the lock, so that the wake-up cannot fall between its
    // test and its wait).
    if (handler == nullptr && waiters_.load() > 0) {
      std::lock_guard<std::mutex> hold(mutex_);
      changed_.notify_all();
    }
  }

  // Returns once no entry that `matches` runs on another thread, leaving out those whose thread waits,
  // directly or through others, for this one: that wait would never end.
  template <class Match>
  void AwaitOthers(const Match& matches) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(mutex_);
    waiters_.fetch_add(1);
    // One record per waiting thread is enough: a thread waits for one thread at a time, and every wake-up
    // re-evaluates the whole set, so the record names a thread that holds this one back now. The thread
    // that would close a circle is the one that finds it, at its own test.
    Wait wait{self, {}, &matches, [](const void* match, const Entry& entry) {
                return (*static_cast<const Match*>(match))(entry);
              }, nullptr};
    bool recorded = false;
    for (;;) {
      const Entry* blocking = nullptr;
      for (const Entry* entry = entries_; entry != nullptr && blocking == nullptr; entry = entry->next) {
        if (entry->thread != self && matches(*entry) && !Reaches(entry->thread, self)) blocking = entry;
      }
      if (blocking == nullptr) break;
      wait.target = blocking->thread;
      if (!recorded) {
        wait.next = waits_;
        waits_ = &wait;
        recorded = true;
      }
      changed_.wait(hold);
    }
    if (recorded) {
      Wait** at = &waits_;
      while (*at != &wait) at = &(*at)->next;
      *at = wait.next;
    }
    waiters_.fetch_sub(1);
  }

 private:
  struct Wait {
    std::thread::id self;
    std::thread::id target;
    // What `self` waits for, to tell whether `target` still holds it back.
    const void* match;
    bool (*matches)(const void* match, const Entry& entry);
    Wait* next;
  };

  // Whether an entry of the wait's target still matches what its thread waits for. A record is renewed
  // only when its thread wakes up: until then it may name a thread that no longer holds it back.
  bool Holds(const Wait& wait) const {
    for (const Entry* entry = entries_; entry != nullptr; entry = entry->next) {
      if (entry->thread == wait.target && wait.matches(wait.match, *entry)) return true;
    }
    return false;
  }

  void Insert(Entry& entry) {
    std::lock_guard<std::mutex> hold(mutex_);
    entry.next = entries_;
    if (entries_ != nullptr) entries_->prev = &entry;
    entries_ = &entry;
  }
  void Erase(Entry& entry) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (entry.prev != nullptr) entry.prev->next = entry.next;
    else entries_ = entry.next;
    if (entry.next != nullptr) entry.next->prev = entry.prev;
    if (waiters_.load() > 0) changed_.notify_all();
  }

  // Whether `from` waits for `target` along the chain of waits that hold now (each thread waits for one at
  // a time, and no wait is made that closes a circle, so the chain ends). A record that no longer holds is
  // not followed: taken for a wait, it would let a wait be skipped that would have ended.
  bool Reaches(std::thread::id from, std::thread::id target) const {
    for (;;) {
      const Wait* at = waits_;
      while (at != nullptr && at->self != from) at = at->next;
      if (at == nullptr || !Holds(*at)) return false;
      if (at->target == target) return true;
      from = at->target;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  Entry* entries_ = nullptr;
  Wait* waits_ = nullptr;
  std::atomic<int> waiters_{0};
};

// A job of a subscription's "AbsorbQueue" call. Each holds, for its whole life in the library, a place
// among the retired jobs, reserved before its call is started: retiring it allocates nothing.
struct DeleteJob {
  void operator()(CallReply* job) const noexcept;
};
using Job = std::unique_ptr<CallReply, DeleteJob>;

// The retired jobs of the process (see JobSlots), deleted by the next operation or notification of any
// event proxy, on any thread (a job deleted while its notification ends on another thread waits for it,
// by the channel's contract). Its room is reserved ahead, one place per job that may come to be kept, so
// that Keep, on a notification's way out, and DeleteAll allocate nothing.
class RetiredJobs {
 public:
  static RetiredJobs& Get() {
    static Immortal<RetiredJobs> retired;
    return retired.Get();
  }
  // A place for one more job; std::bad_alloc when there is no room for it.
  void Reserve() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (jobs_.capacity() <= reserved_) jobs_.reserve(std::max<size_t>(2 * jobs_.capacity(), reserved_ + 1));
    ++reserved_;
  }
  // A job that held a place is gone (deleted, or never made).
  void Release() noexcept {
    std::lock_guard<std::mutex> hold(mutex_);
    --reserved_;
  }
  // The job holds a place: every job kept and this one hold one each, so it fits without a reallocation.
  void Keep(Job job) noexcept {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs_.push_back(std::move(job));
    count_.store(jobs_.size());
  }
  // One at a time, each deleted outside the lock (a job's deletion gives its place back under it): the
  // guard, made after the holder, goes first.
  void DeleteAll() noexcept {
    while (count_.load() != 0) {
      Job job;
      std::lock_guard<std::mutex> hold(mutex_);
      if (jobs_.empty()) return;
      job = std::move(jobs_.back());
      jobs_.pop_back();
      count_.store(jobs_.size());
    }
  }

 private:
  std::mutex mutex_;
  std::vector<Job> jobs_;
  size_t reserved_ = 0;  // places held by jobs, the kept ones among them; never more than jobs_'s capacity
  std::atomic<size_t> count_{0};
};

void DeleteJob::operator()(CallReply* job) const noexcept {
  delete job;
  RetiredJobs::Get().Release();
}

// A job's place among the retired jobs, from before its call is started until the job is made (Take) or
// the call has failed to give one.
class Reservation {
 public:
  Reservation() { RetiredJobs::Get().Reserve(); }
  ~Reservation() {
    if (held_) RetiredJobs::Get().Release();
  }
  Reservation(const Reservation&) = delete;
  Reservation& operator=(const Reservation&) = delete;

  Job Take(HostJob job) {
    if (!job) return nullptr;
    held_ = false;
    return Job(job.release());
  }

 private:
  bool held_ = true;
};

// The jobs of one subscription, under its dispatcher lock. A job's life, in this order:
// - pending: the job of the call in flight (one at most), from the rotation that starts the call (Rotate);
// - completed and notifying: the host reports a completion (Complete). A notification carries no job: the
//   one it reports is the job pending when it comes in, which gets a ticket for that notification;
// - ended: that notification has returned (End; a completion that was only noted has returned already).
//   Until then the host still uses the job, so it is never deleted inside its own notification;
// - deleted, once ended: taken out (TakeEnded) once the batch that issued the next call is delivered, or by
//   the stop; or, when the subscription stopped before its notification ended, retired: handed at End to
//   the process's RetiredJobs, and deleted there.
// The stop also takes the pending job, which is cancelled and then deleted. Jobs are taken out one at a
// time, to be deleted outside the locks. Nothing here allocates but Prepare: the room a completion takes is
// made before its call is started.
class JobSlots {
 public:
  using Ticket = uint64_t;  // a notification's job; 0: none was pending

  bool Stopped() const { return stopped_; }

  // Before a call is started: room to note its completion; std::bad_alloc when there is none.
  void Prepare() { completed_.reserve(completed_.size() + 1); }

  // A notification comes in; `ended` when it has already returned (a completion that was only noted). The
  // pending job's call was prepared, and only a pending job is added: there is room for it.
  Ticket Complete(bool ended) noexcept {
    if (!pending_) return 0;
    completed_.push_back(Completed{std::move(pending_), ++tickets_, ended});
    return tickets_;
  }

  // That notification has ended. Once stopped nobody rotates any more: its job is handed out to be retired.
  Job End(Ticket ticket) noexcept {
    auto found = std::find_if(completed_.begin(), completed_.end(), [&](const Completed& c) { return c.ticket == ticket; });
    if (found == completed_.end()) return nullptr;
    found->ended = true;
    if (!stopped_) return nullptr;
    Job job = std::move(found->job);
    completed_.erase(found);
    return job;
  }

  // The new call's job, of a prepared call.
  CallReply* Rotate(Job job) noexcept {
    pending_ = std::move(job);
    return pending_.get();
  }

  // No call is issued any more; the jobs are taken out by TakeStopped.
  void Stop() noexcept { stopped_ = true; }

  // The first job that completed and whose notification ended; null when there is none.
  Job TakeEnded() noexcept {
    for (auto it = completed_.begin(); it != completed_.end(); ++it) {
      if (!it->ended) continue;
      Job job = std::move(it->job);
      completed_.erase(it);
      return job;
    }
    return nullptr;
  }

  // Once stopped: the pending job, then those of TakeEnded, one per call; a notification still under way
  // hands its job out when it ends.
  Job TakeStopped() noexcept {
    if (pending_) return std::move(pending_);
    return TakeEnded();
  }

 private:
  struct Completed {
    Job job;
    Ticket ticket;
    bool ended;
  };

  Job pending_;
  std::vector<Completed> completed_;
  Ticket tickets_ = 0;
  bool stopped_ = false;
};

// What an operation or a notification does on its way out: the jobs retired meanwhile go, and the
// completions noted on this thread are delivered (a thread that still holds one of the locks leaves that to
// the scope that took the outermost). Made before the scope takes a lock. Deliver is the scope's last step,
// once its locks are released and its result is made, and passes a handler's exception on once every
// noted completion is delivered. On any other way out (an exception, or a destructor's scope, which never
// calls Deliver) the guard delivers instead and drops a handler's exception: it has ended that handler's
// batch all the same, and no exception leaves a destructor (one leaving while a return value is being
// handed back would, under some compilers, leave that value undestroyed).
class Leaving {
 public:
  Leaving() = default;
  ~Leaving();
  Leaving(const Leaving&) = delete;
  Leaving& operator=(const Leaving&) = delete;

  void Deliver();

 private:
  bool delivered_ = false;
};

class AsyncDispatcher final : public JobManagement::JobHandler, public std::enable_shared_from_this<AsyncDispatcher> {
 public:
  AsyncDispatcher(uint64_t proxy, uint32_t type, uint32_t queueId, std::shared_ptr<Channel> channel)
      : channel_(std::move(channel)), queueId_(queueId), type_(type), proxy_(proxy) {}

  // A notification under way holds a reference: the jobs left here have ended theirs, and go with the
  // slots (the parked ones, then the pending one).
  ~AsyncDispatcher() override {
    bool stopped;
    {
      Locked hold(dispatcherLock_);
      stopped = jobs_.Stopped();
      jobs_.Stop();
    }
    if (!stopped) FinishInDestruction();
  }

  // The first handler starts absorbing. Duplicates are allowed. A new subscription's first call: no job of
  // it has completed yet, none to delete.
  void Add(EventDispatcher* handler) {
    Locked hold(dispatcherLock_);
    handlers_.push_back(handler);
    if (handlers_.size() == 1 && !jobs_.Stopped()) StartAbsorbing();
  }

  // Removes the first registration of the handler; returns how many remain.
  size_t Remove(EventDispatcher* handler) {
    Locked hold(dispatcherLock_);
    auto found = std::find(handlers_.begin(), handlers_.end(), handler);
    if (found != handlers_.end()) handlers_.erase(found);
    return handlers_.size();
  }

  // No further call is issued and no handler called; Finish takes the jobs out. Allocates nothing.
  void Stop() noexcept {
    Locked hold(dispatcherLock_);
    jobs_.Stop();
  }

  // Once stopped: cancels and deletes the jobs, then cancels the queue's absorbing and destroys the queue,
  // each call waited for with the stop time-out. Results are dropped. Only those two calls allocate (their
  // requests, and whatever the host makes of them).
  void Finish() {
    while (Job job = TakeStopped()) job->Cancel();
    CallAndWait(Remote::kCancelQueueAbsorbingMethod, Remote::kCancelQueueAbsorbingParams);
    CallAndWait(Remote::kDestroyQueueMethod, Remote::kDestroyQueueParams);
  }
  // For a destruction, which lets no exception out: a host's, or a failed allocation, ends this stop only.
  void FinishInDestruction() noexcept {
    try {
      Finish();
    } catch (...) {
    }
  }

  void Notify1() override {}
  void Notify2() override {}
  void Notify3() override {}
  void Notify4() override {}
  void Notify6() override {}
  void Notify7() override {}
  void Notify8() override {}

  // The pending call completed and its events are in events_.
  void Run() override {
    std::shared_ptr<AsyncDispatcher> self = weak_from_this().lock();
    if (!self) return;
    if (t_held > 0) {
      // Reported inside a call this thread made to the host with a lock held: delivered by this thread
      // once the lock is released. This notification ends now. A subscription has one call pending, so
      // it is noted once at a time; a second report of that call is dropped.
      if (noted_) return;
      noted_ = std::move(self);
      if (t_notedLast != nullptr) t_notedLast->nextNoted_ = this;
      else t_notedFirst = this;
      t_notedLast = this;
      return;
    }
    RetiredJobs::Get().DeleteAll();
    DeliverNotification();
  }

  // The first completion noted on this thread, taken off its list; null when there is none.
  static std::shared_ptr<AsyncDispatcher> TakeNoted() {
    AsyncDispatcher* first = t_notedFirst;
    if (first == nullptr) return nullptr;
    t_notedFirst = first->nextNoted_;
    if (t_notedFirst == nullptr) t_notedLast = nullptr;
    first->nextNoted_ = nullptr;
    return std::move(first->noted_);
  }

  // A noted completion, delivered with no lock held; its notification has returned.
  void DeliverNotedCompletion() { Completion(*this, true).Deliver(); }

 private:
  // The host's own notification, under way. The completions noted on this thread meanwhile are delivered
  // within its scope: their rotations must not delete its job while the host still notifies it.
  void DeliverNotification() {
    Completion completion(*this, false);
    Leaving leaving;
    completion.Deliver();
    leaving.Deliver();
  }

  // One completed call, for its scope: in the record of deliveries from before the lock is taken, so that a
  // RemoveHandler or Shutdown that stopped the subscription meanwhile waits for its end, and with the job
  // it reports ticketed until then.
  class Completion {
   public:
    Completion(AsyncDispatcher& owner, bool ended) : owner_(owner), delivery_(owner.proxy_, &owner, owner.type_) {
      Locked hold(owner_.dispatcherLock_);
      ticket_ = owner_.jobs_.Complete(ended);
    }
    ~Completion() {
      if (ticket_ == 0) return;
      Job retire;
      {
        Locked hold(owner_.dispatcherLock_);
        retire = owner_.jobs_.End(ticket_);
      }
      // Its place was reserved with its call: this allocates nothing.
      if (retire) RetiredJobs::Get().Keep(std::move(retire));
    }
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    // Nothing when no call was pending: the subscription stopped and took its jobs (or the host reported a
    // call twice). Once the batch issued the next call, the jobs whose notification ended go.
    void Deliver() {
      if (ticket_ == 0) return;
      if (owner_.DeliverBatch(delivery_.entry())) owner_.DeleteEnded();
    }

   private:
    AsyncDispatcher& owner_;
    Deliveries::Scope delivery_;
    JobSlots::Ticket ticket_ = 0;
  };

  // A handler that throws ends the batch: the events stay, no call is issued, and nothing stays locked.
  // Once stopped, nothing more is delivered. Whether the next call was issued.
  bool DeliverBatch(Deliveries::Entry& delivery) {
    Locked hold(dispatcherLock_);
    for (auto event = events_.begin(); event != events_.end() && !jobs_.Stopped(); ++event) {
      // One copy per event, shared by all handlers; the handlers of the moment, each still registered
      // when its turn comes.
      const std::shared_ptr<Event> shared = std::make_shared<Event>(*event);
      const std::vector<EventDispatcher*> handlers = handlers_;
      for (EventDispatcher* handler : handlers) {
        if (jobs_.Stopped()) break;
        if (std::find(handlers_.begin(), handlers_.end(), handler) == handlers_.end()) continue;
        Calling call(delivery, handler);
        Unlocked calling(dispatcherLock_);
        handler->Dispatch(shared);
      }
    }
    if (jobs_.Stopped()) return false;
    events_.clear();
    StartAbsorbing();
    return true;
  }

  // With no lock held; each job deleted once the lock is released (the guard, made after the holder, goes
  // first).
  void DeleteEnded() {
    for (;;) {
      Job job;
      Locked hold(dispatcherLock_);
      job = jobs_.TakeEnded();
      if (!job) return;
    }
  }
  Job TakeStopped() {
    Locked hold(dispatcherLock_);
    return jobs_.TakeStopped();
  }

  // The handler being called, in the record of deliveries for the scope.
  class Calling {
   public:
    Calling(Deliveries::Entry& entry, const EventDispatcher* handler) : entry_(entry) {
      Deliveries::Get().Calling(entry_, handler);
    }
    ~Calling() { Deliveries::Get().Calling(entry_, nullptr); }
    Calling(const Calling&) = delete;
    Calling& operator=(const Calling&) = delete;

   private:
    Deliveries::Entry& entry_;
  };

  // With the dispatcher lock held: the next "AbsorbQueue" call, read straight into events_. The host may
  // report it complete before Execute or SetHandler returns; Run only notes that, since this thread holds
  // the lock. What its completion and its retirement will take is reserved first: a failed allocation
  // passes on before the call is started.
  void StartAbsorbing() {
    Common::Error failure;
    std::unique_ptr<Binding::Request> request =
        Binding::Detail::RequestBuilder<void(uint32_t, std::list<Event>&)>::Build(
            failure, Remote::kAbsorbQueueMethod, Remote::kAbsorbQueueParams, queueId_, events_);
    if (!request) return;
    jobs_.Prepare();
    Reservation reservation;
    try {
      HostJob job;
      channel_->Execute(request, job);
      request.reset();
      // Pending before SetHandler, which may report it complete at once.
      CallReply* pending = jobs_.Rotate(reservation.Take(std::move(job)));
      if (pending != nullptr) pending->SetHandler(this);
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
      HostJob job;
      channel_->Execute(request, job);
      request.reset();
      if (!job) return;
      HostJob bounded = SetJobTimeout(job, kStopTimeout);
      if (bounded) bounded->GetResult(0);
    } catch (const Common::Error&) {
    }
  }

  Common::Mutex dispatcherLock_;
  const std::shared_ptr<Channel> channel_;
  JobSlots jobs_;
  const uint32_t queueId_;
  const uint32_t type_;
  const uint64_t proxy_;
  std::vector<EventDispatcher*> handlers_;
  std::list<Event> events_;
  // While noted on the thread that holds it there, by that thread only: the reference that keeps it until
  // delivered, and the next one noted.
  std::shared_ptr<AsyncDispatcher> noted_;
  AsyncDispatcher* nextNoted_ = nullptr;
};

// Delivers the completions noted on this thread, once it holds none of the locks: in a loop, so that a
// host reporting every call complete at once does not grow the stack. A handler that throws ends its own
// batch only: the others are still delivered, and then the first exception passes on.
void DeliverNoted() {
  if (t_held > 0) return;
  std::exception_ptr thrown;
  while (std::shared_ptr<AsyncDispatcher> next = AsyncDispatcher::TakeNoted()) {
    try {
      next->DeliverNotedCompletion();
    } catch (...) {
      if (!thrown) thrown = std::current_exception();
    }
  }
  if (thrown) std::rethrow_exception(thrown);
}

// Marked first: DeliverNoted empties the list also when it throws.
void Leaving::Deliver() {
  delivered_ = true;
  RetiredJobs::Get().DeleteAll();
  DeliverNoted();
}

Leaving::~Leaving() {
  if (delivered_) return;
  try {
    Deliver();
  } catch (...) {
  }
}

Common::Error Refused(const char* function) {
  return Common::Error(kEventProxyShutDown, Common::SourceLocation{0, kSource, function, 0});
}

std::atomic<uint64_t> g_proxies{0};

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

// ---- The proxy's state -------------------------------------------------------------------------------

namespace {

// The proxy's state: its subscriptions by type under the subscription lock, shared by the proxy and each of
// its operations under way.
struct ProxyState {
  ProxyState(EventManager_ProxyImpl& owner, std::shared_ptr<Channel> channel)
      : owner(owner), channel(std::move(channel)) {}

  // A call of the handler for the type, under way on another thread, has ended.
  void AwaitCalls(uint32_t type, const EventDispatcher* handler) const {
    Deliveries::Get().AwaitOthers([&](const Deliveries::Entry& entry) {
      return entry.proxy == id && entry.type == type && entry.calling.load() == handler;
    });
  }
  // The notification of a stopped subscription under way on another thread has ended (it calls no handler
  // any more but the one being called), and with it the job that was notifying can go.
  void AwaitNotification(const AsyncDispatcher* subscription) const {
    Deliveries::Get().AwaitOthers([&](const Deliveries::Entry& entry) { return entry.subscription == subscription; });
  }
  // Every notification of the proxy under way on another thread has ended.
  void AwaitNotifications() const {
    Deliveries::Get().AwaitOthers([&](const Deliveries::Entry& entry) { return entry.proxy == id; });
  }

  // What AddHandler does before its way out.
  Common::Error Subscribe(uint32_t type, EventDispatcher* handler) {
    Locked hold(subscriptionLock);
    if (shutDown || handler == nullptr) return Refused("AddHandler");
    auto found = subscriptions.find(type);
    if (found == subscriptions.end()) {
      uint32_t queueId = 0;
      Common::Error created = owner.CreateQueue(type, queueId);
      if (created.GetCode() != Common::GetNoError().GetCode()) return created;
      found = subscriptions.emplace(type, std::make_shared<AsyncDispatcher>(id, type, queueId, channel)).first;
    }
    found->second->Add(handler);
    return Common::GetNoError();
  }

  // What RemoveHandler does before its way out. After Shutdown the subscription is gone: nothing to take
  // out, but a call still under way is waited for.
  void Unsubscribe(uint32_t type, EventDispatcher* handler) {
    std::shared_ptr<AsyncDispatcher> stopping;
    {
      Locked hold(subscriptionLock);
      auto found = subscriptions.find(type);
      if (found != subscriptions.end() && found->second->Remove(handler) == 0) {
        stopping = found->second;
        stopping->Stop();
        subscriptions.erase(found);
      }
    }
    AwaitCalls(type, handler);
    if (stopping) {
      stopping->Finish();
      AwaitNotification(stopping.get());
    }
  }

  // What Shutdown and the destruction do before their way out. Again after a Shutdown (the destruction
  // runs one) it only waits and deletes what is left. Up to the stopping calls of Finish it allocates
  // nothing: the subscriptions are stopped under the lock and moved out of the map with it.
  void StopAll(bool destroying) {
    std::map<uint32_t, std::shared_ptr<AsyncDispatcher>> stopping;
    {
      Locked hold(subscriptionLock);
      shutDown = true;
      for (auto& [type, dispatcher] : subscriptions) dispatcher->Stop();
      stopping.swap(subscriptions);
    }
    // Handlers stay valid until Shutdown returns: deliveries under way on other threads end first.
    AwaitNotifications();
    // In ascending type order, as the map holds them.
    for (auto& [type, dispatcher] : stopping) {
      if (destroying) dispatcher->FinishInDestruction();
      else dispatcher->Finish();
    }
  }

  Common::Mutex subscriptionLock;
  // Valid while shutDown is clear: the destruction runs Shutdown, under this lock, first.
  EventManager_ProxyImpl& owner;
  const std::shared_ptr<Channel> channel;
  std::map<uint32_t, std::shared_ptr<AsyncDispatcher>> subscriptions;
  bool shutDown = false;
  // Which deliveries of the process are this proxy's; never reused.
  const uint64_t id = g_proxies.fetch_add(1) + 1;
};

}  // namespace

class EventManager_ProxyImpl::SubscriptionState {
 public:
  explicit SubscriptionState(std::shared_ptr<ProxyState> shared) : shared(std::move(shared)) {}
  const std::shared_ptr<ProxyState> shared;
};

EventManager_ProxyImpl::EventManager_ProxyImpl(std::shared_ptr<Channel> channel)
    : EventManager_Proxy(channel),
      state_(std::make_unique<SubscriptionState>(std::make_shared<ProxyState>(*this, channel))) {}

// Shuts down again when the component's destructor already did (then it only finds nothing left).
EventManager_ProxyImpl::~EventManager_ProxyImpl() { StopSubscriptions(true); }

// A call the host reported complete inside AddHandler (inside CreateQueue, also one that fails or throws,
// or inside the first "AbsorbQueue" call) is delivered before it returns, with the locks released.
Common::Error EventManager_ProxyImpl::AddHandler(uint32_t type, EventDispatcher* handler) {
  const std::shared_ptr<ProxyState> state = state_->shared;
  Leaving leaving;
  Common::Error result = state->Subscribe(type, handler);
  leaving.Deliver();
  return result;
}

Common::Error EventManager_ProxyImpl::RemoveHandler(uint32_t type, EventDispatcher* handler) {
  const std::shared_ptr<ProxyState> state = state_->shared;
  Leaving leaving;
  state->Unsubscribe(type, handler);
  leaving.Deliver();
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

void EventManager_ProxyImpl::Shutdown() { StopSubscriptions(false); }

// A destruction never delivers through Deliver: its guard drops a handler's exception.
void EventManager_ProxyImpl::StopSubscriptions(bool destroying) {
  const std::shared_ptr<ProxyState> state = state_->shared;
  Leaving leaving;
  state->StopAll(destroying);
  if (!destroying) leaving.Deliver();
}

// ---- The component -----------------------------------------------------------------------------------

EventManager_ProxyImplComponent::EventManager_ProxyImplComponent(std::shared_ptr<Channel> channel)
    : EventManager_ProxyImpl(std::move(channel)), name_("EventManager") {
  RegisterCast(Common::CastName<EventManager>(), static_cast<EventManager*>(this));
  RegisterCast(Common::CastName<EventManager_Proxy>(), static_cast<EventManager_Proxy*>(this));
  RegisterCast(Common::CastName<EventManager_ProxyImpl>(), static_cast<EventManager_ProxyImpl*>(this));
}

// Shuts down before any base destructor runs. A base destructor points the object at the base's virtual
// table, and another thread may still be inside an operation it called on this proxy (one left running by
// the mutual-removal limit): that thread's call read the table before it took the subscription lock, which
// Shutdown takes before anything of the object changes.
EventManager_ProxyImplComponent::~EventManager_ProxyImplComponent() { StopSubscriptions(true); }
uint32_t EventManager_ProxyImplComponent::GetComponentId() const { return 132; }
const std::string& EventManager_ProxyImplComponent::GetName() const { return name_; }
uint32_t EventManager_ProxyImplComponent::GetVersion() const { return 1; }
void EventManager_ProxyImplComponent::Stop() { Shutdown(); }

std::unique_ptr<ComponentManagement::Component> CreateEventManagerProxyComponent(const std::shared_ptr<Channel>& channel) {
  return std::make_unique<EventManager_ProxyImplComponent>(channel);
}

}  // namespace EventManagement
