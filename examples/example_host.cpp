// The library's main job as a host sees it: load libvantrel.so, check in the types and build one default
// unit of each, create every proxy over a loopback channel, make its example call and call every method of
// it with sample arguments. The library's failed-check reports are sorted on the way: the ones this host
// expects are explained in one line, any other is shown in full.
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "enterprise/common/ipc/component.h"
#include "assertion_reports.h"
#include "default_units.h"
#include "example_calls.h"
#include "loopback_channel.h"
#include "xidl/sample_values.h"

namespace {

using CreateProxyFn = int32_t (*)(uint32_t, const std::shared_ptr<Channel>&, ComponentManagement::Component**);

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
  // Before the library is loaded: it reads its assertion settings once.
  AssertionCapture capture;
  ReportFilter filter(DefaultUnitReports(), stdout, stderr);
  void* library = dlopen(libraryPath, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "cannot load %s: %s\n", libraryPath, dlerror());
    return 1;
  }
  std::printf("loaded %s\n", libraryPath);
  filter.Elsewhere("loading the library", SplitReports(capture.Take()));

  auto checkIn = reinterpret_cast<CheckInFn>(dlsym(library, "CheckInXIDLTypes"));
  if (!checkIn) {
    std::fprintf(stderr, "CheckInXIDLTypes is not exported\n");
    return 1;
  }
  const bool typesBuilt = CheckInAndBuild(checkIn, capture, filter);

  auto createProxy = reinterpret_cast<CreateProxyFn>(dlsym(library, "CreateProxy"));
  if (!createProxy) {
    std::fprintf(stderr, "CreateProxy is not exported\n");
    return 1;
  }

  auto channel = std::make_shared<LoopbackChannel>(stdout);
  const unsigned unexpectedBefore = filter.Unexpected();
  unsigned created = 0, called = 0, failed = 0;
  for (const auto& [id, row] : ReadComponentTable(VANTREL_COMPONENT_TABLE)) {
    ComponentManagement::Component* component = nullptr;
    int32_t status = createProxy(id, channel, &component);
    if (status != 0) continue;
    std::unique_ptr<ComponentManagement::Component> owned(component);
    ++created;
    std::printf("component %u %s (%s, version %u)\n", id, row.interface.c_str(), component->GetName().c_str(),
                component->GetVersion());
    const std::string& interface = row.interface;  // a lambda may not capture a structured binding in clang 14
    auto report = [&](const std::string& what, const Common::Error& result) {
      ++called;
      filter.Elsewhere("calling " + what + " of " + interface, SplitReports(capture.Take()));
      if (result.GetCode() != 0) {
        ++failed;
        std::printf("  result: error 0x%X\n", result.GetCode());
      } else {
        std::printf("  result: success\n");
      }
    };
    auto call = ExampleCalls().find(id);
    if (call != ExampleCalls().end()) report("the example call", call->second(*component));
    // Then every method of the component, each with a sample value in every argument.
    for (const Xidl::Sample::SampleCall& sample : Xidl::Sample::SampleCalls()) {
      if (sample.component != id) continue;
      std::printf("  %s\n", sample.methodName);
      report(sample.methodName, sample.call(*component, 0));
    }
  }
  const unsigned unexpected = filter.Unexpected() - unexpectedBefore;
  std::printf("%u of 57 components created, %u methods called, %u failed, %u requests sent, %u unexpected reports\n",
              created, called, failed, channel->Calls(), unexpected);
  return failed == 0 && unexpected == 0 && typesBuilt ? 0 : 1;
}
