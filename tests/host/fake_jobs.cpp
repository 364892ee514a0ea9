#include "host/fake_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>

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

}  // namespace

// The job object the library holds; everything it touches is guarded by the runner's mutex.
class FakeJob final : public CallReply {
 public:
  FakeJob(std::mutex& mutex, std::condition_variable& wake, std::shared_ptr<FakeJobs::State> state,
          std::shared_ptr<size_t> live, std::shared_ptr<size_t> deletedInside, size_t& cancelled)
      : mutex_(mutex), wake_(wake), state_(std::move(state)), live_(std::move(live)),
        deletedInside_(std::move(deletedInside)), cancelled_(cancelled) {
    ++*live_;
  }

  ~FakeJob() override {
    std::unique_lock<std::mutex> hold(mutex_);
    if (state_->phase == Phase::kNotifying && state_->notifier == std::this_thread::get_id()) {
      // A host goes on using the job once the handler returns: this would be a use after free.
      ++*deletedInside_;
      ADD_FAILURE() << "a job was deleted inside its own notification";
    }
    // A notification running on another thread finishes before the job goes.
    wake_.wait(hold, [&] { return state_->phase != Phase::kNotifying || state_->notifier == std::this_thread::get_id(); });
    if (state_->phase == Phase::kPending) state_->phase = Phase::kDeleted;
    if (state_->phase != Phase::kNotifying) state_->request.reset();
    --*live_;
    wake_.notify_all();
  }

  Common::Error GetResult(int) override {
    std::unique_lock<std::mutex> hold(mutex_);
    wake_.wait(hold, [&] { return state_->phase == Phase::kDone || state_->phase == Phase::kCancelled; });
    return state_->phase == Phase::kCancelled ? kCancelledJob : Common::Error();
  }

  Common::Error SetHandler(JobManagement::JobHandler* handler) override {
    std::lock_guard<std::mutex> hold(mutex_);
    state_->handler = handler;
    wake_.notify_all();
    return {};
  }

  Common::Error Cancel() override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (state_->phase == Phase::kPending) {
      state_->phase = Phase::kCancelled;
      ++cancelled_;
    }
    wake_.notify_all();
    return {};
  }

 private:
  std::mutex& mutex_;
  std::condition_variable& wake_;
  std::shared_ptr<FakeJobs::State> state_;
  std::shared_ptr<size_t> live_;
  std::shared_ptr<size_t> deletedInside_;
  size_t& cancelled_;
};

FakeJobs::FakeJobs(size_t runners)
    : live_(std::make_shared<size_t>(0)), deletedInside_(std::make_shared<size_t>(0)) {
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
  return std::make_unique<FakeJob>(mutex_, wake_, state, live_, deletedInside_, cancelled_);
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

void FakeJobs::AutoComplete(std::function<std::string(Binding::Request&)> reply) {
  std::lock_guard<std::mutex> hold(mutex_);
  auto_ = std::move(reply);
  wake_.notify_all();
}

void FakeJobs::StopAutoComplete() {
  std::lock_guard<std::mutex> hold(mutex_);
  auto_ = nullptr;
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

size_t FakeJobs::Cancelled() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return cancelled_;
}

size_t FakeJobs::Live() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return *live_;
}

size_t FakeJobs::HandlerExceptions() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return exceptions_;
}

size_t FakeJobs::DeletedInsideNotification() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return *deletedInside_;
}

void FakeJobs::RunLoop() {
  std::unique_lock<std::mutex> hold(mutex_);
  while (!quit_) {
    if (!manual_.empty()) {
      const auto [number, packet] = std::move(manual_.front());
      manual_.pop_front();
      manualFound_[number] = CompleteOne(hold, &packet);
      wake_.notify_all();
      continue;
    }
    if (auto_ && CompleteOne(hold, nullptr)) continue;
    wake_.wait(hold);
  }
}

// Called and returning with the lock held; released while the reply is read and the handler runs.
bool FakeJobs::CompleteOne(std::unique_lock<std::mutex>& hold, const std::string* packet) {
  std::shared_ptr<State> job;
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    const Phase phase = (*it)->phase;
    if (phase == Phase::kDone || phase == Phase::kCancelled || phase == Phase::kDeleted) {
      it = jobs_.erase(it);
      continue;
    }
    if (phase == Phase::kPending && (*it)->handler != nullptr) {
      job = *it;
      break;
    }
    ++it;
  }
  if (!job) return false;
  job->phase = Phase::kNotifying;
  job->notifier = std::this_thread::get_id();
  const std::string reply = packet ? *packet : auto_(*job->request);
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
  ++completed_;
  exceptions_ += threw;
  wake_.notify_all();
  return true;
}

}  // namespace test
