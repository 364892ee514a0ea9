#pragma once
// The fake host's job mechanism: a call the channel keeps pending becomes a job that one of its runner
// threads (two or more, so that notifications of different jobs overlap) completes, reading the reply into
// the request and then notifying the job's handler, as a host does. Deleting a job waits for a notification
// in progress on another thread; a cancelled or deleted job is not notified again. A job deleted inside its
// own notification (which a real host does not survive: it still uses the job when the handler returns)
// fails the running test and is counted.
//
// Hosts may also complete a call on the thread that is inside the library: inside SetHandler when the call
// has already completed, or inside the channel's Execute, where a host runs the completions of its other
// jobs before it returns. The fake host does so for as many completions as it is told.
#include <chrono>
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
  using ReplyMaker = std::function<std::string(Binding::Request&)>;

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
  void AutoComplete(ReplyMaker reply);
  void StopAutoComplete();

  // Where a completion may happen on the library's own thread (flags).
  enum Where : unsigned {
    kInSetHandler = 1,  // the job completes before SetHandler returns, on the thread calling it
    kInExecute = 2,     // before the channel's Execute returns, the other waiting jobs complete on its thread
  };
  // The next `count` completions that can happen `where` happen there, each with the packet `reply` makes
  // for its request; then the runners take over again. Replaces what was asked before.
  void CompleteOnCallingThread(unsigned where, size_t count, ReplyMaker reply);
  // The channel calls this while the library is inside its Execute (before it returns).
  void InsideExecute();

  // For a child process: calls exit(status) now, while a job is being notified on a runner (the caller
  // makes sure, for example with a handler that waits). Late in the exit, once the static destructors have
  // run, `release` is called (it lets the waiting handler return), and the exit waits for the notifications
  // under way to end. From now on the host starts no call (Exiting).
  [[noreturn]] void ExitWhileNotifying(int status, std::function<void()> release);
  bool Exiting() const;
  // Returns once no job is being notified (nothing must complete jobs any more), or `limit` has passed (false).
  bool AwaitNoNotification(std::chrono::seconds limit);

  size_t Waiting() const;        // jobs with a handler, not yet completed, cancelled or deleted
  size_t Made() const;
  size_t Completed() const;      // handlers notified
  size_t CompletedOnCallingThread() const;
  size_t Cancelled() const;
  size_t Live() const;           // job objects not yet deleted
  size_t HandlerExceptions() const;
  size_t DeletedInsideNotification() const;

  struct State;

 private:
  friend class FakeJob;
  void RunLoop();
  std::shared_ptr<State> NextWaiting();
  bool TakeCallingThread(unsigned where);
  // Called and returning with the lock held; released while the reply is read and the handler runs.
  void Complete(std::unique_lock<std::mutex>& hold, const std::shared_ptr<State>& job, const std::string& reply);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<State>> jobs_;
  ReplyMaker auto_;
  std::deque<std::pair<size_t, std::string>> manual_;  // packets CompleteNext asked for, by number
  std::map<size_t, bool> manualFound_;                  // of each one completed: whether a job was waiting
  size_t manualAsked_ = 0;
  unsigned callingWhere_ = 0;
  size_t callingBudget_ = 0;
  ReplyMaker callingReply_;
  bool quit_ = false;
  bool exiting_ = false;
  size_t notifying_ = 0;
  size_t made_ = 0, completed_ = 0, completedOnCaller_ = 0, cancelled_ = 0, exceptions_ = 0;
  size_t live_ = 0, deletedInside_ = 0;
  std::vector<std::thread> runners_;
};

}  // namespace test
