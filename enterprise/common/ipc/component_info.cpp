#include "enterprise/common/ipc/component_info.h"

#include <cstdlib>
#include <new>

#include "core/common/mutex.h"

namespace Core {

Common::Error TableComponentInfo::GetMethodInfo(int32_t ordinal, MethodInfo* out) const {
  // Tested on the ordinal minus one as an unsigned number, so 0 and negative ordinals fail too.
  if (static_cast<uint32_t>(ordinal) - 1u >= table_.methodCount) {
    return Common::Error(kMethodInfoOutOfRange, table_.failure);
  }
  if (out) *out = table_.methodInfo;
  return Common::GetNoError();
}

TableComponentInfo::~TableComponentInfo() { ComponentInfoRegistry::Unregister(this); }

}  // namespace Core

namespace {

struct Registry {
  Common::Mutex mutex;
  std::map<uint32_t, Core::ComponentInfo*> map;
};

SemaphoreRecursiveLock gRegistryLock;
Registry* gRegistry = nullptr;

void DestroyRegistry() {
  delete gRegistry;
  gRegistry = nullptr;
  gRegistryLock.Destroy();
}

Registry& GetRegistry() {
  Common::ScopedLock<SemaphoreRecursiveLock> hold(gRegistryLock);
  if (!gRegistry) {
    gRegistry = new Registry;
    std::atexit(DestroyRegistry);
  }
  return *gRegistry;
}

}  // namespace

void ComponentInfoRegistry::Register(const void*, Core::ComponentInfo* info) {
  Registry& registry = GetRegistry();
  Common::ScopedLock<Common::Mutex> hold(registry.mutex);
  registry.map[info->GetComponentId()] = info;
}

Core::ComponentInfo* ComponentInfoRegistry::Find(uint32_t id) {
  Registry& registry = GetRegistry();
  Common::ScopedLock<Common::Mutex> hold(registry.mutex);
  auto it = registry.map.find(id);
  return it == registry.map.end() ? nullptr : it->second;
}

void ComponentInfoRegistry::Unregister(const Core::ComponentInfo* info) {
  // At unload the registry may already be destroyed (it goes when the library's exit handlers run).
  if (!gRegistry) return;
  Registry& registry = GetRegistry();
  Common::ScopedLock<Common::Mutex> hold(registry.mutex);
  auto it = registry.map.find(info->GetComponentId());
  if (it != registry.map.end() && it->second == info) registry.map.erase(it);
}

std::map<uint32_t, Core::ComponentInfo*> ComponentInfoRegistry::Snapshot() {
  Registry& registry = GetRegistry();
  Common::ScopedLock<Common::Mutex> hold(registry.mutex);
  return registry.map;
}
