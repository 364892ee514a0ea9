#pragma once
// The handle the host receives from CreateProxy, the process-wide map from component id to proxy creator,
// and the entry point itself.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "core/common/dynamic_caster.h"
#include "core/common/noncopyable.h"
#include "platform/host/channel.h"

namespace ComponentManagement {

// Every proxy component is one of these; the host destroys it through the deleting destructor and reaches
// the typed interface through Cast. The virtual order is the host's: destructor pair, Cast, the three
// answers of the proxy component, then five operations with fixed defaults.
class Component : public virtual Common::DynamicCasterImpl {
 public:
  ~Component() override;
  void* Cast(const char* name) override;
  virtual uint32_t GetComponentId() const = 0;
  virtual const std::string& GetName() const = 0;
  virtual uint32_t GetVersion() const = 0;
  virtual uint32_t Reserved1();
  virtual void Reserved2();
  virtual void Stop();
  virtual void Reserved3();
  virtual void Reserved4();
};

}  // namespace ComponentManagement

// Makes a new proxy component over the channel and hands out its Component part.
using ProxyComponentCreator = std::unique_ptr<ComponentManagement::Component> (*)(const std::shared_ptr<Channel>&);

// One row of the generated creator table.
struct ProxyCreatorEntry {
  uint32_t id;
  ProxyComponentCreator create;
};
// Written by the description compiler: one row per described interface.
extern const ProxyCreatorEntry kProxyCreators[];
extern const size_t kProxyCreatorCount;

namespace Core {

// Exactly one exists, built at load from the creator table and read-only afterwards.
class ComponentProxyFactory : private Common::NonCopyable {
 public:
  ComponentProxyFactory();
  // Over another creator table (tests).
  ComponentProxyFactory(const ProxyCreatorEntry* table, size_t count);
  virtual ~ComponentProxyFactory();

  // 0: a new component is in *out (an older one there is destroyed); 1: no creator for the id;
  // 2: the channel is empty. On 1 and 2 *out is unchanged.
  int32_t Create(uint32_t id, const std::shared_ptr<Channel>& channel, ComponentManagement::Component** out) const;

  const std::map<uint32_t, ProxyComponentCreator>& Creators() const { return creators_; }

  static const ComponentProxyFactory& Instance();

 private:
  std::map<uint32_t, ProxyComponentCreator> creators_;
};

}  // namespace Core

extern "C" __attribute__((visibility("default"))) int32_t CreateProxy(
    uint32_t componentId, const std::shared_ptr<Channel>& channel, ComponentManagement::Component** out);
