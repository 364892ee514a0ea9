#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/common/assert.h"
#include "core/common/assert_internal.h"

namespace {

enum CloseMode : int32_t { kCloseOff = 0, kCloseAbort = 1, kCloseBreak = 2 };
constexpr int32_t kCloseModeUnread = -1;

std::atomic<int32_t> closeMode{kCloseModeUnread};

int32_t ReadCloseMode() {
  const char* value = std::getenv("TARVESK_SAFE_CLOSE");
  if (value == nullptr) return kCloseAbort;
  if (std::strstr(value, "break")) return kCloseBreak;
  if (std::strstr(value, "abort")) return kCloseAbort;
  return kCloseOff;
}

int32_t CurrentCloseMode() {
  int32_t mode = closeMode.load(std::memory_order_relaxed);
  if (mode == kCloseModeUnread) {
    mode = ReadCloseMode();
    closeMode.store(mode, std::memory_order_relaxed);
  }
  return mode;
}

// The mode is read when the library is loaded, before any thread can call in.
[[maybe_unused]] const bool closeModeRead = (CurrentCloseMode(), true);

void FailureAction() {
  switch (CurrentCloseMode()) {
    case kCloseBreak:
      BreakpointTrap();
      break;
    case kCloseAbort:
      std::abort();
    default:
      break;
  }
}

// The system library's own function, bypassing any interposed definition. A lookup that fails leaves the
// library unable to close anything, which it cannot survive.
template <typename Function>
Function LookUpLibc(std::atomic<Function>& slot, const char* name) {
  Function function = slot.load(std::memory_order_relaxed);
  if (function) return function;
  void* handle = dlopen("libc.so.6", RTLD_NOW);  // stays open: the address is kept
  function = handle ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
  if (function == nullptr) {
    FailureAction();
    std::abort();
  }
  slot.store(function, std::memory_order_relaxed);
  return function;
}

using CloseFunction = int (*)(int);
using FcloseFunction = int (*)(FILE*);
std::atomic<CloseFunction> libcClose{nullptr};
std::atomic<FcloseFunction> libcFclose{nullptr};

}  // namespace

int32_t CheckedClose(int32_t descriptor) {
  int32_t result = LookUpLibc(libcClose, "close")(descriptor);
  if (result != 0 && errno == EBADF) FailureAction();
  return result;
}

int32_t CheckedFclose(FILE* stream) {
  int32_t result = LookUpLibc(libcFclose, "fclose")(stream);
  if (result != 0) FailureAction();
  return result;
}

namespace Common::Detail {

void ReloadCloseModeForTest() { closeMode.store(ReadCloseMode()); }

}  // namespace Common::Detail
