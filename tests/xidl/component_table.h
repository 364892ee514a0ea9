#pragma once
// The component table (enterprise/common/ipc/components.tsv) as the tests read it: one row per component,
// tab-separated.
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace xidltest {

struct ComponentRow {
  uint32_t id = 0;
  std::string interface;  // qualified C++ name
  uint32_t version = 0, methods = 0;
  std::string creator;
  uint32_t flags = 0, oldest = 0, reserved = 0, first = 0, second = 0, line = 0;
  uint64_t tag = 0;
  std::string location;
};

// Every row by id; an unreadable table or a malformed row gives an empty map, which the tests refuse.
inline std::map<uint32_t, ComponentRow> ReadComponentTable() {
  std::map<uint32_t, ComponentRow> rows;
  std::ifstream table(std::string(VANTREL_SOURCE_DIR) + "/enterprise/common/ipc/components.tsv");
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string cell; std::getline(split, cell, '\t');) cells.push_back(cell);
    if (cells.size() != 12) return {};
    ComponentRow row;
    row.id = static_cast<uint32_t>(std::stoul(cells[0]));
    row.interface = cells[1];
    row.version = static_cast<uint32_t>(std::stoul(cells[2]));
    row.methods = static_cast<uint32_t>(std::stoul(cells[3]));
    row.creator = cells[4];
    row.flags = static_cast<uint32_t>(std::stoul(cells[5]));
    row.oldest = static_cast<uint32_t>(std::stoul(cells[6]));
    row.reserved = static_cast<uint32_t>(std::stoul(cells[7]));
    const size_t colon = cells[8].find(':');
    row.first = static_cast<uint32_t>(std::stoul(cells[8].substr(0, colon)));
    row.second = static_cast<uint32_t>(std::stoul(cells[8].substr(colon + 1)));
    row.line = static_cast<uint32_t>(std::stoul(cells[9]));
    row.tag = std::stoull(cells[10], nullptr, 16);
    row.location = cells[11];
    rows[row.id] = row;
  }
  return rows;
}

// "A::B" -> "PN1A1BE", the key the host casts a component to its interface with.
inline std::string MangledPointerName(const std::string& qualified) {
  std::string name = "PN";
  size_t start = 0;
  while (true) {
    const size_t end = qualified.find("::", start);
    const std::string part = qualified.substr(start, end == std::string::npos ? std::string::npos : end - start);
    name += std::to_string(part.size()) + part;
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return name + "E";
}

}  // namespace xidltest
