#include "support/process.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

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
    std::ofstream out(inputFile, std::ios::binary);
    out << input;
  }
  return RunCommand(command + " < " + ShellQuote(inputFile));
}

ScratchDir::ScratchDir() {
  std::string base = std::string(VANTREL_BINARY_DIR) + "/test-scratch";
  ::mkdir(base.c_str(), 0700);
  std::string pattern = base + "/XXXXXX";
  if (char* made = ::mkdtemp(pattern.data())) path_ = made;
}

ScratchDir::~ScratchDir() {
  if (!path_.empty()) RunCommand("rm -rf " + ShellQuote(path_));
}

}  // namespace test
