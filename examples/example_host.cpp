// The library's main job as a host sees it: load libvantrel.so, check in the types and build one default
// unit of each, create every proxy over a loopback channel, make its example call and call every method of
// it with sample arguments.
#include <dlfcn.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "enterprise/common/ipc/component.h"
#include "enterprise/common/por/unit.h"
#include "example_calls.h"
#include "loopback_channel.h"
#include "platform/host/type_registry.h"
#include "xidl/sample_values.h"

namespace {

using CreateProxyFn = int32_t (*)(uint32_t, const std::shared_ptr<Channel>&, ComponentManagement::Component**);
using CheckInFn = void (*)(XidlTypeRegistry*);

// The host's own registry: keeps a copy of every name (the library's string dies with the call), in the
// order the library offers them.
class ExampleRegistry : public XidlTypeRegistry {
 public:
  ~ExampleRegistry() override = default;
  XidlTypeFactory FindType(const std::string& name) const override {
    for (const auto& [known, factory] : types_) {
      if (known == name) return factory;
    }
    return nullptr;
  }
  bool CheckInType(const std::string& name, XidlTypeFactory factory) override {
    types_.emplace_back(name, factory);
    return true;
  }
  const std::vector<std::pair<std::string, XidlTypeFactory>>& Types() const { return types_; }

 private:
  std::vector<std::pair<std::string, XidlTypeFactory>> types_;
};

// Checks every type in and builds one default unit with each factory; false when a factory fails.
bool CheckInAndBuild(CheckInFn checkIn) {
  ExampleRegistry registry;
  checkIn(&registry);
  unsigned built = 0, failed = 0;
  for (const auto& [name, factory] : registry.Types()) {
    try {
      std::unique_ptr<Por::Construction::Unit> unit = factory();
      if (unit) {
        ++built;
      } else {
        ++failed;
        std::printf("  factory of %s returned no unit\n", name.c_str());
      }
    } catch (const Common::Error& error) {
      ++failed;
      std::printf("  factory of %s failed: error 0x%X\n", name.c_str(), error.GetCode());
    } catch (const std::exception& error) {
      ++failed;
      std::printf("  factory of %s failed: %s\n", name.c_str(), error.what());
    }
  }
  std::printf("%zu of 635 types checked in, %u default units built, %u factories failed\n", registry.Types().size(),
              built, failed);
  return failed == 0;
}

struct Row {
  std::string interface;
  uint32_t version;
};

std::map<uint32_t, Row> ReadComponentTable(const char* path) {
  std::map<uint32_t, Row> rows;
  std::ifstream table(path);
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    uint32_t id = 0, version = 0;
    std::string interface;
    fields >> id >> interface >> version;
    rows[id] = Row{interface, version};
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  const char* libraryPath = argc > 1 ? argv[1] : VANTREL_LIBRARY_PATH;
  void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", libraryPath, dlerror());
    return 1;
  }
  std::printf("loaded %s\n", libraryPath);

  auto checkIn = reinterpret_cast<CheckInFn>(dlsym(library, "CheckInXIDLTypes"));
  if (!checkIn) {
    std::fprintf(stderr, "CheckInXIDLTypes is not exported\n");
    return 1;
  }
  const bool typesBuilt = CheckInAndBuild(checkIn);

  auto createProxy = reinterpret_cast<CreateProxyFn>(dlsym(library, "CreateProxy"));
  if (!createProxy) {
    std::fprintf(stderr, "CreateProxy is not exported\n");
    return 1;
  }

  auto channel = std::make_shared<LoopbackChannel>(stdout);
  unsigned created = 0, called = 0, failed = 0;
  for (const auto& [id, row] : ReadComponentTable(VANTREL_COMPONENT_TABLE)) {
    ComponentManagement::Component* component = nullptr;
    int32_t status = createProxy(id, channel, &component);
    if (status != 0) continue;
    std::unique_ptr<ComponentManagement::Component> owned(component);
    ++created;
    std::printf("component %u %s (%s, version %u)\n", id, row.interface.c_str(), component->GetName().c_str(),
                component->GetVersion());
    auto report = [&](const Common::Error& result) {
      ++called;
      if (result.GetCode() != 0) {
        ++failed;
        std::printf("  result: error 0x%X\n", result.GetCode());
      } else {
        std::printf("  result: success\n");
      }
    };
    auto call = ExampleCalls().find(id);
    if (call != ExampleCalls().end()) report(call->second(*component));
    // Then every method of the component, each with a sample value in every argument.
    for (const Xidl::Sample::SampleCall& sample : Xidl::Sample::SampleCalls()) {
      if (sample.component != id) continue;
      std::printf("  %s\n", sample.methodName);
      report(sample.call(*component, 0));
    }
  }
  std::printf("%u of 57 components created, %u methods called, %u failed, %u requests sent\n", created, called,
              failed, channel->Calls());
  return failed == 0 && typesBuilt ? 0 : 1;
}
