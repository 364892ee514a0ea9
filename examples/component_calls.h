#pragma once
// The component loop as the host makes it: a proxy of every component in the table created over a loopback
// channel, its example call and every method called with sample arguments, and the proxy destroyed. The
// failed-check reports are read after each of these steps, so that each is judged, and shown, with the step
// that raised it: a report raised by creating or destroying a proxy is never charged to a call.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "assertion_reports.h"
#include "enterprise/common/ipc/component.h"

using CreateProxyFn = int32_t (*)(uint32_t, const std::shared_ptr<Channel>&, ComponentManagement::Component**);

// A row of the component table: the interface a component id names and its version.
struct ComponentRow {
  std::string interface;
  uint32_t version;
};

// The rows of the component table file, by component id.
std::map<uint32_t, ComponentRow> ReadComponentTable(const char* path);

// Prints each component, call and result and a summary line; false when a call failed or a report was
// shown. A component whose proxy is not created is left out. `replies`: the loopback channel's directory of
// reply packets for chosen calls (LoopbackChannel); empty: every call is answered with success.
bool CreateAndCall(CreateProxyFn createProxy, const std::map<uint32_t, ComponentRow>& table,
                   AssertionCapture& capture, ReportFilter& filter, const std::string& replies = {});
