#include "core/file/unix/restore_supervisor.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

namespace restoretest {

int FilterCalls(const std::vector<CallMatch>& calls, uint32_t action, unsigned flags) {
  // One block per call: its number, and where an argument decides, that argument masked and compared. A call
  // a block does not pick goes on to the next block; past the last one it runs.
  std::vector<struct sock_filter> filter;
  for (const CallMatch& call : calls) {
    const bool every = call.arg < 0;
    const uint8_t pastTheBlock = every ? 1 : 4;
    filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)));
    filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call.nr), 0, pastTheBlock));
    if (!every) {
      const auto argument = static_cast<uint32_t>(offsetof(struct seccomp_data, args) + 8 * static_cast<size_t>(call.arg));
      filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argument));
      filter.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, call.mask));
      // Where the comparison jumps when the argument is the value and when not: 0 to the action, 1 past it.
      const uint8_t whenEqual = call.matching ? 0 : 1;
      const uint8_t whenNot = call.matching ? 1 : 0;
      filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call.value, whenEqual, whenNot));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, action));
  }
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  struct sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return static_cast<int>(syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, flags, &program));
}

namespace {

// The calls that name a path: for each path, the argument that holds the directory descriptor (-1: the name
// is taken from the working directory) and the one that holds the name; a second path where the call names
// two.
struct NamedArgument {
  int directory;
  int name;
};
struct NamingCall {
  int nr;
  NamedArgument first;
  NamedArgument second = {-1, -1};  // name -1: none
};
constexpr NamingCall kNamingCalls[] = {
    {__NR_mkdir, {-1, 0}},
    {__NR_mkdirat, {0, 1}},
    {__NR_mknod, {-1, 0}},
    {__NR_mknodat, {0, 1}},
    {__NR_symlink, {-1, 1}},
    {__NR_symlinkat, {1, 2}},
    {__NR_open, {-1, 0}},
    {__NR_openat, {0, 1}},
    {__NR_creat, {-1, 0}},
    {__NR_newfstatat, {0, 1}},
    {__NR_rename, {-1, 0}, {-1, 1}},
    {__NR_renameat, {0, 1}, {2, 3}},
    {__NR_renameat2, {0, 1}, {2, 3}},
    {__NR_link, {-1, 0}, {-1, 1}},
    {__NR_linkat, {0, 1}, {2, 3}},
};

std::string LinkText(const std::string& path) {
  char text[PATH_MAX];
  const ssize_t length = readlink(path.c_str(), text, sizeof text);
  return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

// The NUL-terminated text at `address` in the process of thread `caller`, read through the kernel
// (process_vm_readv) as a supervisor in another process would read it: page by page, since a read that
// crosses into an unmapped page fails whole. Empty where it cannot be read.
std::string TextIn(pid_t caller, uint64_t address) {
  const auto page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  std::string text;
  while (address != 0 && text.size() < PATH_MAX) {
    char chunk[512];
    const uint64_t at = address + text.size();
    const size_t size = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, page - at % page));
    struct iovec local = {chunk, size};
    struct iovec remote = {reinterpret_cast<void*>(at), size};
    const ssize_t got = process_vm_readv(caller, &local, 1, &remote, 1, 0);
    if (got <= 0) return "";
    const auto length = static_cast<size_t>(got);
    const size_t end = std::string_view(chunk, length).find('\0');
    text.append(chunk, std::min(end, length));
    if (end != std::string_view::npos) return text;
  }
  return "";
}

// The path that `argument` of `call` names: its directory resolved through the caller's /proc entries, then
// the name read from the caller's memory.
std::string PathOf(const HeldCall& call, NamedArgument argument) {
  const std::string name = call.TextAt(call.args[argument.name]);
  if (name.empty() || name[0] == '/') return name;
  const int directory = argument.directory < 0 ? AT_FDCWD : static_cast<int>(call.args[argument.directory]);
  const std::string base = "/proc/" + std::to_string(call.caller) +
                           (directory == AT_FDCWD ? "/cwd" : "/fd/" + std::to_string(directory));
  return LinkText(base) + "/" + name;
}

}  // namespace

std::string HeldCall::TextAt(uint64_t address) const { return TextIn(caller, address); }

