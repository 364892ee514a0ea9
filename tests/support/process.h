#pragma once
// Runs outside programs (the oracles: python3, readelf, zip, ...) from tests.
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

// A fresh, empty scratch directory under the build tree's temporary area, removed by the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace test
