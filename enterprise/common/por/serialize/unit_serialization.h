#pragma once

// Por units as values of remote arguments and fields, through any writer or reader. A Por-aware writer
// (the Por serializer) takes the unit natively into the element that is open; any other writer, the XML
// packet writer among them, gets two children of that element: "is_empty" (bool, true when no unit is
// carried) and, only when a unit is, "value" with the unit's blob (blob.h). Reading mirrors this; a blob
// from the packet is bounded as the blob reader bounds every blob.

#include <memory>

#include "enterprise/common/por/plain_object.h"
#include "enterprise/common/por/unit_factory.h"
#include "enterprise/serialize/serializer.h"

namespace Por {
namespace Serialization {

// A null unit writes its absence.
::Serialization::Serializer& WriteUnit(::Serialization::Serializer& s, const View::Unit* unit);
::Serialization::Serializer& WriteUnit(::Serialization::Serializer& s, const std::shared_ptr<const View::Unit>& unit);
::Serialization::Serializer& WriteUnit(::Serialization::Serializer& s, const Construction::UnitPtr& unit);

// Reads a unit or its absence (null). Errors of the reader and a corrupt blob pass to the caller; `out`
// is then as it was.
void ReadUnit(Construction::UnitPtr& out, ::Serialization::Deserializer& d);
// The same; `out` then owns the new unit alone and releases what it held.
::Serialization::Deserializer& ReadUnit(::Serialization::Deserializer& d, std::shared_ptr<const View::Unit>& out);

// The object's current unit (none when it has no branch) as the element `element`. A failure to close the
// element is logged at level 4, not thrown.
void WriteObjectUnit(::Serialization::Serializer& s, const ElementDescriptor& element, const BaseObject& object);

}  // namespace Serialization
}  // namespace Por
