#pragma once
// Obscured texts made and read with OpenSSL's Blowfish instead of ours: the independent judge for the
// obscurer's tests, and its rival in the benchmark. Each call sets the key schedule up afresh, as ours does.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "enterprise/serialize/obscurer_settings.h"

namespace test {

// CFB-64 under the key in force: its 16 characters and a 0 byte, the first 8 as initialisation vector.
inline std::vector<uint8_t> OpenSslCfb64(const uint8_t* in, size_t size, int direction) {
  const Serialization::Detail::ObscurerKeyText& text = Serialization::Detail::CurrentObscurerKey();
  uint8_t key[17] = {};
  std::memcpy(key, text.data(), 16);
  BF_KEY schedule;
  BF_set_key(&schedule, 17, key);
  uint8_t iv[8];
  std::memcpy(iv, key, 8);
  int position = 0;
  std::vector<uint8_t> out(size);
  BF_cfb64_encrypt(in, out.data(), static_cast<long>(size), &schedule, iv, &position, direction);
  return out;
}

inline std::vector<uint8_t> OpenSslCfb64(const std::vector<uint8_t>& in, int direction) {
  return OpenSslCfb64(in.data(), in.size(), direction);
}

// The base64 text, as UTF-16 units, of `bytes` encrypted under the key in force.
inline std::u16string OpenSslEncryptedText(const std::vector<uint8_t>& bytes) {
  const std::vector<uint8_t> encrypted = OpenSslCfb64(bytes, BF_ENCRYPT);
  std::vector<unsigned char> base64(4 * ((encrypted.size() + 2) / 3) + 1);
  const int length = EVP_EncodeBlock(base64.data(), encrypted.data(), static_cast<int>(encrypted.size()));
  return std::u16string(base64.begin(), base64.begin() + length);
}

// The obscured form of `plain`: marker + plain as UTF-16LE, encrypted, in base64.
inline std::u16string OpenSslObscure(const std::u16string& plain) {
  const std::u16string text = std::u16string(Serialization::Detail::kObscurerMarker) + plain;
  std::vector<uint8_t> bytes(2 * text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<uint8_t>(text[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
  return OpenSslEncryptedText(bytes);
}

// The plain text of a well-formed obscured text (no whitespace); the empty string for anything else.
inline std::u16string OpenSslUnobscure(const std::u16string& obscured) {
  std::vector<unsigned char> narrowed(obscured.begin(), obscured.end());
  std::vector<uint8_t> bytes(narrowed.size() / 4 * 3 + 1);
  int length = EVP_DecodeBlock(bytes.data(), narrowed.data(), static_cast<int>(narrowed.size()));
  if (length < 0) return {};
  for (size_t i = narrowed.size(); i > 0 && narrowed[i - 1] == '='; --i) --length;
  const std::vector<uint8_t> clear = OpenSslCfb64(bytes.data(), static_cast<size_t>(length), BF_DECRYPT);
  std::u16string plain;
  for (size_t i = 2 * Serialization::Detail::kObscurerMarkerLength; i + 1 < clear.size(); i += 2)
    plain += static_cast<char16_t>(clear[i] | (clear[i + 1] << 8));
  return plain;
}

}  // namespace test
