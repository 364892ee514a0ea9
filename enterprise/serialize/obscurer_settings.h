#pragma once
// The settings of the obscurer: the key text shared with every peer and the marker in front of every
// obscured text. Their built-in values come from the build (VANTREL_OBSCURER_KEY, VANTREL_OBSCURER_MARKER);
// neither is ever logged or put into an error text.
#include <array>
#include <cstddef>

namespace Serialization::Detail {

inline constexpr size_t kObscurerKeyLength = 16;
inline constexpr size_t kObscurerMarkerLength = 11;
inline constexpr char kObscurerKeyVariable[] = "TARVESK_OBSCURER_KEY";

using ObscurerKeyText = std::array<char, kObscurerKeyLength>;

// Built-in values, NUL-terminated (generated from the build settings).
extern const char kObscurerDefaultKey[kObscurerKeyLength + 1];
extern const char16_t kObscurerMarker[kObscurerMarkerLength + 1];

// The key text an environment value selects: the value itself when it is exactly 16 hexadecimal
// digits, the built-in key otherwise (also for null).
ObscurerKeyText ChooseObscurerKey(const char* environmentValue);

// The key text in force, chosen from TARVESK_OBSCURER_KEY on first use and kept for the process.
const ObscurerKeyText& CurrentObscurerKey();

}  // namespace Serialization::Detail
