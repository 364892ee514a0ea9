#pragma once
// System calls of a restore filtered by the kernel (seccomp): refused, as a file system or a kernel without
// them would refuse them, or held while a thread of the test acts, as someone racing the restore at exactly
// that point would. For a child process (test::RunInChildForStatus): a filter stays with the thread that
// installed it and the threads it starts, and a supervising thread is never joined.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace restoretest {

// The exit status of a child that cannot set up what the test needs on this kernel.
constexpr int kUnsupported = 100;
// The exit status of a child whose restoring thread cannot be given what the test needs on this machine
// (another owner for its new entries, say). Like kUnsupported it is decided before the act under test, and
// no outcome of the act exits with either.
constexpr int kCannotSetUp = 101;
// The exit status of a child whose event could not do its part (a swap that could not be made): the test
// fails.
constexpr int kEventFailed = 110;

// The calls of one system call that a filter picks: every call of `nr` (arg < 0), or those whose argument
// `arg` (its low 32 bits) masked with `mask` is `value` (matching), or is not (!matching).
struct CallMatch {
  int nr;
  int arg = -1;
  uint32_t mask = 0;
  uint32_t value = 0;
  bool matching = true;
};

// For the calling thread and the threads it starts from now on: the calls picked get `action`; every other
// call runs. The answer of seccomp: -1 where the kernel has no such filters, else 0 or, with
// SECCOMP_FILTER_FLAG_NEW_LISTENER in `flags`, the listener.
int FilterCalls(const std::vector<CallMatch>& calls, uint32_t action, unsigned flags = 0);

// A held call, as the supervisor's event sees it.
struct HeldCall {
  int nr = -1;
  uint64_t args[6] = {};
  pid_t caller = 0;  // the thread that made it

  // The path it names, for a call that makes, opens, looks at, renames or links a name (mkdir, mknod,
  // symlink, open, creat, newfstatat, rename, link and their *at forms): its directory descriptor (or the
  // working directory) resolved through /proc, then the name; for a call that names two (rename, link), the
  // first: the old name. Empty for any other call, where the name is empty (a call on the descriptor itself,
  // AT_EMPTY_PATH) or where it cannot be read. The name is read from the caller's memory through the kernel,
  // as a supervisor in another process would read it (a thread checker sees no access of the supervisor's to
  // memory the caller wrote).
  std::string NamedPath() const;
  // Every path the call names, as NamedPath reads them, in the order of its arguments: for rename and link
  // the old name, then the new one; one for the other calls NamedPath covers; none for any other call.
  std::vector<std::string> NamedPaths() const;
  // The NUL-terminated text at `address` in the caller's memory, read through the kernel as NamedPath reads
  // a name; empty where it cannot be read.
  std::string TextAt(uint64_t address) const;
};

// What a supervisor holds, and when its event comes.
struct Hold {
  std::vector<CallMatch> calls;  // the calls held
  int nth = 0;                   // the event comes at the nth of them (0: the first; below 0: at each)
  // false: the event runs while the call waits, and the call then goes on as it was asked.
  // true: the supervisor makes the call itself, with its own thread's rights (the process is the same: the
  // caller's pointers and descriptors are its own), and the event runs once the call has succeeded, before
  // the caller gets its answer; only calls that succeeded count towards nth.
  bool afterTheCall = false;
  std::function<void(const HeldCall&)> event;  // may be empty where `refuse` alone acts
  // Where set, asked first at each held call: an errno fails the call with it (the call is not made, no
  // event comes for it and it does not count towards nth); 0 lets it go on as above. It runs on the
  // supervisor's thread, under the event's lock.
  std::function<int(const HeldCall&)> refuse = nullptr;
};

// In a child process: holds the calling thread's calls that `hold` picks (and those of the threads it starts
// from now on) and runs the event on a thread of its own, which exists before the filter, so that its own
// calls are never held and the event acts with the rights the process had here. Before it holds anything it
// asks the kernel to let a probe call go on as asked: one that can hold calls but not that (before 5.5) is
// told here, by holding(), before the test acts.
class CallSupervisor {
 public:
  explicit CallSupervisor(Hold hold);
  // False when the kernel cannot hold calls, or cannot let a held call go on as asked.
  bool holding() const { return holding_; }
  // Whether the event ran to its end. The event runs under a lock this takes, so once this says so, what the
  // event wrote may be read: the kernel already orders the two (the caller goes on only once the event is
  // done), but a thread checker cannot see that.
  bool eventRan() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  bool holding_ = false;
};

}  // namespace restoretest
