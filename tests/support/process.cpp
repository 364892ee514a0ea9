/*
 * Runs shell commands through popen, makes scratch directories, and runs test bodies in forked
 * children, so that a crash or deadlock there does not end the test program. RunPython hands its
 * input over in a file of a ScratchDir, whose destructor in turn uses RunCommand to delete the
 * tree. A ScratchDir checks the run's root first, then makes the directory, then gives it the
 * default ACL; environment variables decide both the root and the ACL. A child's output is read
 * from a pipe until it closes or the deadline passes, and then the child is reaped.
 */
#include "support/process.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_LEAK_CHECK 1
#endif
#endif
#ifdef VANTREL_LEAK_CHECK
extern "C" int __lsan_do_recoverable_leak_check();
#endif

namespace test {

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = ::pclose(pipe);
  // A shell ended by a signal gives -1, as a failed popen does; a command the shell cannot find
  // gives the shell's own 127.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Single quotes protect every character but the quote itself, which closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. An empty word stays an argument, as
// ''.
std::string ShellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

CommandResult RunPython(const std::string& script, const std::string& args, const std::string& input) {
  std::string command = ShellQuote(VANTREL_PYTHON) + " " + ShellQuote(std::string(VANTREL_SOURCE_DIR) + "/" + script);
  if (!args.empty()) command += " " + args;
  ScratchDir scratch;
  std::string inputFile = scratch.file("stdin");
  {
    // The inner block ends the stream's life, so the input is flushed and closed before the shell
    // opens the file.
    std::ofstream out(inputFile, std::ios::binary);
    out << input;
  }
  return RunCommand(command + " < " + ShellQuote(inputFile));
}

bool DefaultAclRun() {
  const char* wanted = std::getenv("VANTREL_TEST_DEFAULT_ACL");
  return wanted != nullptr && std::string(wanted) == "1";
}

int GiveDefaultAcl(const std::string& directory) {
  // The kernel's form of an ACL in an extended attribute: a little-endian version 2, then the entries
  // (tag, rights, id) ordered by tag and id; the id only for a named user or group.
  constexpr uint16_t kUserObject = 0x01, kUser = 0x02, kGroupObject = 0x04, kMask = 0x10, kOther = 0x20;
  constexpr uint32_t kNoId = 0xFFFFFFFFu;
  const struct {
    uint16_t tag;
    uint16_t rights;
    uint32_t id;
  } entries[] = {
      {kUserObject, 7, kNoId}, {kUser, 7, 65534}, {kGroupObject, 5, kNoId}, {kMask, 7, kNoId}, {kOther, 5, kNoId},
  };
  std::string value;
  // Appends the low bytes of number, lowest first on any host: put(2, 4) gives 02 00 00 00. With
  // five entries of 2 + 2 + 4 bytes the value is 44 bytes long.
  auto put = [&value](uint32_t number, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((number >> (8 * i)) & 0xFF);
  };
  put(2, 4);
  for (const auto& entry : entries) {
    put(entry.tag, 2);
    put(entry.rights, 2);
    put(entry.id, 4);
  }
  return ::setxattr(directory.c_str(), "system.posix_acl_default", value.data(), value.size(), 0) == 0 ? 0 : errno;
}

std::string DefaultAclOfTheRun(const std::string& directory) {
  if (!DefaultAclRun()) return "";
  const int error = GiveDefaultAcl(directory);
  if (error == EOPNOTSUPP) {
    return "the file system of " + directory + " takes no ACL; this run restores into directories with one";
  }
  if (error != 0) {
    ADD_FAILURE() << "the default ACL could not be given to " << directory << ": " << std::strerror(error);
  }
  return "";
}

std::string ScratchRoot() {
  const char* root = std::getenv("VANTREL_TEST_SCRATCH_ROOT");
  return root != nullptr ? root : "";
}

std::string ScratchRootRefusal() {
  const std::string root = ScratchRoot();
  struct stat status;
  if (root.empty() || ::stat(root.c_str(), &status) == 0) return "";
  std::ifstream why(root + ".unavailable");
  std::string reason;
  std::getline(why, reason);
  return "this run works on " + root + ", which is not there: " + (reason.empty() ? std::strerror(errno) : reason);
}

bool OnFuse(const std::string& path) {
  struct statfs status;
  return ::statfs(path.c_str(), &status) == 0 && status.f_type == FUSE_SUPER_MAGIC;
}

ScratchDir::ScratchDir(Reach reach) {
  refusal_ = ScratchRootRefusal();
  // Returns before anything is made, so path_ stays empty and the destructor has nothing to
  // remove.
  if (!refusal_.empty()) return;
  const std::string root = ScratchRoot();
  std::string pattern;
  if (reach == Reach::kPrivate) {
    const std::string base = (root.empty() ? std::string(VANTREL_BINARY_DIR) : root) + "/test-scratch";
    ::mkdir(base.c_str(), 0700);
    pattern = base + "/XXXXXX";
  } else {
    pattern = (root.empty() ? std::string("/tmp") : root) + "/vantrel-reachable-XXXXXX";
  }
  // mkdtemp writes the chosen name over the X's in pattern and creates the directory with mode
  // 0700, so kOtherUsers needs the chmod. If that fails, path_ is already set and the destructor
  // still removes the directory.
  if (char* made = ::mkdtemp(pattern.data())) path_ = made;
  if (path_.empty() || (reach == Reach::kOtherUsers && ::chmod(path_.c_str(), 0755) != 0)) {
    ADD_FAILURE() << "cannot make " << pattern << ": " << std::strerror(errno);
    return;
  }
  refusal_ = DefaultAclOfTheRun(path_);
}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) RunCommand("rm -rf " + ShellQuote(path_));
}

