#pragma once
// One sample call per component the example host knows how to call, by component id. Families add
// their entry in example_calls.cpp as they land.
#include <cstdint>
#include <functional>
#include <map>

#include "enterprise/common/ipc/component.h"

using ExampleCall = std::function<Common::Error(ComponentManagement::Component&)>;
const std::map<uint32_t, ExampleCall>& ExampleCalls();
