#pragma once

// The three-way order of error values: by code (unsigned), then by the chain of reasons, then by the named
// fields of the records. Message texts and source locations take no part. Results are -1, 0 or 1.

#include "core/common/error.h"
#include "enterprise/common/por/unit.h"

namespace Por {
namespace Util {

int CompareErrors(const Common::Error& left, const Common::Error& right);
// The same over the errors two error values hold; the value equality takes them as equal exactly when this
// gives 0.
int CompareErrorValues(const View::ErrorValue& left, const View::ErrorValue& right);
// The fields named before the last comma of each record's field-name list, name by name.
int CompareErrorFields(const Common::Error& left, const Common::Error& right);
// One field: its UTF-16 values, else its 8-bit values, else its numbers (the greater number first).
int CompareErrorField(const char* name, const Common::Error& left, const Common::Error& right);

}  // namespace Util
}  // namespace Por
