#pragma once
// File names: UTF-16 in the file layer, bytes for the operating system. Bytes the locale's character set
// cannot decode survive the round trip as the units U+F880..U+F8FF (U+F800 + byte), and so do the bytes of a
// character of that range itself: encoding a decoded name always gives back its bytes exactly.
#include <cstdint>
#include <string>

// UTF-16 name to system bytes; the empty string when the name cannot be encoded.
void EncodeFileName(std::string& out, const char16_t* name);

// NUL-terminated system bytes to UTF-16; the empty string when they cannot be decoded. A character of
// U+F880..U+F8FF, which encoding would take for a kept byte, is kept as the bytes it was decoded from.
void DecodeFileName(std::u16string& out, const char* bytes);

// The file-system name of a statfs type number; the empty string for an unknown one.
const char* GetFileSystemName(uint32_t type);

namespace FileNameCodecTesting {
// Closes the converter; the next conversion opens `converterName` in place of the process's default
// character set (null: the default again), so that tests can run the codec in a single-byte locale.
void ResetConverter(const char* converterName);
bool IsConverterOpen();
}  // namespace FileNameCodecTesting
