// The one proxy factory, over the creator table the description compiler writes, and the CreateProxy
// export that uses it. It sits with the families because the table is theirs: the runtime only knows how
// to build a factory from some table.
#include "enterprise/common/ipc/component.h"

namespace Core {

ComponentProxyFactory::ComponentProxyFactory() : ComponentProxyFactory(kProxyCreators, kProxyCreatorCount) {}

namespace {
// Built at load, before the host can call CreateProxy; the creator table is constant data, so its order
// against other initialisers does not matter.
const ComponentProxyFactory gFactory;
}  // namespace

const ComponentProxyFactory& ComponentProxyFactory::Instance() { return gFactory; }

}  // namespace Core

extern "C" int32_t CreateProxy(uint32_t componentId, const std::shared_ptr<Channel>& channel,
                               ComponentManagement::Component** out) {
  return Core::ComponentProxyFactory::Instance().Create(componentId, channel, out);
}
