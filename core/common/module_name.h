#pragma once

namespace Common {

// The build name every error record reports as its "$module" field, so a peer can tell which module
// raised it.
extern const char kModuleBuildName[];

}  // namespace Common
