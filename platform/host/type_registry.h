#pragma once
// The host's registry of data types. The host implements it and is compiled against its virtual-operation
// order: the destructor pair and the host's own lookup come first, and CheckInType is the fourth entry of
// the table. The library calls CheckInType only; it never creates, copies or deletes a registry.
#include <memory>
#include <string>

namespace Por {
namespace Construction {
class Unit;
}
}  // namespace Por

// Builds a new default-valued unit of one type; the caller owns it and destroys it through its virtual
// destructor. A plain function address, valid for as long as the library is loaded.
using XidlTypeFactory = std::unique_ptr<Por::Construction::Unit> (*)();

class XidlTypeRegistry {
 public:
  virtual ~XidlTypeRegistry() = default;
  // The host's own: the factory checked in under `name`, null when none.
  virtual XidlTypeFactory FindType(const std::string& name) const = 0;
  // Takes one type. `name` is a temporary that dies when the call returns, so a registry that keeps the
  // name copies it; the factory may be kept as it is. The library ignores the result.
  virtual bool CheckInType(const std::string& name, XidlTypeFactory factory) = 0;
};
