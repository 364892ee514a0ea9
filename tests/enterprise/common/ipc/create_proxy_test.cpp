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

namespace {

using CreateProxyFn = int32_t (*)(uint32_t, const std::shared_ptr<Channel>&, ComponentManagement::Component**);

class SilentChannel : public Channel {
 public:
  Common::Error Execute(std::unique_ptr<Binding::Request>&, std::unique_ptr<CallReply>&) override { return {}; }
};

// "A::B" -> "PN1A1BE", the key the host casts with.
std::string MangledPointerName(const std::string& qualified) {
  std::string name = "PN";
  size_t start = 0;
  while (true) {
    size_t end = qualified.find("::", start);
    std::string part = qualified.substr(start, end == std::string::npos ? std::string::npos : end - start);
    name += std::to_string(part.size()) + part;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return name + "E";
}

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

// Every described interface has its row in the component table, with the table's id, name and version.
TEST(CreateProxy, EveryCreatorMatchesItsComponentTableRow) {
  std::ifstream table(std::string(VANTREL_SOURCE_DIR) + "/enterprise/common/ipc/components.tsv");
  ASSERT_TRUE(table) << "component table missing";
  struct Row { std::string interface; uint32_t version; uint32_t methods; };
  std::map<uint32_t, Row> rows;
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    uint32_t id, version, methods;
    std::string interface, creator;
    fields >> id >> interface >> version >> methods >> creator;
    rows[id] = Row{interface, version, methods};
  }
  ASSERT_EQ(rows.size(), 57u);

  auto channel = std::make_shared<SilentChannel>();
  std::vector<std::string> notYet;
  const auto& creators = Core::ComponentProxyFactory::Instance().Creators();
  for (const auto& [id, row] : rows) {
    if (!creators.count(id)) {
      notYet.push_back(std::to_string(id) + " " + row.interface);
      continue;
    }
    ComponentManagement::Component* component = nullptr;
    ASSERT_EQ(CreateProxy(id, channel, &component), 0);
    std::unique_ptr<ComponentManagement::Component> owned(component);
    EXPECT_EQ(component->GetComponentId(), id);
    EXPECT_EQ(component->GetVersion(), row.version) << row.interface;
    EXPECT_EQ(row.interface.substr(row.interface.rfind("::") + 2), component->GetName());
    EXPECT_EQ(component->Reserved1(), 1u);
    EXPECT_NE(component->Cast(MangledPointerName(row.interface).c_str()), nullptr) << row.interface;
    EXPECT_NE(component->Cast(MangledPointerName(row.interface + "_Proxy").c_str()), nullptr) << row.interface;
    Core::ComponentInfo* info = ComponentInfoRegistry::Find(id);
    ASSERT_NE(info, nullptr) << "no component information for " << id;
    MethodInfo record{};
    EXPECT_EQ(info->GetMethodInfo(static_cast<int32_t>(row.methods), &record).GetCode(), 0u) << row.interface;
    EXPECT_EQ(info->GetMethodInfo(static_cast<int32_t>(row.methods) + 1, &record).GetCode(), 0xB9000Cu);
    EXPECT_EQ(info->GetVersion(), row.version);
  }
  for (const auto& [id, create] : creators) EXPECT_TRUE(rows.count(id)) << "creator for unknown id " << id;
  if (!notYet.empty()) {
    std::string list;
    for (const auto& n : notYet) list += "\n  " + n;
    std::cout << "components not provided yet:" << list << "\n";
  }
}

}  // namespace
