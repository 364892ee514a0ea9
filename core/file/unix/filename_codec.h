#pragma once
// File names: UTF-16 in the file layer, bytes for the operating system. Bytes the locale's character set
// cannot decode survive the round trip as the units U+F880..U+F8FF (U+F800 + byte).
#include <cstdint>
#include <string>

// UTF-16 name to system bytes; the empty string when the name cannot be encoded.
void EncodeFileName(std::string& out, const char16_t* name);

// NUL-terminated system bytes to UTF-16; the empty string when they cannot be decoded.
void DecodeFileName(std::u16string& out, const char* bytes);

// The file-system name of a statfs type number; the empty string for an unknown one.
const char* GetFileSystemName(uint32_t type);

namespace FileNameCodecTesting {
// Closes the converter; the next conversion opens `converterName` in place of the process's default
// character set (null: the default again), so that tests can run the codec in a single-byte locale.
void ResetConverter(const char* converterName);
bool IsConverterOpen();
}  // namespace FileNameCodecTesting
