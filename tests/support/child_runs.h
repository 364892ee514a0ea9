#pragma once
// What the allocation programs share to run their tries in child processes: a try that ends its process is
// seen as the death of the child. A child's standard error goes to one file, emptied before each child, so
// that the parent reads what the child wrote (an assertion's report, the runtime's words on a terminate).
// Header-only, for a program's one source file.
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace child_runs {

// Reads the arguments "SHARD SHARDS" of a program whose runs are split into shards; false (after the usage
// line) when they are not two numbers with 0 <= SHARD < SHARDS.
inline bool ReadShard(int argc, char** argv, unsigned long& shard, unsigned long& shards) {
  if (argc != 3 || std::sscanf(argv[1], "%lu", &shard) != 1 || std::sscanf(argv[2], "%lu", &shards) != 1 ||
      shards == 0 || shard >= shards) {
    std::fprintf(stderr, "usage: %s SHARD SHARDS (0 <= SHARD < SHARDS)\n", argv[0]);
    return false;
  }
  return true;
}

// A T in memory that this process and its children share (zero-filled), or null.
template <class T>
T* SharedWithChildren() {
  void* memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("mmap");
    return nullptr;
  }
  return static_cast<T*>(memory);
}

// What a child tells its parent, in memory both share (SharedWithChildren): the run it tries now (or last
// tried), as the program counts its runs.
template <class Trying>
struct ChildState {
  Trying trying;
  unsigned long runs;   // runs completed with the n-th allocation failing
  unsigned long threw;  // of them, those that threw std::bad_alloc
  bool done;            // the child went through every run
  char failure[2048];   // what a check found, when the child exits with 1
};

// In a child: notes what a check found in the shared state's `failure` (a ChildState's, or a program's own
// state with such a member) and exits with 1.
template <class State>
[[noreturn]] void FailChild(State& state, const std::string& what) {
  std::snprintf(state.failure, sizeof state.failure, "%s", what.c_str());
  std::fflush(nullptr);
  _exit(1);
}

// Where a child's standard error goes; OpenChildOutput makes it.
inline int childOutput = -1;

// False when no file could be made.
inline bool OpenChildOutput() {
  FILE* output = std::tmpfile();
  if (output == nullptr) {
    std::perror("tmpfile");
    return false;
  }
  childOutput = fileno(output);
  return true;
}

// Forks a child that runs `body` (which must not return), killed after `seconds`; returns how it ended
// (waitpid's status).
template <class Body>
int InChild(unsigned seconds, Body body) {
  if (ftruncate(childOutput, 0) != 0 || lseek(childOutput, 0, SEEK_SET) != 0) {
    std::perror("the child's output");
    std::exit(2);
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(2);
  }
  if (pid == 0) {
    alarm(seconds);
    dup2(childOutput, STDERR_FILENO);
    body();
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

inline std::string Ending(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return signal == SIGALRM ? std::string("hung (killed after its time)") : std::string("signal ") + strsignal(signal);
  }
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

// The last line a child wrote to its standard error; empty when none.
inline std::string ChildOutput() {
  const off_t size = lseek(childOutput, 0, SEEK_END);
  char text[512] = {};
  const off_t from = size > static_cast<off_t>(sizeof text - 1) ? size - static_cast<off_t>(sizeof text - 1) : 0;
  const ssize_t got = pread(childOutput, text, sizeof text - 1, from);
  std::string tail(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  while (!tail.empty() && tail.back() == '\n') tail.pop_back();
  return tail.substr(tail.find_last_of('\n') == std::string::npos ? 0 : tail.find_last_of('\n') + 1);
}

// In a child: the assertion reports (their first lines) it wrote to its standard error since the last call.
inline std::vector<std::string> NewReports() {
  static off_t read = 0;
  std::vector<std::string> reports;
  std::string text;
  char chunk[4096];
  for (ssize_t got; (got = pread(STDERR_FILENO, chunk, sizeof chunk, read)) > 0; read += got) text.append(chunk, got);
  for (std::size_t at = text.find("Assertion failed:"); at != std::string::npos;
       at = text.find("Assertion failed:", at + 1)) {
    reports.push_back(text.substr(at, text.find('\n', at) - at));
  }
  return reports;
}

// A program's start: its shard from the arguments, the state its children share with it, and the file
// their standard error goes to. False when one of them fails (the program exits with 2).
template <class State>
bool Start(int argc, char** argv, unsigned long& shard, unsigned long& shards, State*& state) {
  if (!ReadShard(argc, argv, shard, shards)) return false;
  state = SharedWithChildren<State>();
  return state != nullptr && OpenChildOutput();
}

}  // namespace child_runs
