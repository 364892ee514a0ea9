#include "core/common/text.h"

#include <cstdint>

namespace Common {

namespace {

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// True when the byte at index i exists within the limit and is a continuation byte. A NUL is never one,
// so this never reads past the terminator.
bool IsContinuation(const unsigned char* bytes, size_t i, size_t limit) {
  return i < limit && (bytes[i] & 0xC0) == 0x80;
}

}  // namespace

bool Utf16ToUtf8(std::string& out, const char16_t* text, size_t maxUnits) {
  out.clear();
  if (maxUnits == 0 || text == nullptr) return true;
  for (size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
    uint32_t u = text[i];
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (IsHighSurrogate(u) && i + 1 < maxUnits && IsLowSurrogate(text[i + 1])) {
      uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return true;
}

bool Utf8ToUtf16(std::u16string& out, const char* text, size_t maxBytes) {
  out.clear();
  if (maxBytes == 0 || text == nullptr) return true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  bool valid = true;
  size_t i = 0;
  while (i < maxBytes && bytes[i] != 0) {
    uint32_t b = bytes[i];
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && IsContinuation(bytes, i + 1, maxBytes)) {
      uint32_t cp = ((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
      if (cp < 0x80) valid = false;
      out += static_cast<char16_t>(cp);
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && IsContinuation(bytes, i + 1, maxBytes) &&
               IsContinuation(bytes, i + 2, maxBytes)) {
      uint32_t cp = ((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3F);
      if (cp < 0x800) valid = false;
      out += static_cast<char16_t>(cp);
      i += 3;
    } else if ((b & 0xF8) == 0xF0 && IsContinuation(bytes, i + 1, maxBytes) &&
               IsContinuation(bytes, i + 2, maxBytes) && IsContinuation(bytes, i + 3, maxBytes)) {
      uint32_t cp = ((b & 0x07) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) | ((bytes[i + 2] & 0x3Fu) << 6) |
                    (bytes[i + 3] & 0x3F);
      if (cp < 0x10000) {
        valid = false;
        out += static_cast<char16_t>(cp);
      } else if (cp < 0x110000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      } else {
        valid = false;
        out += u'\uFFFD';
      }
      i += 4;
    } else {
      valid = false;
      out += u'\uFFFD';
      i += 1;
    }
  }
  return valid;
}

std::string ToUtf8(const char16_t* text) {
  std::string out;
  Utf16ToUtf8(out, text, kUpToNul);
  return out;
}

std::u16string ToUtf16(const char* text) {
  std::u16string out;
  Utf8ToUtf16(out, text, kUpToNul);
  return out;
}

}  // namespace Common