namespace {

// The failures recorded so far in the running test.
int TestFailures() {
  const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
  if (info == nullptr) return 0;
  int failures = 0;
  for (int i = 0; i < info->result()->total_part_count(); ++i) failures += info->result()->GetTestPartResult(i).failed();
  return failures;
}

}  // namespace

std::string ChildOutcome::Describe() const {
  std::ostringstream text;
  if (!finished) {
    text << "the child was still running at the time limit (deadlock?) and was killed";
  } else if (signal != 0) {
    text << "the child was ended by signal " << signal << " (" << strsignal(signal) << ")";
  } else {
    text << "the child exited with status " << status;
  }
  // A fault repeated in a loop can write megabytes: its start and its end tell.
  constexpr size_t kShown = 4000;
  text << "; its output:\n";
  if (output.size() <= 2 * kShown) {
    text << output;
  } else {
    // Of 10000 bytes this shows the first 4000, a note that 2000 are left out, and the last 4000;
    // up to 8000 are shown whole.
    text << output.substr(0, kShown) << "\n[... " << output.size() - 2 * kShown << " bytes ...]\n"
         << output.substr(output.size() - kShown);
  }
  return text.str();
}

ChildOutcome RunInChild(const std::function<void()>& body, std::chrono::seconds limit) {
  return RunInChildForStatus(
      [&] {
        body();
        return 0;
      },
      limit);
}

ChildOutcome RunInChildForStatus(const std::function<int()>& body, std::chrono::seconds limit) {
  ChildOutcome outcome;
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) {
    outcome.output = "pipe failed";
    return outcome;
  }
  // Text still buffered at the fork would be copied into the child and written a second time, into
  // the pipe.
  std::fflush(nullptr);
  // The child inherits the failures recorded so far, so only a rise above this count is its own.
  const int failuresBefore = TestFailures();
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    ::dup2(pipeEnds[1], 1);
    ::dup2(pipeEnds[1], 2);
    ::close(pipeEnds[1]);
    const int status = body();
    bool failed = TestFailures() > failuresBefore;
#ifdef VANTREL_LEAK_CHECK
    // The child ends without the exit-time leak check: what body left behind is checked here.
    failed |= __lsan_do_recoverable_leak_check() != 0;
#endif
    std::fflush(nullptr);
    // _Exit runs no exit handlers or static destructors and need not flush streams, hence the
    // fflush before it. A nonzero status is kept: 3 with a failed test stays 3, while 0 becomes 1.
    std::_Exit(status == 0 && failed ? 1 : status);
  }
  ::close(pipeEnds[1]);
  if (child < 0) {
    ::close(pipeEnds[0]);
    outcome.output = "fork failed";
    return outcome;
  }
  // Read until the child and everything it left behind closed the pipe, or the time is up.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Worked out anew each round, so that steady output cannot stretch the limit and an
    // interrupted poll waits only for the rest.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched{pipeEnds[0], POLLIN, 0};
    if (::poll(&watched, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    // read gives 0 once no process holds the write end, which is why the parent closed its own
    // copy after the fork. A grandchild that keeps it open holds the loop up to the limit.
    if (n <= 0) {
      outcome.finished = true;
      break;
    }
    outcome.output.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeEnds[0]);
  if (!outcome.finished) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // After a timeout the defaults stay, so that the parent's own SIGKILL is not reported as the
  // signal that ended the child.
  if (outcome.finished) {
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

EmptyProc::EmptyProc() {
  // Each step runs only if the one before succeeded. The mounts are made private before the tmpfs
  // covers /proc, since a shared mount would pass it on to the namespace the child came from.
  mounted_ = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
             ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

EmptyProc::~EmptyProc() {
  if (mounted_ && ::umount("/proc") != 0) {
    ADD_FAILURE() << "the real /proc could not be put back: " << std::strerror(errno);
  }
}

pid_t ThisThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

bool AwaitThreadAsleep(pid_t tid, std::chrono::seconds limit) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "tid (name) S ...": the state follows the name, which may hold spaces and brackets.
    const size_t close = stat.rfind(')');
    // In "17 (a) b) S 1" the last bracket is the one before " S", so the state stands two
    // characters on. A thread that has ended has no file; that reads as empty, and the loop runs
    // to the limit.
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') return true;
    std::this_thread::yield();
  }
  return false;
}

}  // namespace test
