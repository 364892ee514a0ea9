#pragma once
// The type check-in as the host makes it: every type into a registry of the host's own, then one default
// unit built with each factory and destroyed, the failed-check reports of each step judged by the report
// filter.
#include "assertion_reports.h"
#include "platform/host/type_registry.h"

using CheckInFn = void (*)(XidlTypeRegistry*);

// Prints what failed and a summary line; false when a factory failed or a report was not the expected.
bool CheckInAndBuild(CheckInFn checkIn, AssertionCapture& capture, ReportFilter& filter);
