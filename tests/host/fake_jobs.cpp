#include "host/fake_jobs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "enterprise/serialize/xml_serializer.h"

namespace test {

struct FakeJobs::State {
  enum class Phase { kPending, kNotifying, kDone, kCancelled, kDeleted };
  std::unique_ptr<Binding::Request> request;
  JobManagement::JobHandler* handler = nullptr;
  Phase phase = Phase::kPending;
  std::thread::id notifier;
};

namespace {

using Phase = FakeJobs::State::Phase;

// A cancelled job's wait gives this.
const Common::Error kCancelledJob(0x4000E, Common::SourceLocation{});

// The host whose process is exiting, and what lets its waiting handler return; never freed, since they are
// used after the static destructors.
std::atomic<FakeJobs*> gExiting{nullptr};
std::function<void()>* gRelease = nullptr;

void Fail(const char* message) {
  static_cast<void>(::write(2, message, std::strlen(message)));
  std::_Exit(3);
}

}  // namespace

// The job object the library holds; everything it touches is guarded by the host's mutex.
class FakeJob final : public CallReply {
 public:
  FakeJob(FakeJobs& host, std::shared_ptr<FakeJobs::State> state) : host_(host), state_(std::move(state)) {
    ++host_.live_;
  }

  ~FakeJob() override {
    std::unique_lock<std::mutex> hold(host_.mutex_);
    if (state_->phase == Phase::kNotifying && state_->notifier == std::this_thread::get_id()) {
      // A host goes on using the job once the handler returns: this would be a use after free.
      ++host_.deletedInside_;
      ADD_FAILURE() << "a job was deleted inside its own notification";
    }
    // A notification running on another thread finishes before the job goes.
    host_.wake_.wait(hold, [&] {
      return state_->phase != Phase::kNotifying || state_->notifier == std::this_thread::get_id();
    });
    if (state_->phase == Phase::kPending) state_->phase = Phase::kDeleted;
    if (state_->phase != Phase::kNotifying) state_->request.reset();
    --host_.live_;
    host_.wake_.notify_all();
  }

  Common::Error GetResult(int) override {
    std::unique_lock<std::mutex> hold(host_.mutex_);
    host_.wake_.wait(hold, [&] { return state_->phase == Phase::kDone || state_->phase == Phase::kCancelled; });
    return state_->phase == Phase::kCancelled ? kCancelledJob : Common::Error();
  }

  Common::Error SetHandler(JobManagement::JobHandler* handler) override {
    std::unique_lock<std::mutex> hold(host_.mutex_);
    state_->handler = handler;
    host_.wake_.notify_all();
    // The call has already completed: the host notifies at once, on this thread.
    // The library may delete this job inside that notification (a fault the host counts): nothing of the
    // object is used after it.
    if (handler != nullptr && state_->phase == Phase::kPending && host_.TakeCallingThread(FakeJobs::kInSetHandler)) {
      FakeJobs& host = host_;
      const std::shared_ptr<FakeJobs::State> state = state_;
      host.Complete(hold, state, host.callingReply_(*state->request));
    }
    return {};
  }

  Common::Error Cancel() override {
    std::lock_guard<std::mutex> hold(host_.mutex_);
    if (state_->phase == Phase::kPending) {
      state_->phase = Phase::kCancelled;
      ++host_.cancelled_;
    }
    host_.wake_.notify_all();
    return {};
  }

 private:
  FakeJobs& host_;
  std::shared_ptr<FakeJobs::State> state_;
};

FakeJobs::FakeJobs(size_t runners) {
  for (size_t i = 0; i < std::max<size_t>(runners, 1); ++i) runners_.emplace_back([this] { RunLoop(); });
}

FakeJobs::~FakeJobs() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& runner : runners_) runner.join();
}

std::unique_ptr<CallReply> FakeJobs::MakeJob(std::unique_ptr<Binding::Request> request) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto state = std::make_shared<State>();
  state->request = std::move(request);
  jobs_.push_back(state);
  ++made_;
  return std::make_unique<FakeJob>(*this, state);
}

bool FakeJobs::CompleteNext(const std::string& replyPacket) {
  std::unique_lock<std::mutex> hold(mutex_);
  const size_t number = ++manualAsked_;
  manual_.emplace_back(number, replyPacket);
  wake_.notify_all();
  wake_.wait(hold, [&] { return manualFound_.count(number) != 0; });
  const bool found = manualFound_[number];
  manualFound_.erase(number);
  return found;
}

void FakeJobs::AutoComplete(ReplyMaker reply) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto_ = std::move(reply);
  wake_.notify_all();
}

void FakeJobs::StopAutoComplete() {
  std::lock_guard<std::mutex> hold(mutex_);
  auto_ = nullptr;
}

