#pragma once
// Runs outside programs (the oracles: python3, readelf, zip, ...) from tests, and parts of a test in a child
// process of their own.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace test {

struct CommandResult {
  int status = -1;     // exit status, or -1 when the command could not run
  std::string output;  // everything it wrote to standard output
};

// Runs a shell command line and collects its standard output.
CommandResult RunCommand(const std::string& command);

// Runs a Python script of the source tree (path relative to the source root) with arguments already quoted
// for the shell, feeding `input` to its standard input.
CommandResult RunPython(const std::string& script, const std::string& args = "", const std::string& input = "");

// Quotes one word for the shell.
std::string ShellQuote(const std::string& word);

// How a child process made by RunInChild ended.
struct ChildOutcome {
  bool finished = false;  // false: still running at the time limit, and killed
  int status = -1;        // its exit status, when it exited
  int signal = 0;         // the signal that ended it, when one did
  std::string output;     // everything it wrote to standard output and standard error
  bool Clean() const { return finished && signal == 0 && status == 0; }
  std::string Describe() const;  // how it ended, then its output
};

// Runs `body` in a forked child process, whose standard output and error are collected, and kills it once
// `limit` has passed (a deadlock, for instance). A fault in `body` ends the child, not the test program. The
// child exits with 0 when body returns without a new test failure (those are printed to the output) and,
// in a build with the leak checker, without leaking; else with 1.
ChildOutcome RunInChild(const std::function<void()>& body, std::chrono::seconds limit);

// As RunInChild, for a body whose result is the child's verdict: the child exits with the status `body`
// returns (a code of the test's own: what failed, or that the test cannot run here); where that is 0, a new
// test failure or a leak makes it 1.
ChildOutcome RunInChildForStatus(const std::function<int()>& body, std::chrono::seconds limit);

// In a child process (RunInChild): a mount namespace of the child's own in which /proc is an empty file
// system, as in a container that has none. The destructor puts the real /proc back, which a leak checker at
// the child's end reads (a failure to is a test failure). Needs root; mounted() says whether it was made.
class EmptyProc {
 public:
  EmptyProc();
  ~EmptyProc();
  EmptyProc(const EmptyProc&) = delete;
  EmptyProc& operator=(const EmptyProc&) = delete;
  bool mounted() const { return mounted_; }

 private:
  bool mounted_ = false;
};

// The kernel's id of the calling thread, as AwaitThreadAsleep takes it.
pid_t ThisThreadId();

// Waits until the thread `tid` of this process is asleep (blocked in the kernel: waiting for a lock or a
// condition), or `limit` has passed (false).
bool AwaitThreadAsleep(pid_t tid, std::chrono::seconds limit);

// The restore suites run a second time (ctest's "acl:" tests) with VANTREL_TEST_DEFAULT_ACL=1: every scratch
// directory, and every directory of its own that a test restores into, then has a default ACL that names
// another user, as `setfacl -d -m u:65534:rwx` leaves it, so that what a restore makes there gets an ACL as
// it is made.
bool DefaultAclRun();

// Gives `directory` that default ACL: user::rwx, user:65534:rwx, group::r-x, mask::rwx, other::r-x. 0, or
// the errno of the setxattr that failed (EOPNOTSUPP: the file system takes no ACL).
int GiveDefaultAcl(const std::string& directory);

// In a default-ACL run, gives `directory` the default ACL. Returns why a test cannot run there (the file
// system takes no ACL), for the test to skip; empty where the directory has it or the run asks for none. Any
// other failure to set it fails the running test.
std::string DefaultAclOfTheRun(const std::string& directory);

// The restore suites run a third time (ctest's "bindfs:" tests) with VANTREL_TEST_SCRATCH_ROOT naming a
// directory on the file system under test (a bindfs mount): every scratch directory, and every directory of
// their own that another user must reach, is made beneath it. Empty where the run names none.
std::string ScratchRoot();

// Why the run's scratch root cannot be had here, for a test to skip before it acts: the root is missing,
// and the file beside it named "<root>.unavailable" says why (its mount could not be made). Empty where the
// run names no root or it is there.
std::string ScratchRootRefusal();

// Whether `path` lies on a FUSE file system (a bindfs mount, say): there a server process answers each call
// the kernel passes on, so that a test's work is many times slower than on the kernel's own file systems,
// and more so on a loaded machine. A test bounds its rounds for that; it never times them.
bool OnFuse(const std::string& path);

// Who may reach a scratch directory.
enum class Reach {
  kPrivate,     // in the scratch area (mode 0700): the build tree's, or the run's scratch root's
  kOtherUsers,  // mode 0755 in a directory of its own under /tmp, or under the run's scratch root where it
                // names one, for a test in which another user acts
};

// A fresh, empty scratch directory, beneath the run's scratch root where it names one, removed with
// everything in it by the destructor. In a default-ACL run it has the default ACL.
class ScratchDir {
 public:
  explicit ScratchDir(Reach reach = Reach::kPrivate);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  // Empty where it could not be made (refusal says why, or the test has failed).
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Why the directory is not what the run asks for: the scratch root cannot be had (ScratchRootRefusal) or
  // the directory could not be given the default ACL (DefaultAclOfTheRun). A test that restores into it
  // skips; empty otherwise.
  const std::string& refusal() const { return refusal_; }

 private:
  std::string path_;
  std::string refusal_;
};

}  // namespace test
