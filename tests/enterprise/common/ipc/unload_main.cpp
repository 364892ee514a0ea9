// A host's whole life with the library: load it, make and drop a proxy of every provided component, unload it.
// The library must then be gone and, in a leak-checking build, must have left nothing allocated behind: the
// component information and the registry are released when it unloads.
#include <dlfcn.h>

#include <cstdio>
#include <memory>

#include "enterprise/common/ipc/component.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_LEAK_CHECK 1
#endif
#ifdef VANTREL_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace {

class SilentChannel : public Channel {
 public:
  Common::Error Execute(std::unique_ptr<Binding::Request>&, std::unique_ptr<CallReply>&) override { return {}; }
};

using CreateProxyFn = int32_t (*)(uint32_t, const std::shared_ptr<Channel>&, ComponentManagement::Component**);

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : VANTREL_LIBRARY_PATH;
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 1;
  }
  auto create = reinterpret_cast<CreateProxyFn>(dlsym(library, "CreateProxy"));
  if (!create) {
    std::fprintf(stderr, "no CreateProxy in %s\n", path);
    return 1;
  }
  int made = 0;
  {
    auto channel = std::make_shared<SilentChannel>();
    for (uint32_t id = 0; id < 1000; ++id) {
      ComponentManagement::Component* component = nullptr;
      if (create(id, channel, &component) != 0) continue;
      delete component;
      ++made;
    }
  }
  if (made == 0) {
    std::fprintf(stderr, "CreateProxy made no component\n");
    return 1;
  }
  if (dlclose(library) != 0) {
    std::fprintf(stderr, "dlclose: %s\n", dlerror());
    return 1;
  }
  // Still mapped, the library's statics would keep its allocations reachable and hide any leak.
  if (void* still = dlopen(path, RTLD_NOW | RTLD_NOLOAD)) {
    std::fprintf(stderr, "%s stays loaded after dlclose\n", path);
    dlclose(still);
    return 1;
  }
#ifdef VANTREL_LEAK_CHECK
  if (__lsan_do_recoverable_leak_check() != 0) {
    std::fprintf(stderr, "the library left allocations behind after unloading\n");
    return 1;
  }
#endif
  std::printf("made and dropped %d components, unloaded the library\n", made);
  return 0;
}
