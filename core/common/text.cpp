#include "core/common/text.h"

#include <cstdint>

namespace Common {

namespace {

bool IsHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// True when the byte at index i lies within the text and is a continuation byte.
bool IsContinuation(const unsigned char* bytes, size_t i, size_t limit) {
  return i < limit && (bytes[i] & 0xC0) == 0x80;
}

template <typename Unit>
size_t BoundedLength(const Unit* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

}  // namespace

// Both conversions size the output for the worst case first and write through a pointer: appending unit by
// unit costs about twice as much.

bool Utf16ToUtf8(std::string& out, const char16_t* text, size_t maxUnits) {
  out.clear();
  if (maxUnits == 0 || text == nullptr) return true;
  const size_t length = BoundedLength(text, maxUnits);
  out.resize(length * 3);
  char* o = out.data();
  for (size_t i = 0; i < length; ++i) {
    uint32_t u = text[i];
    if (u < 0x80) {
      *o++ = static_cast<char>(u);
    } else if (u < 0x800) {
      *o++ = static_cast<char>(0xC0 | (u >> 6));
      *o++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (IsHighSurrogate(u) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
      uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xE0 | (u >> 12));
      *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
  return true;
}

bool Utf8ToUtf16(std::u16string& out, const char* text, size_t maxBytes) {
  out.clear();
  if (maxBytes == 0 || text == nullptr) return true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t length = BoundedLength(bytes, maxBytes);
  out.resize(length);  // never more units than bytes
  char16_t* o = out.data();
  bool valid = true;
  size_t i = 0;
  while (i < length) {
    uint32_t b = bytes[i];
    if (b < 0x80) {
      *o++ = static_cast<char16_t>(b);
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && IsContinuation(bytes, i + 1, length)) {
      uint32_t cp = ((b & 0x1F) << 6) | (bytes[i + 1] & 0x3F);
      if (cp < 0x80) valid = false;
      *o++ = static_cast<char16_t>(cp);
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && IsContinuation(bytes, i + 1, length) && IsContinuation(bytes, i + 2, length)) {
      uint32_t cp = ((b & 0x0F) << 12) | ((bytes[i + 1] & 0x3Fu) << 6) | (bytes[i + 2] & 0x3F);
      if (cp < 0x800) valid = false;
      *o++ = static_cast<char16_t>(cp);
      i += 3;
    } else if ((b & 0xF8) == 0xF0 && IsContinuation(bytes, i + 1, length) && IsContinuation(bytes, i + 2, length) &&
               IsContinuation(bytes, i + 3, length)) {
      uint32_t cp = ((b & 0x07) << 18) | ((bytes[i + 1] & 0x3Fu) << 12) | ((bytes[i + 2] & 0x3Fu) << 6) |
                    (bytes[i + 3] & 0x3F);
      if (cp < 0x10000) {
        valid = false;
        *o++ = static_cast<char16_t>(cp);
      } else if (cp < 0x110000) {
        cp -= 0x10000;
        *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
        *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      } else {
        valid = false;
        *o++ = u'\uFFFD';
      }
      i += 4;
    } else {
      valid = false;
      *o++ = u'\uFFFD';
      i += 1;
    }
  }
  out.resize(static_cast<size_t>(o - out.data()));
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
