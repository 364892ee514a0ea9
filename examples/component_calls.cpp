#include "component_calls.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "example_calls.h"
#include "loopback_channel.h"
#include "xidl/sample_values.h"

std::map<uint32_t, ComponentRow> ReadComponentTable(const char* path) {
  std::map<uint32_t, ComponentRow> rows;
  std::ifstream table(path);
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    uint32_t id = 0, version = 0;
    std::string interface;
    fields >> id >> interface >> version;
    rows[id] = ComponentRow{interface, version};
  }
  return rows;
}

bool CreateAndCall(CreateProxyFn createProxy, const std::map<uint32_t, ComponentRow>& table,
                   AssertionCapture& capture, ReportFilter& filter, const std::string& replies) {
  auto channel = std::make_shared<LoopbackChannel>(stdout, replies);
  const unsigned unexpectedBefore = filter.Unexpected();
  unsigned created = 0, called = 0, failed = 0;
  for (const auto& [id, row] : table) {
    const std::string& interface = row.interface;  // a lambda may not capture a structured binding in clang 14
    // What the library wrote since the last step was raised by this one.
    auto after = [&](const std::string& step) { filter.Elsewhere(step, SplitReports(capture.Take())); };
    ComponentManagement::Component* component = nullptr;
    const int32_t status = createProxy(id, channel, &component);
    after("creating the proxy of component " + std::to_string(id) + " (" + interface + ")");
    if (status != 0) continue;
    std::unique_ptr<ComponentManagement::Component> owned(component);
    ++created;
    std::printf("component %u %s (%s, version %u)\n", id, interface.c_str(), component->GetName().c_str(),
                component->GetVersion());
    after("reading the name and version of " + interface);
    auto report = [&](const std::string& what, const Common::Error& result) {
      ++called;
      after("calling " + what + " of " + interface);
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
    owned.reset();
    after("destroying the proxy of " + interface);
  }
  const unsigned unexpected = filter.Unexpected() - unexpectedBefore;
  std::printf("%u of %zu components created, %u methods called, %u failed, %u requests sent, %u unexpected reports\n",
              created, table.size(), called, failed, channel->Calls(), unexpected);
  return failed == 0 && unexpected == 0;
}
