#pragma once
// Conversion between UTF-16, the library's text type, and UTF-8, the wire and file form.
#include <cstddef>
#include <string>

namespace Common {

// A limit of all ones means: up to the terminating NUL.
inline constexpr size_t kUpToNul = static_cast<size_t>(-1);

// Converts at most maxUnits units, stopping at a NUL. Never fails: a lone surrogate becomes its own
// three-byte form, so the text survives a round trip through 8 bits. Always true.
bool Utf16ToUtf8(std::string& out, const char16_t* text, size_t maxUnits);

// Converts at most maxBytes bytes, stopping at a NUL. An invalid sequence becomes U+FFFD (one byte
// consumed) and makes the result false; overlong forms are decoded but also make it false. Encoded
// surrogates pass unchanged.
bool Utf8ToUtf16(std::u16string& out, const char* text, size_t maxBytes);

// Whole NUL-terminated texts; a null text gives the empty string.
std::string ToUtf8(const char16_t* text);
std::u16string ToUtf16(const char* text);

}  // namespace Common
