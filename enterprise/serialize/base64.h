#pragma once

// Base64 as the packets carry it: the standard alphabet, "=" padding, no line breaks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Serialization {

// Number of characters the encoding of `size` bytes takes.
constexpr size_t Base64EncodedSize(size_t size) { return (size + 2) / 3 * 4; }

// Appends the encoding of the bytes to `out`, growing it once by the exact length.
void AppendBase64(std::string& out, const uint8_t* data, size_t size);
std::string EncodeBase64(const uint8_t* data, size_t size);

// Strict decoding: TAB, LF, CR and SPACE are skipped before the padding; padding is required for a
// partial last group; only those whitespace characters may follow the padding; any other character
// (every one above 0x7F included) makes the text invalid. On false `out` holds no meaningful bytes.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>& out);
bool DecodeBase64(std::u16string_view text, std::vector<uint8_t>& out);

}  // namespace Serialization
