// CreateProxy as the host sees it: loaded with dlopen and called through its plain exported name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <vector>
#include <sstream>

#include "enterprise/common/ipc/component.h"
#include "enterprise/common/ipc/component_info.h"
#include "xidl/component_table.h"
#include "xidl/family_checks.h"

namespace {

using CreateProxyFn = int32_t (*)(uint32_t, const std::shared_ptr<Channel>&, ComponentManagement::Component**);

class SilentChannel : public Channel {
 public:
  Common::Error Execute(std::unique_ptr<Binding::Request>&, std::unique_ptr<CallReply>&) override { return {}; }
};

CreateProxyFn LoadCreateProxy() {
  void* library = dlopen(VANTREL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(library, nullptr) << dlerror();
  return library ? reinterpret_cast<CreateProxyFn>(dlsym(library, "CreateProxy")) : nullptr;
}

TEST(CreateProxy, EmptyChannelIsTestedFirstThenTheId) {
  CreateProxyFn create = LoadCreateProxy();
  ASSERT_NE(create, nullptr);
  auto* sentinel = reinterpret_cast<ComponentManagement::Component*>(0x1);
  ComponentManagement::Component* out = sentinel;
  EXPECT_EQ(create(0, nullptr, &out), 2);
  EXPECT_EQ(create(161, nullptr, &out), 2);
  auto channel = std::make_shared<SilentChannel>();
  EXPECT_EQ(create(0, channel, &out), 1);
  EXPECT_EQ(create(0xFFFFFFFFu, channel, &out), 1);
  EXPECT_EQ(out, sentinel);
}

// Every provided component against its row of the component table: CreateProxy makes it with the row's id,
// name and version, it casts to its interface and proxy, and its registered information (flags, versions,
// method records, the out-of-range error's location) is the row's. This is the one check of every row.
TEST(CreateProxy, EveryCreatorMatchesItsComponentTableRow) {
  const std::map<uint32_t, xidltest::ComponentRow> rows = xidltest::ReadComponentTable();
  ASSERT_EQ(rows.size(), 57u) << "component table missing or malformed";

  auto channel = std::make_shared<SilentChannel>();
  std::vector<std::string> notYet;
  const auto& creators = Core::ComponentProxyFactory::Instance().Creators();
  for (const auto& [id, row] : rows) {
    if (!creators.count(id)) {
      notYet.push_back(std::to_string(id) + " " + row.interface);
      continue;
    }
    SCOPED_TRACE(row.interface);
    ASSERT_TRUE(row.described) << "a provided component's row has its information columns";
    ComponentManagement::Component* component = nullptr;
    ASSERT_EQ(CreateProxy(id, channel, &component), 0);
    std::unique_ptr<ComponentManagement::Component> owned(component);
    xidltest::ExpectComponent(*component, id, row.interface.substr(row.interface.rfind("::") + 2), row.version,
                              xidltest::MangledPointerName(row.interface + "_Proxy").c_str());
    EXPECT_NE(component->Cast(xidltest::MangledPointerName(row.interface).c_str()), nullptr);
    xidltest::ExpectComponentInfo({id, row.flags, row.version, row.oldest, row.reserved, row.methods, row.first,
                                   row.second, row.tag, row.location.c_str(), row.line});
  }
  for (const auto& [id, create] : creators) EXPECT_TRUE(rows.count(id)) << "creator for unknown id " << id;
  if (!notYet.empty()) {
    std::string list;
    for (const auto& n : notYet) list += "\n  " + n;
    std::cout << "components not provided yet:" << list << "\n";
  }
}

}  // namespace
