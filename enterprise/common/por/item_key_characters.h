#pragma once

namespace Por {

// The characters with a meaning of their own in the text form of item keys, in this order; the text code
// looks for the first of them in a key text.
inline constexpr char kItemKeySpecialCharacters[] = "#{}";

}  // namespace Por
