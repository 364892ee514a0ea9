// CreateProxy as the host sees it: loaded with dlopen and called through its plain exported name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

#include "enterprise/common/ipc/component.h"

namespace {

using CreateProxyFn = int32_t (*)(uint32_t, const std::shared_ptr<Channel>&, ComponentManagement::Component**);

class SilentChannel : public Channel {
 public:
  Common::Error Execute(std::unique_ptr<Binding::Request>&, std::unique_ptr<CallReply>&) override { return {}; }
};

// Returns null when the library or the symbol is missing, since EXPECT_NE does not stop the
// function; callers must assert on the result. The handle is not closed, so the function pointer
// stays valid.
CreateProxyFn LoadCreateProxy() {
  void* library = dlopen(VANTREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr) << dlerror();
  return library ? reinterpret_cast<CreateProxyFn>(dlsym(library, "CreateProxy")) : nullptr;
}

TEST(CreateProxy, EmptyChannelIsTestedFirstThenTheId) {
  CreateProxyFn create = LoadCreateProxy();
  ASSERT_NE(create, nullptr);
  // An address that is only compared, not dereferenced. Every call below is expected to fail, and
  // a failing call must leave the out pointer as it was.
  auto* sentinel = reinterpret_cast<ComponentManagement::Component*>(0x1);
  ComponentManagement::Component* out = sentinel;
  EXPECT_EQ(create(0, nullptr, &out), 2);
  // Result 2 for an empty channel comes before result 1 for an unknown id, whatever id is passed.
  EXPECT_EQ(create(161, nullptr, &out), 2);
  auto channel = std::make_shared<SilentChannel>();
  EXPECT_EQ(create(0, channel, &out), 1);
  EXPECT_EQ(create(0xFFFFFFFFu, channel, &out), 1);
  EXPECT_EQ(out, sentinel);
}

}  // namespace