std::vector<std::string> HeldCall::NamedPaths() const {
  for (const NamingCall& call : kNamingCalls) {
    if (call.nr != nr) continue;
    std::vector<std::string> paths = {PathOf(*this, call.first)};
    if (call.second.name >= 0) paths.push_back(PathOf(*this, call.second));
    return paths;
  }
  return {};
}

std::string HeldCall::NamedPath() const {
  const std::vector<std::string> paths = NamedPaths();
  return paths.empty() ? std::string() : paths.front();
}

// The probe the supervisor answers before anything is held: a call that only it makes (getpgid of a pid
// above any the kernel gives, which fails with ESRCH), let go on as asked where the kernel can do that.
constexpr uint32_t kProbePid = 0x7FFFFFF0u;

struct CallSupervisor::State {
  Hold hold;
  std::mutex lock;  // the event runs under it; eventRan takes it
  bool ran = false;

  void RunEvent(const HeldCall& call) {
    const std::lock_guard<std::mutex> running(lock);
    if (hold.event) hold.event(call);
    ran = true;
  }
  // The errno `call` is to fail with, 0 where it goes on.
  int Refusal(const HeldCall& call) {
    if (!hold.refuse) return 0;
    const std::lock_guard<std::mutex> asking(lock);
    return hold.refuse(call);
  }

  // Answers the probe: let go on as asked (CONTINUE, since 5.5) or, where the kernel refuses that, failed.
  void AnswerProbe(int listener, struct seccomp_notif_resp& response) {
    response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response) == 0) return;
    response.flags = 0;
    response.error = -ENOSYS;
    ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
  }

  // Answers the held calls that `listener` reports until it fails (-1: at once).
  void Supervise(int listener) {
    for (int seen = 0; listener >= 0;) {
      struct seccomp_notif request;
      std::memset(&request, 0, sizeof request);
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) != 0) {
        // ENOENT: the held call was interrupted by a signal; it is held again when it restarts.
        if (errno == EINTR || errno == ENOENT) continue;
        close(listener);  // held calls now fail instead of waiting for nobody
        return;
      }
      HeldCall call;
      call.nr = request.data.nr;
      std::memcpy(call.args, request.data.args, sizeof call.args);
      call.caller = static_cast<pid_t>(request.pid);
      struct seccomp_notif_resp response;
      std::memset(&response, 0, sizeof response);
      response.id = request.id;
      if (call.nr == __NR_getpgid && static_cast<uint32_t>(call.args[0]) == kProbePid) {
        AnswerProbe(listener, response);
        continue;
      }
      if (const int refusal = Refusal(call)) {
        response.error = -refusal;
      } else if (!hold.afterTheCall) {
        if (hold.nth < 0 || seen++ == hold.nth) RunEvent(call);
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      } else {
        const auto* a = call.args;
        const long result = syscall(call.nr, a[0], a[1], a[2], a[3], a[4], a[5]);
        if (result < 0) {
          response.error = -errno;
        } else {
          response.val = result;
          if (hold.nth < 0 || seen++ == hold.nth) RunEvent(call);
        }
      }
      // ENOENT: the caller was interrupted meanwhile. Any other failure leaves the call unanswered: held calls
      // then fail instead of waiting for nobody.
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response) != 0 && errno != ENOENT) {
        close(listener);
        return;
      }
    }
  }
};

CallSupervisor::CallSupervisor(Hold hold) : state_(std::make_shared<State>()) {
  state_->hold = std::move(hold);
  std::promise<int> listening;
  std::thread([state = state_, ready = listening.get_future()]() mutable { state->Supervise(ready.get()); }).detach();
  std::vector<CallMatch> calls = state_->hold.calls;
  calls.push_back({.nr = __NR_getpgid, .arg = 0, .mask = 0xFFFFFFFFu, .value = kProbePid});
  const int listener = FilterCalls(calls, SECCOMP_RET_USER_NOTIF, SECCOMP_FILTER_FLAG_NEW_LISTENER);
  listening.set_value(listener);
  // Whether a held call can go on as asked is known here, before the test's act: let go on, the probe finds
  // no such process (ESRCH); where the kernel cannot let it, it is failed with ENOSYS.
  holding_ = listener >= 0 && syscall(__NR_getpgid, kProbePid) < 0 && errno == ESRCH;
}

bool CallSupervisor::eventRan() const {
  const std::lock_guard<std::mutex> ran(state_->lock);
  return state_->ran;
}

}  // namespace restoretest
