#pragma once
// Hand-written parts of the data-management view types (xidl/dml_view_common.xidl): the "vector" writers
// and readers of the view manager's vector arguments, by name.
#include <memory>
#include <vector>

#include "xidl/dml_view_common.h"

namespace Serialization {

// "vector" with one "item" per entry inside the element the caller has opened: a unit as WriteUnit writes
// it, an update under a version scope of its module version and with its trait list.
inline void WriteUnitVector(Serializer& s, const std::vector<std::shared_ptr<const Por::View::Unit>>& units) {
  Form<std::vector<std::shared_ptr<const Por::View::Unit>>>::WriteItems(s, units);
}
inline void WriteViewUpdateVector(Serializer& s, const std::vector<::Dml::ViewManagement::ViewUpdate>& updates) {
  Form<std::vector<::Dml::ViewManagement::ViewUpdate>>::WriteItems(s, updates);
}

// Enter "vector", empty the target and append one entry per "item" while the next child is one; an error
// passes, leaving what was read (the failing entry included).
inline void ReadUnitVector(Deserializer& d, std::vector<std::shared_ptr<const Por::View::Unit>>& units) {
  Form<std::vector<std::shared_ptr<const Por::View::Unit>>>::ReadItems(d, units);
}
inline void ReadViewUpdateVector(Deserializer& d, std::vector<::Dml::ViewManagement::ViewUpdate>& updates) {
  Form<std::vector<::Dml::ViewManagement::ViewUpdate>>::ReadItems(d, updates);
}

}  // namespace Serialization
