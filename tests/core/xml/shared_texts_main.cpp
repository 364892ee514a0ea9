// The shared empty texts take their gigabyte of address space on a first parse, not when the library loads;
// and where that mapping is refused (a host with a limit on its address space) a parse builds the same tree
// with blocks of its own. A program of its own: the test program has parsed long before any one test runs.
//
// shared_texts_host LIBRARY [refused]
#include <dlfcn.h>
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/xml/xml.h"
#include "core/xml/xml_tag.h"
#include "tests/core/xml/xml_test_input.h"

namespace {

constexpr unsigned long kGiB = 1ul << 30;

// The anonymous read-only mappings of a gigabyte or more: what the shared texts take.
int SharedTextMappings() {
  std::ifstream maps("/proc/self/maps");
  int found = 0;
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode >> path;
    if (perms != "r--p" || inode != "0" || !path.empty()) continue;
    const std::size_t dash = range.find('-');
    const unsigned long begin = std::stoul(range.substr(0, dash), nullptr, 16);
    const unsigned long end = std::stoul(range.substr(dash + 1), nullptr, 16);
    found += end - begin >= kGiB;
  }
  return found;
}

unsigned long AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;
  return 0;
}

// The element's name and children, each segment between them checked to be empty: "a[b,c]".
std::string Shape(const xml_tag& element) {
  std::string shape(static_cast<std::string_view>(element.Name));
  if (element.Text.size() != element.Children.size() + 1) return shape + "{segments}";
  for (const xml_text& text : element.Text)
    if (!text.empty()) return shape + "{text}";
  if (element.Children.empty()) return shape;
  shape += '[';
  for (const xml_tag* child : element.Children) shape += Shape(*child) + ",";
  shape.back() = ']';
  return shape;
}

int Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: shared_texts_host LIBRARY [refused]");
  const bool refused = argc > 2 && std::string(argv[2]) == "refused";
  if (SharedTextMappings() != 0) return Fail("the runtime mapped the shared texts when it loaded");
  if (!dlopen(argv[1], RTLD_NOW | RTLD_LOCAL)) return Fail(dlerror());
  if (SharedTextMappings() != 0) return Fail("the library mapped the shared texts when it loaded");
  if (refused) {
    // Room for the parse, not for the mapping.
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = AddressSpaceInUse() + kGiB / 4;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return Fail("cannot limit the address space");
  }
  const std::string doc = "<a><b/><c><d/><e></e></c><f/></a>";
  xmltest::MemoryFile file(doc.data(), doc.size());
  xml_tag* parsed = nullptr;
  std::uint32_t line = 0, column = 0;
  if (!read_xml_document(parsed, file, line, column)) return Fail("the document did not parse");
  const std::unique_ptr<xml_tag> root(parsed);
  const std::string shape = Shape(*root);
  if (shape != "a[b,c[d,e],f]") {
    std::fprintf(stderr, "read as %s\n", shape.c_str());
    return 1;
  }
  if (SharedTextMappings() != (refused ? 0 : 1))
    return Fail(refused ? "the limit did not refuse the mapping" : "the first parse did not map the shared texts");
  std::printf("%s: read the document, shared texts %s\n", argv[0], refused ? "refused" : "mapped on first use");
  return 0;
}
