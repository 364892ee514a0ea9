#pragma once

// Looking a key up in a unit that holds a map: an array of composites with the properties "first" (the
// key, a string) and "second" (the value), as the serializers write pairs; or a composite, whose property
// names are the keys.

#include "enterprise/common/por/unit.h"

namespace Por {
namespace Util {

// The value unit for the key, or null: for a null map, a unit of another kind, a missing key, or an entry
// without "second". In an array the first entry whose "first" equals the key decides; a "first" that is not
// a string reads as the empty text. Keys compare byte for byte, case included.
const View::Unit* FindMapElement(const View::Unit* map, const Name& key);

}  // namespace Util
}  // namespace Por
