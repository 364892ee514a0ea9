#pragma once
// How a Core::Progress record travels: its writer, its reader and its trait list.
#include "core/common/progress.h"
#include "enterprise/serialize/serializer.h"

namespace Core {

// Writes the five fields into the element the caller has opened.
void WriteProgress(Serialization::Serializer& serializer, const Progress& progress);
// A missing Total, Current, Message or ApplicationData raises and leaves the record unchanged; a missing
// Timestamp is accepted. Empty ApplicationData keeps the record's data.
void ReadProgress(Serialization::Deserializer& deserializer, Progress& progress);

// ("Is", "StringValue", "Core::Progress").
const TypeTraitsList& GetProgressTraits();

}  // namespace Core
