#pragma once
// The fake host's job mechanism: a call the channel keeps pending becomes a job that one of its runner
// threads (two or more, so that notifications of different jobs overlap) completes, reading the reply into
// the request and then notifying the job's handler, as a host does. Deleting a job waits for a notification
// in progress on another thread; a cancelled or deleted job is not notified again. A job deleted inside its
// own notification (which a real host does not survive: it still uses the job when the handler returns)
// fails the running test and is counted.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <map>
#include <thread>
#include <vector>

#include "enterprise/common/ipc/request.h"
#include "platform/host/channel.h"

namespace test {

class FakeJobs {
 public:
  explicit FakeJobs(size_t runners = 2);
  ~FakeJobs();
  FakeJobs(const FakeJobs&) = delete;
  FakeJobs& operator=(const FakeJobs&) = delete;

  // A pending job over the request; the runner completes it once a handler is set.
  std::unique_ptr<CallReply> MakeJob(std::unique_ptr<Binding::Request> request);

  // Completes the oldest job that waits with a handler, with this reply packet, on a runner thread, and
  // returns once its handler has returned; false when none waits. Calls from several threads complete
  // several jobs at once.
  bool CompleteNext(const std::string& replyPacket);
  // From now on the runner completes every waiting job itself with the packet `reply` makes for its request.
  void AutoComplete(std::function<std::string(Binding::Request&)> reply);
  void StopAutoComplete();

  size_t Waiting() const;        // jobs with a handler, not yet completed, cancelled or deleted
  size_t Made() const;
  size_t Completed() const;      // handlers notified
  size_t Cancelled() const;
  size_t Live() const;           // job objects not yet deleted
  size_t HandlerExceptions() const;
  size_t DeletedInsideNotification() const;

  struct State;

 private:
  void RunLoop();
  bool CompleteOne(std::unique_lock<std::mutex>& hold, const std::string* packet);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<State>> jobs_;
  std::function<std::string(Binding::Request&)> auto_;
  std::deque<std::pair<size_t, std::string>> manual_;  // packets CompleteNext asked for, by number
  std::map<size_t, bool> manualFound_;                  // of each one completed: whether a job was waiting
  size_t manualAsked_ = 0;
  bool quit_ = false;
  size_t made_ = 0, completed_ = 0, cancelled_ = 0, exceptions_ = 0;
  std::shared_ptr<size_t> live_;
  std::shared_ptr<size_t> deletedInside_;
  std::vector<std::thread> runners_;
};

}  // namespace test
