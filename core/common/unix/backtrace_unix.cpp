/*
 * Turns raw return addresses into readable lines and tells whether a tracer is attached.
 * PrintBacktrace collects the addresses, has the C library describe them, and passes each
 * description through FormatBacktraceLine into one reused line buffer before handing it to the
 * callback. IsTracerAttached stands apart and reads the kernel's process status.
 */
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/assert.h"
#include "core/common/assert_internal.h"

// For "/lib/x.so(abort+0x12) [0x7f]" the module is "/lib/x.so", the symbol "abort", the offset
// "0x12" and the rest " [0x7f]".
void FormatBacktraceLine(const char* text, char (&line)[kBacktraceLineSize]) {
  const char* open = std::strrchr(text, '(');
  const char* plus = std::strrchr(text, '+');
  const char* close = std::strrchr(text, ')');
  if (!open || !close || close < open) {
    std::snprintf(line, sizeof line, "%-40s", text);
    return;
  }
  // A plus in the module name is no offset: "libstdc++.so.6() [0x7f]".
  if (plus && (plus < open || plus > close)) plus = nullptr;
  std::string module(text, open);
  std::string symbol(open + 1, plus ? plus : close);
  std::string offset = plus ? std::string(plus + 1, close) : std::string();
  const char* rest = close + 1;

  int status = 0;
  char* demangled = symbol.empty() ? nullptr : abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  const char* name = (demangled && status == 0) ? demangled : symbol.c_str();
  if (plus)
    std::snprintf(line, sizeof line, "%-30s ( %-40s  + %-6s) %s", module.c_str(), name, offset.c_str(), rest);
  else
    std::snprintf(line, sizeof line, "%-30s ( %-40s    %-6s) %s", module.c_str(), name, "", rest);
  // The demangler's result comes from malloc; null is fine here.
  std::free(demangled);
}

__attribute__((noinline)) bool PrintBacktrace(const BacktraceContext& context) {
  if (context.maxFrames == 0 || context.lineCallback == nullptr) return false;
  std::vector<void*> addresses(context.maxFrames);
  int count = backtrace(addresses.data(), static_cast<int>(addresses.size()));
  if (count <= 0) return false;
  char** texts = backtrace_symbols(addresses.data(), count);
  if (texts == nullptr) return false;
  char line[kBacktraceLineSize];
  for (int i = 0; i < count; ++i) {
    FormatBacktraceLine(texts[i], line);
    // The callback must copy a line it wants to keep, as the next frame overwrites it.
    if (!context.lineCallback(context.argument, static_cast<uint32_t>(i), line)) break;
  }
  // The strings share the array's block, so one free releases both.
  std::free(texts);
  return true;
}

bool IsTracerAttached() {
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[1025];
  ssize_t n = ::read(fd, buffer, 1024);
  CheckedClose(fd);
  if (n <= 0) return false;
  // The read stops at 1024 bytes, which leaves room for this NUL.
  buffer[n] = '\0';
  const char* field = std::strstr(buffer, "TracerPid:");
  if (field == nullptr) return false;
  return std::strtol(field + std::strlen("TracerPid:"), nullptr, 10) != 0;
}
