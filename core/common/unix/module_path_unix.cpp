/*
 * Finds the path of the object that holds this code. The loader's name is taken once at load and
 * kept; GetModulePath turns it into an absolute path on each call, and a name without a slash
 * falls back to the running executable's link.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "core/common/module_path.h"

namespace {

constexpr size_t kMaxPath = 4096;

// The loader's file name of the object that holds this code, taken when it is loaded.
std::string TakeModuleFileName() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GetModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

const std::string& ModuleFileName() {
  static const std::string name = TakeModuleFileName();
  return name;
}

[[maybe_unused]] const bool moduleFileNameTaken = (ModuleFileName(), true);

}  // namespace

// Works on the text alone and follows no links: base "/a/b" with "../c//d" gives "/a/c/d".
void NormalizePath(std::string& base, const char* path) {
  if (path == nullptr) return;
  if (*path == '/') {
    base = "/";
    ++path;
  }
  while (*path) {
    const char* end = std::strchr(path, '/');
    if (end == nullptr) end = path + std::strlen(path);
    std::string component(path, end);
    path = *end ? end + 1 : end;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      size_t slash = base.rfind('/');
      // The parent of "/a", and of "/" itself, is "/".
      if (slash == 0 || slash == std::string::npos)
        base = "/";
      else
        base.resize(slash);
      continue;
    }
    if (base.size() > 1) base += '/';
    base += component;
  }
}

namespace Common::Detail {

std::string ModulePathFromFileName(const std::string& fileName) {
  if (fileName.find('/') != std::string::npos) {
    std::string base;
    if (fileName[0] != '/') {
      char cwd[kMaxPath];
      if (getcwd(cwd, sizeof cwd) == nullptr) return {};
      base = cwd;
    }
    NormalizePath(base, fileName.c_str());
    return base;
  }
  char target[kMaxPath];
  ssize_t n = readlink("/proc/self/exe", target, sizeof target);
  // readlink adds no NUL and cuts silently, so a full buffer counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return {};
  return std::string(target, static_cast<size_t>(n));
}

}  // namespace Common::Detail

std::string GetModulePath() { return Common::Detail::ModulePathFromFileName(ModuleFileName()); }

std::u16string GetModulePathW() {
  std::u16string wide;
  // Bytes are not decoded as UTF-8: 0xC3 becomes U+F8C3, which keeps each byte recoverable.
  for (unsigned char byte : GetModulePath()) wide += static_cast<char16_t>(byte < 0x80 ? byte : 0xF800 + byte);
  return wide;
}
