// Eight processes restore one name at once, each its own complete version of a regular file, round after
// round, with nobody else acting: with the file made unnamed, built in a staging directory, and built beside
// the item (as on file systems without unnamed files or without the staging mark). Each round the name ends
// holding one complete version, of a process that reported success; the name was taken once for each
// process that reported success, by a link or a rename onto it; nothing is left under another name; and a
// process that did not succeed says so with an error.
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/file/unix/posix_backup.h"
#include "core/file/unix/restore_fixture.h"

namespace {

using namespace restoretest;

constexpr int kProcesses = 8;
constexpr int kRounds = 600;

// What one restoring process reports.
struct Report {
  int finished;
  uint32_t code;
  uint32_t reason;
  char built[PATH_MAX];  // where its file stood while it was written, relative to the target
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

// How often `name` in the watched directory was taken, by a link or a rename onto it, from the inotify
// events of `watch`.
int TimesTaken(int watch, const std::string& name, bool& overflowed) {
  int taken = 0;
  alignas(struct inotify_event) char buffer[65536];
  for (;;) {
    const ssize_t size = read(watch, buffer, sizeof buffer);
    if (size <= 0) break;
    for (ssize_t at = 0; at < size;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      if (event->mask & IN_Q_OVERFLOW) overflowed = true;
      if ((event->mask & (IN_CREATE | IN_MOVED_TO)) && event->len && name == event->name) ++taken;
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
    }
  }
  return taken;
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

// Where the file is built: unnamed, in the staging directory, beside the item.
enum class Building { kUnnamed, kStaging, kBeside };

class RestoreConcurrent : public RestoreTarget, public ::testing::WithParamInterface<Building> {};

TEST_P(RestoreConcurrent, RestoresOfOneNameKeepEveryVersionTheyReport) {
  char* real = realpath(target.c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string directory = real;
  std::free(real);
  auto* reports = static_cast<Report*>(
      mmap(nullptr, sizeof(Report) * kProcesses, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(reports, MAP_FAILED);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, target.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  // Eight workers, each forked once, restore one version per round: the test releases them together and
  // waits until each has reported.
  int start[kProcesses][2], done[2];  // a start pipe each, so that none takes another's turn
  for (auto& ends : start) ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(pipe(done), 0);
  auto* round = static_cast<int*>(mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(round, MAP_FAILED);
  pid_t workers[kProcesses];
  for (int process = 0; process < kProcesses; ++process) {
    workers[process] = fork();
    if (workers[process] != 0) continue;
    alarm(120);
    RestoreWithoutUnnamedFilesForTest = GetParam() != Building::kUnnamed;
    RestoreWithoutStagingMarkForTest = GetParam() == Building::kBeside;
    for (auto& ends : start) close(ends[1]);
    close(done[0]);
    char go;
    while (read(start[process][0], &go, 1) == 1) {
      Report& report = reports[process];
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
  for (auto& ends : start) close(ends[0]);
  close(done[1]);
  int failedRounds = 0;
  std::string failures;
  for (*round = 0; *round < kRounds; ++*round) {
    std::memset(reports, 0, sizeof(Report) * kProcesses);
    int released = 0;
    for (auto& ends : start) released += write(ends[1], "g", 1) == 1 ? 1 : 0;
    int reported = 0;
    if (released == kProcesses) {
      for (char ended; reported < kProcesses && read(done[0], &ended, 1) == 1;) ++reported;
    }
    if (reported != kProcesses) {
      ADD_FAILURE() << "a worker ended early";
      break;
    }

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
    bool overflowed = false;
    const int taken = TimesTaken(watch, "item", overflowed);
    int succeeded = 0;
    for (int process = 0; process < kProcesses; ++process) {
      if (!reports[process].finished) problems += " process " + std::to_string(process) + " did not finish;";
      if (reports[process].code == 0) ++succeeded;
    }
    // Each success took the name once, and nothing else did.
    if (!overflowed && taken != succeeded) {
      problems += " " + std::to_string(succeeded) + " processes reported success, the name was taken " +
                  std::to_string(taken) + " times;";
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
    TimesTaken(watch, "item", overflowed);  // the clean-up's events
  }
  for (auto& ends : start) close(ends[1]);  // the workers' reads end
  for (pid_t worker : workers) {
    int status = 0;
    EXPECT_EQ(waitpid(worker, &status, 0), worker);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  close(done[0]);
  close(watch);
  munmap(round, sizeof(int));
  munmap(reports, sizeof(Report) * kProcesses);
  EXPECT_EQ(failedRounds, 0) << "of " << kRounds << " rounds\n" << failures;
}

std::string BuildingName(const ::testing::TestParamInfo<Building>& info) {
  static const char* const kNames[] = {"Unnamed", "Staging", "Beside"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Building, RestoreConcurrent,
                         ::testing::Values(Building::kUnnamed, Building::kStaging, Building::kBeside), BuildingName);

}  // namespace
