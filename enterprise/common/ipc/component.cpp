#include "enterprise/common/ipc/component.h"

namespace ComponentManagement {

Component::~Component() = default;
void* Component::Cast(const char* name) { return Common::DynamicCasterImpl::Cast(name); }
uint32_t Component::Reserved1() { return 1; }
void Component::Reserved2() {}
void Component::Stop() {}
void Component::Reserved3() {}
void Component::Reserved4() {}

}  // namespace ComponentManagement

namespace Core {

ComponentProxyFactory::ComponentProxyFactory(const ProxyCreatorEntry* table, size_t count) {
  for (size_t i = 0; i < count; ++i) creators_.emplace(table[i].id, table[i].create);
}

ComponentProxyFactory::~ComponentProxyFactory() = default;

int32_t ComponentProxyFactory::Create(uint32_t id, const std::shared_ptr<Channel>& channel,
                                      ComponentManagement::Component** out) const {
  if (!channel) return 2;
  if (!out) return 1;  // nowhere to put a component: make none
  auto it = creators_.find(id);
  if (it == creators_.end()) return 1;
  std::unique_ptr<ComponentManagement::Component> made = it->second(channel);
  ComponentManagement::Component* component = made.release();
  if (*out != component) delete *out;
  *out = component;
  return 0;
}

}  // namespace Core
