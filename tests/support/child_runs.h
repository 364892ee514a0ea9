#pragma once
// What the allocation programs share to make their runs in child processes, so that a run that ends its
// process is seen as the death of a child: the fork, the child's standard error kept in a file for the
// parent to read afterwards, and how a child ended, in words. For programs without GoogleTest (the
// replaced allocation functions hold for a whole program); tests use RunInChild (support/process.h).
#include <signal.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace test {

class ChildRuns {
 public:
  // Ends the program with status 2 when the file for the children's output cannot be made.
  ChildRuns() {
    FILE* file = std::tmpfile();
    if (file == nullptr) {
      std::perror("tmpfile");
      std::exit(2);
    }
    output_ = fileno(file);
  }
  ChildRuns(const ChildRuns&) = delete;
  ChildRuns& operator=(const ChildRuns&) = delete;

  // Forks a child that runs `body` with its standard error going to the file, emptied first, and that is
  // killed by SIGALRM after `seconds`; returns how it ended (waitpid's status). The child ends when body
  // does (with status 0 if it returns).
  template <class Body>
  int Run(unsigned seconds, const Body& body) {
    if (ftruncate(output_, 0) != 0 || lseek(output_, 0, SEEK_SET) != 0) {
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
      dup2(output_, STDERR_FILENO);
      body();
      std::fflush(nullptr);
      _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return status;
  }

  // The last line the latest child wrote to its standard error (the runtime's words on a terminate); empty
  // when none.
  std::string LastLine() const {
    const off_t size = lseek(output_, 0, SEEK_END);
    char text[512] = {};
    const off_t from = size > static_cast<off_t>(sizeof text - 1) ? size - static_cast<off_t>(sizeof text - 1) : 0;
    const ssize_t got = pread(output_, text, sizeof text - 1, from);
    std::string tail(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!tail.empty() && tail.back() == '\n') tail.pop_back();
    return tail.substr(tail.find_last_of('\n') == std::string::npos ? 0 : tail.find_last_of('\n') + 1);
  }

 private:
  int output_ = -1;
};

// Memory for a T that the children made afterwards share with this process (zero-filled); ends the program
// with status 2 when it cannot be had.
template <class T>
T* SharedWithChildren() {
  void* memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    std::perror("mmap");
    std::exit(2);
  }
  return static_cast<T*>(memory);
}

// How a child ended, from waitpid's status; SIGALRM is the time limit of ChildRuns::Run.
inline std::string Ending(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return signal == SIGALRM ? std::string("hung (killed after its time)") : std::string("signal ") + strsignal(signal);
  }
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace test
