#include "enterprise/serialize/blowfish.h"

#include <cstring>

namespace Serialization::Detail {
namespace {

uint32_t LoadBigEndian(const uint8_t* bytes) {
  return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

void StoreBigEndian(uint32_t word, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(word >> 24);
  bytes[1] = static_cast<uint8_t>(word >> 16);
  bytes[2] = static_cast<uint8_t>(word >> 8);
  bytes[3] = static_cast<uint8_t>(word);
}

// Runs a block operation on the big-endian halves of 8 bytes, in place.
template <typename Operation>
void OnBlockBytes(uint8_t* block, Operation operation) {
  uint32_t left = LoadBigEndian(block);
  uint32_t right = LoadBigEndian(block + 4);
  operation(left, right);
  StoreBigEndian(left, block);
  StoreBigEndian(right, block + 4);
}

// The feedback register of one CFB-64 message; `decrypting` selects which byte is fed back.
template <bool decrypting>
void Cfb64(const Blowfish& cipher, const uint8_t iv[Blowfish::kBlockSize], const uint8_t* in, uint8_t* out,
           size_t size) {
  uint8_t reg[Blowfish::kBlockSize];
  std::memcpy(reg, iv, sizeof reg);
  size_t position = 0;
  for (size_t i = 0; i < size; ++i) {
    if (position == 0) cipher.EncryptBlock(reg);
    const uint8_t input = in[i];
    const uint8_t output = static_cast<uint8_t>(input ^ reg[position]);
    out[i] = output;
    reg[position] = decrypting ? input : output;
    position = (position + 1) % Blowfish::kBlockSize;
  }
}

}  // namespace

Blowfish::Blowfish(const uint8_t* key, size_t size) {
  std::memcpy(p_, kBlowfishInitialP, sizeof p_);
  std::memcpy(s_, kBlowfishInitialS, sizeof s_);
  if (size > kMaxKeySize) size = kMaxKeySize;
  if (size != 0) {
    size_t next = 0;
    for (uint32_t& word : p_) {
      uint32_t mixed = 0;
      for (int i = 0; i < 4; ++i) {
        mixed = (mixed << 8) | key[next];
        next = (next + 1) % size;
      }
      word ^= mixed;
    }
  }
  uint32_t left = 0;
  uint32_t right = 0;
  for (size_t i = 0; i < 18; i += 2) {
    EncryptBlock(left, right);
    p_[i] = left;
    p_[i + 1] = right;
  }
  for (auto& box : s_) {
    for (size_t i = 0; i < 256; i += 2) {
      EncryptBlock(left, right);
      box[i] = left;
      box[i + 1] = right;
    }
  }
}

uint32_t Blowfish::Round(uint32_t x) const {
  return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void Blowfish::EncryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left;
  uint32_t r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= p_[i];
    r ^= Round(l);
    r ^= p_[i + 1];
    l ^= Round(r);
  }
  left = r ^ p_[17];
  right = l ^ p_[16];
}

void Blowfish::DecryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left;
  uint32_t r = right;
  for (int i = 17; i > 1; i -= 2) {
    l ^= p_[i];
    r ^= Round(l);
    r ^= p_[i - 1];
    l ^= Round(r);
  }
  left = r ^ p_[0];
  right = l ^ p_[1];
}

void Blowfish::EncryptBlock(uint8_t block[kBlockSize]) const {
  OnBlockBytes(block, [this](uint32_t& left, uint32_t& right) { EncryptBlock(left, right); });
}

void Blowfish::DecryptBlock(uint8_t block[kBlockSize]) const {
  OnBlockBytes(block, [this](uint32_t& left, uint32_t& right) { DecryptBlock(left, right); });
}

void Cfb64Encrypt(const Blowfish& cipher, const uint8_t iv[Blowfish::kBlockSize], const uint8_t* in,
                  uint8_t* out, size_t size) {
  Cfb64<false>(cipher, iv, in, out, size);
}

void Cfb64Decrypt(const Blowfish& cipher, const uint8_t iv[Blowfish::kBlockSize], const uint8_t* in,
                  uint8_t* out, size_t size) {
  Cfb64<true>(cipher, iv, in, out, size);
}

}  // namespace Serialization::Detail
