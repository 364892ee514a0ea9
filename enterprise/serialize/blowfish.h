#pragma once
// Blowfish (64-bit blocks, 16 rounds) and its CFB-64 stream mode: the cipher of obscured values.
#include <cstddef>
#include <cstdint>

namespace Serialization::Detail {

// The initial P-array and S-boxes (the hexadecimal digits of pi), generated at build time.
extern const uint32_t kBlowfishInitialP[18];
extern const uint32_t kBlowfishInitialS[4][256];

class Blowfish {
 public:
  static constexpr size_t kMaxKeySize = 72;
  static constexpr size_t kBlockSize = 8;

  // Runs the full key schedule. Key bytes beyond kMaxKeySize are not used; an empty key leaves the
  // P-array unmixed.
  Blowfish(const uint8_t* key, size_t size);

  // Block halves are the big-endian words of the 8 block bytes.
  void EncryptBlock(uint32_t& left, uint32_t& right) const;
  void DecryptBlock(uint32_t& left, uint32_t& right) const;
  void EncryptBlock(uint8_t block[kBlockSize]) const;
  void DecryptBlock(uint8_t block[kBlockSize]) const;

 private:
  uint32_t Round(uint32_t x) const;

  uint32_t p_[18];
  uint32_t s_[4][256];
};

// CFB with 64-bit feedback over a byte stream, starting from `iv` at position 0; `in` and `out` may be
// the same buffer.
void Cfb64Encrypt(const Blowfish& cipher, const uint8_t iv[Blowfish::kBlockSize], const uint8_t* in,
                  uint8_t* out, size_t size);
void Cfb64Decrypt(const Blowfish& cipher, const uint8_t iv[Blowfish::kBlockSize], const uint8_t* in,
                  uint8_t* out, size_t size);

}  // namespace Serialization::Detail
