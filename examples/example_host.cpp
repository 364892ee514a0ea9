// The library's main job as a host sees it: load libvantrel.so, check in the types and build one default
// unit of each, create every proxy over a loopback channel, make its example call and call every method of
// it with sample arguments. The library's failed-check reports are sorted on the way: the ones this host
// expects are explained in one line, any other is shown in full.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "assertion_reports.h"
#include "component_calls.h"
#include "default_units.h"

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

  // A directory of reply packets for chosen calls, in place of the successful reply (LoopbackChannel).
  const char* replies = std::getenv("VANTREL_EXAMPLE_REPLIES");
  const bool componentsCalled =
      CreateAndCall(createProxy, ReadComponentTable(VANTREL_COMPONENT_TABLE), capture, filter, replies ? replies : "");
  // A report shown while the library was loaded fails the run as well.
  return typesBuilt && componentsCalled && filter.Unexpected() == 0 ? 0 : 1;
}
