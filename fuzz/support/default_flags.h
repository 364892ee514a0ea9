#pragma once
// Fuzzer flags a target takes by default: each is put on the command line, for LLVMFuzzerInitialize to
// hand back, unless the command line gives that flag itself.
#include <initializer_list>
#include <string>
#include <vector>

namespace fuzzsupport {

inline void DefaultFlags(int* argc, char*** argv, std::initializer_list<const char*> flags) {
  static std::vector<std::string> added;
  static std::vector<char*> arguments;
  arguments.assign(*argv, *argv + *argc);
  for (const char* flag : flags) {
    const std::string text(flag);
    const std::string name = text.substr(0, text.find('=') + 1);
    bool given = false;
    for (int i = 1; i < *argc; ++i) given = given || std::string((*argv)[i]).rfind(name, 0) == 0;
    if (!given) added.push_back(text);
  }
  // The strings stay where they are from here on: the fuzzer keeps pointers to them.
  for (std::string& flag : added) arguments.insert(arguments.begin() + 1, flag.data());
  *argc = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  *argv = arguments.data();
}

}  // namespace fuzzsupport