void FakeJobs::CompleteOnCallingThread(unsigned where, size_t count, ReplyMaker reply) {
  std::lock_guard<std::mutex> hold(mutex_);
  callingWhere_ = where;
  callingBudget_ = count;
  callingReply_ = std::move(reply);
}

void FakeJobs::InsideExecute() {
  std::unique_lock<std::mutex> hold(mutex_);
  while ((callingWhere_ & kInExecute) != 0 && callingBudget_ > 0) {
    const std::shared_ptr<State> job = NextWaiting();
    if (!job || !TakeCallingThread(kInExecute)) break;
    Complete(hold, job, callingReply_(*job->request));
  }
}

bool FakeJobs::TakeCallingThread(unsigned where) {
  if ((callingWhere_ & where) == 0 || callingBudget_ == 0 || exiting_) return false;
  --callingBudget_;
  ++completedOnCaller_;
  return true;
}

void FakeJobs::ExitWhileNotifying(int status, std::function<void()> release) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (notifying_ == 0) Fail("ExitWhileNotifying: no job is being notified\n");
    exiting_ = true;
  }
  gRelease = new std::function<void()>(std::move(release));
  gExiting = this;
  std::exit(status);
}

bool FakeJobs::Exiting() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return exiting_;
}

bool FakeJobs::AwaitNoNotification(std::chrono::seconds limit) {
  std::unique_lock<std::mutex> hold(mutex_);
  return wake_.wait_for(hold, limit, [&] { return notifying_ == 0; });
}

// Run by the dynamic linker at exit, after every static destructor of the program and of the library
// (those are registered later than it, when each static is made, and run in reverse order).
__attribute__((destructor)) static void FinishExitWhileNotifying() {
  FakeJobs* jobs = gExiting.load();
  if (jobs == nullptr) return;
  (*gRelease)();
  // How long the library may take to end a notification whose handler has returned: a deadlock otherwise.
  if (!jobs->AwaitNoNotification(std::chrono::seconds(20))) Fail("exit: the notification did not end\n");
}

size_t FakeJobs::Waiting() const {
  std::lock_guard<std::mutex> hold(mutex_);
  size_t n = 0;
  for (const auto& job : jobs_) n += job->phase == Phase::kPending && job->handler != nullptr;
  return n;
}

size_t FakeJobs::Made() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return made_;
}

size_t FakeJobs::Completed() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return completed_;
}

size_t FakeJobs::CompletedOnCallingThread() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return completedOnCaller_;
}

size_t FakeJobs::Cancelled() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return cancelled_;
}

size_t FakeJobs::Live() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return live_;
}

size_t FakeJobs::HandlerExceptions() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return exceptions_;
}

size_t FakeJobs::DeletedInsideNotification() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return deletedInside_;
}

void FakeJobs::RunLoop() {
  std::unique_lock<std::mutex> hold(mutex_);
  while (!quit_) {
    if (!manual_.empty()) {
      const auto [number, packet] = std::move(manual_.front());
      manual_.pop_front();
      const std::shared_ptr<State> job = NextWaiting();
      if (job) Complete(hold, job, packet);
      manualFound_[number] = job != nullptr;
      wake_.notify_all();
      continue;
    }
    if (auto_ && !exiting_) {
      if (const std::shared_ptr<State> job = NextWaiting()) {
        Complete(hold, job, auto_(*job->request));
        continue;
      }
    }
    wake_.wait(hold);
  }
}

// The oldest job that waits with a handler; drops the finished ones on the way.
std::shared_ptr<FakeJobs::State> FakeJobs::NextWaiting() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    const Phase phase = (*it)->phase;
    if (phase == Phase::kDone || phase == Phase::kCancelled || phase == Phase::kDeleted) {
      it = jobs_.erase(it);
      continue;
    }
    if (phase == Phase::kPending && (*it)->handler != nullptr) return *it;
    ++it;
  }
  return nullptr;
}

void FakeJobs::Complete(std::unique_lock<std::mutex>& hold, const std::shared_ptr<State>& job,
                        const std::string& reply) {
  job->phase = Phase::kNotifying;
  job->notifier = std::this_thread::get_id();
  ++notifying_;
  JobManagement::JobHandler* handler = job->handler;
  hold.unlock();
  bool threw = false;
  try {
    if (!reply.empty()) {
      auto reader = Serialization::CreateXMLPacketDeserializer(reinterpret_cast<const uint8_t*>(reply.data()),
                                                               reply.size(), 0);
      job->request->ReadReply(*reader);
    }
    handler->Run();
  } catch (...) {
    threw = true;
  }
  hold.lock();
  job->phase = Phase::kDone;
  --notifying_;
  ++completed_;
  exceptions_ += threw;
  wake_.notify_all();
}

}  // namespace test
