// Eight processes restore one name at once, each its own complete version of a regular file, round after
// round, with nobody else acting: with the file made unnamed, built in a staging directory, and built beside
// the item (as on file systems without unnamed files or without the staging mark). Each round the name ends
// holding one complete version, of a process that reported success; every process that reported success
// had its version take the name (a link or a rename onto it that succeeded, seen by a supervisor of its
// calls), and no other did; nothing is left under another name; and a process that did not succeed says
// so with an error.
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file/unix/posix_backup.h"
#include "core/file/unix/restore_fixture.h"
#include "core/file/unix/restore_supervisor.h"

namespace {

using namespace restoretest;

constexpr int kProcesses = 8;
constexpr int kRounds = 600;       // on the kernel's own file systems
constexpr int kRoundsOnFuse = 150;  // on a FUSE file system

// What one restoring process reports.
struct Report {
  int finished;
  uint32_t code;
  uint32_t reason;
  char built[PATH_MAX];  // where its file stood while it was written, relative to the target
  int took;              // a link or rename onto the name succeeded
};

// Process `process`'s version in `round`: more than one piece of a write, so that a part is told from the whole.
std::string Version(int round, int process) {
  const std::string line = "round " + std::to_string(round) + " process " + std::to_string(process) + "\n";
  std::string version;
  while (version.size() < 20000) version += line;
  return version;
}

// The regular file this process has open beneath `directory` (a real path), relative to it; empty if none.
std::string OpenFileBeneath(const std::string& directory) {
  std::string found;
  DIR* descriptors = opendir("/proc/self/fd");
  if (!descriptors) return found;
  while (const dirent* entry = readdir(descriptors)) {
    const std::string link = "/proc/self/fd/" + std::string(entry->d_name);
    struct stat status;
    char path[PATH_MAX];
    const ssize_t length = readlink(link.c_str(), path, sizeof path - 1);
    if (length <= 0 || stat(link.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    const std::string text(path, static_cast<size_t>(length));
    if (text.rfind(directory + "/", 0) == 0) found = text.substr(directory.size() + 1);
  }
  closedir(descriptors);
  return found;
}

// Removes everything beneath `directory` (without a shell: forking this test program is what costs).
void ClearDirectory(const std::string& directory) {
  for (const std::string& name : Listing(directory)) {
    const std::string path = directory + "/" + name;
    if (S_ISDIR(Inspect(path).mode)) {
      ClearDirectory(path);
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }
}

// How a worker that ended has ended, seen without reaping it (its exit is waited for at the test's end).
std::string HowItEnded(pid_t worker) {
  siginfo_t info = {};
  if (waitid(P_PID, static_cast<id_t>(worker), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != worker) {
    return "";  // still running
  }
  if (info.si_code == CLD_EXITED) return "exited with status " + std::to_string(info.si_status);
  return "was ended by signal " + std::to_string(info.si_status) + " (" + strsignal(info.si_status) + ")";
}

// While it lives, a write to a pipe whose reader is gone fails (EPIPE) instead of ending the process: the
// test reports a worker that ended early.
class PipesFailInsteadOfSignalling {
 public:
  PipesFailInsteadOfSignalling() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before_);
  }
  ~PipesFailInsteadOfSignalling() { sigaction(SIGPIPE, &before_, nullptr); }
  PipesFailInsteadOfSignalling(const PipesFailInsteadOfSignalling&) = delete;
  PipesFailInsteadOfSignalling& operator=(const PipesFailInsteadOfSignalling&) = delete;

 private:
  struct sigaction before_ = {};
};

// The restores of a round wait for nothing but each other, so a round that makes no progress for this long
// is one that hangs, whatever the machine's load: far beyond any round's time on a loaded FUSE mount. Each
// report waits anew.
constexpr int kNoProgressSeconds = 600;

// Reads `count` reports (one byte each) from `done`. Where a worker ends before, or nothing comes for
// kNoProgressSeconds, says so in `why` and returns false.
bool AwaitReports(int done, int count, const pid_t* workers, std::string& why) {
  for (int reported = 0, idle = 0;;) {
    struct pollfd ready = {done, POLLIN, 0};
    const int polled = poll(&ready, 1, 1000);
    char byte;
    if (polled > 0) {
      if (read(done, &byte, 1) != 1) break;  // end of file: every worker has ended
      if (++reported == count) return true;
      idle = 0;
      continue;
    }
    if (polled < 0 && errno != EINTR) {
      why = std::string("poll: ") + std::strerror(errno);
      return false;
    }
    for (int process = 0; process < kProcesses; ++process) {
      const std::string ended = HowItEnded(workers[process]);
      if (!ended.empty()) {
        why = "worker " + std::to_string(process) + " ended early: it " + ended;
        return false;
      }
    }
    if (++idle >= kNoProgressSeconds) {
      why = "no worker reported for " + std::to_string(kNoProgressSeconds) + " s: a restore hangs";
      return false;
    }
  }
  why = "every worker ended early";
  for (int process = 0; process < kProcesses; ++process) {
    const std::string ended = HowItEnded(workers[process]);
    if (!ended.empty()) why += "; worker " + std::to_string(process) + " " + ended;
  }
  return false;
}

class RestoreConcurrent : public RestoreTarget, public ::testing::WithParamInterface<FileForm> {};

TEST_P(RestoreConcurrent, RestoresOfOneNameKeepEveryVersionTheyReport) {
  const std::string directory = RealPath(target);
  ASSERT_FALSE(directory.empty());
  // A round on a FUSE file system costs many times what it costs on the kernel's own (and its server is
  // shared by every test on the mount).
  const int rounds = test::OnFuse(target) ? kRoundsOnFuse : kRounds;
  auto* reports = static_cast<Report*>(
      mmap(nullptr, sizeof(Report) * kProcesses, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(reports, MAP_FAILED);
  // Eight workers, each forked once, restore one version per round: the test releases them together and
  // waits until each has reported. Each first reports that it is ready (its supervisor holds calls).
  int start[kProcesses][2], done[2];  // a start pipe each, so that none takes another's turn
  for (auto& ends : start) ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(pipe(done), 0);
  auto* round = static_cast<int*>(mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(round, MAP_FAILED);
  pid_t workers[kProcesses];
  for (int process = 0; process < kProcesses; ++process) {
    workers[process] = fork();
    if (workers[process] != 0) continue;
    const FileFormForTest form(GetParam());
    // Its own start pipe's read end only: once it ends, the test's write to it fails.
    for (int other = 0; other < kProcesses; ++other) {
      close(start[other][1]);
      if (other != process) close(start[other][0]);
    }
    close(done[0]);
    // The calls that give a name: made by the supervisor, which notes those onto the name in the target.
    const std::string item = directory + "/item";
    Report* current = nullptr;
    const CallSupervisor supervisor(
        {.calls = {{.nr = __NR_linkat}, {.nr = __NR_renameat}, {.nr = __NR_renameat2}},
         .nth = -1,
         .afterTheCall = true,
         .event = [&](const HeldCall& call) {
           const std::vector<std::string> paths = call.NamedPaths();  // the old name, then the new one
           if (current && paths.size() == 2 && paths[1] == item) current->took = 1;
         }});
    if (!supervisor.holding()) _exit(kUnsupported);
    if (write(done[1], "", 1) != 1) _exit(1);
    char go;
    while (read(start[process][0], &go, 1) == 1) {
      Report& report = reports[process];
      current = &report;
      // Before the Unix record the data is written: the file stands where the restore builds it.
      EventSource source(Stream({{4, Version(*round, process)}, {6, UnixRecord(0, S_IFREG | 0644)}}), 1, [&] {
        const std::string built = OpenFileBeneath(directory);
        std::snprintf(report.built, sizeof report.built, "%s", built.c_str());
      });
      const Common::Error error = Restore("item", source);
      report.code = error.GetCode();
      report.reason = error.GetReason().GetCode();
      report.finished = 1;
      if (write(done[1], "", 1) != 1) _exit(1);
    }
    _exit(0);
  }
  const PipesFailInsteadOfSignalling pipesFail;
  for (auto& ends : start) close(ends[0]);
  close(done[1]);
  std::string endedEarly;
  const bool ready = AwaitReports(done[0], kProcesses, workers, endedEarly);
  int failedRounds = 0;
  std::string failures;
  for (*round = 0; ready && *round < rounds; ++*round) {
    std::memset(reports, 0, sizeof(Report) * kProcesses);
    for (int process = 0; process < kProcesses && endedEarly.empty(); ++process) {
      if (write(start[process][1], "g", 1) != 1) {
        const std::string ended = HowItEnded(workers[process]);
        endedEarly = "worker " + std::to_string(process) + " ended early: " +
                     (ended.empty() ? std::string("its start pipe: ") + std::strerror(errno) : "it " + ended);
      }
    }
    if (!endedEarly.empty() || !AwaitReports(done[0], kProcesses, workers, endedEarly)) break;

    std::string problems;
    const std::string content = filetest::ReadFile(Path("item"));
    int holder = -1;
    for (int process = 0; process < kProcesses; ++process) {
      if (content == Version(*round, process)) holder = process;
    }
    if (holder < 0) problems += " the name holds no complete version;";
    if (holder >= 0 && reports[holder].code != 0) {
      problems += " the name holds the version of process " + std::to_string(holder) + ", which failed;";
    }
    const std::vector<std::string> listing = Listing(target);
    if (listing != std::vector<std::string>{"item"}) {
      problems += " left in the directory:";
      for (const std::string& name : listing) {
        if (name == "item") continue;
        // A directory left behind is looked into: whose version it may hold.
        std::vector<std::string> files = {name};
        if (S_ISDIR(At(name).mode)) {
          files.clear();
          for (const std::string& inside : Listing(Path(name))) files.push_back(name + "/" + inside);
        }
        std::string whose = "nobody's";
        for (const std::string& file : files) {
          const std::string left = filetest::ReadFile(Path(file));
          for (int process = 0; process < kProcesses; ++process) {
            if (left == Version(*round, process)) whose = file + ": process " + std::to_string(process) + "'s";
          }
        }
        for (int process = 0; process < kProcesses; ++process) {
          const std::string built = reports[process].built;
          if (built == name || built.rfind(name + "/", 0) == 0) {
            whose += ", where process " + std::to_string(process) + " built its file";
          }
        }
        problems += " " + name + " (" + whose + ")";
      }
      problems += ";";
    }
    for (int process = 0; process < kProcesses; ++process) {
      const Report& report = reports[process];
      if (!report.finished) problems += " process " + std::to_string(process) + " did not finish;";
      if (report.code == 0 && !report.took) {
        problems += " process " + std::to_string(process) + " reported success, its version never took the name;";
      }
      if (report.code != 0 && report.took) {
        problems += " process " + std::to_string(process) + " failed, its version took the name;";
      }
    }
    if (!problems.empty()) {
      ++failedRounds;
      failures += "round " + std::to_string(*round) + ":" + problems + " results:";
      for (int process = 0; process < kProcesses; ++process) {
        char result[64];
        std::snprintf(result, sizeof result, " %x/%x", reports[process].code, reports[process].reason);
        failures += result;
      }
      failures += "\n";
    }
    ClearDirectory(target);
  }
  for (auto& ends : start) close(ends[1]);  // the workers' reads end
  // A worker that ended early leaves the others in a round that cannot end: they go.
  if (!endedEarly.empty()) {
    for (pid_t worker : workers) {
      if (HowItEnded(worker).empty()) kill(worker, SIGKILL);
    }
  }
  bool supervised = true;
  std::string ends;
  for (int process = 0; process < kProcesses; ++process) {
    int status = 0;
    EXPECT_EQ(waitpid(workers[process], &status, 0), workers[process]);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kUnsupported) supervised = false;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ends += " worker " + std::to_string(process) + ": " +
              (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                 : "signal " + std::to_string(WTERMSIG(status)));
    }
  }
  close(done[0]);
  const int roundsRun = *round;
  munmap(round, sizeof(int));
  munmap(reports, sizeof(Report) * kProcesses);
  // Decided before the first round: a worker's supervisor could not hold calls.
  if (!supervised && !ready) GTEST_SKIP() << "the kernel cannot hold calls for a supervisor";
  EXPECT_EQ(endedEarly, "") << "after " << roundsRun << " of " << rounds << " rounds;" << ends;
  if (endedEarly.empty()) {
    EXPECT_EQ(ends, "") << "every worker exits with 0 once the rounds end";
  }
  EXPECT_EQ(failedRounds, 0) << "of " << rounds << " rounds\n" << failures;
}

std::string FormName(const ::testing::TestParamInfo<FileForm>& info) {
  static const char* const kNames[] = {"Unnamed", "InStaging", "Beside"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(FileForm, RestoreConcurrent,
                         ::testing::Values(FileForm::kUnnamed, FileForm::kInStaging, FileForm::kBeside), FormName);

}  // namespace
