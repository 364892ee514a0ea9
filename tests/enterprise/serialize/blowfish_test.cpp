#include "enterprise/serialize/blowfish.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Serialization::Detail::Blowfish;

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string ToHex(const uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t size) {
  std::vector<uint8_t> bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

TEST(BlowfishTables, StartWithTheDigitsOfPi) {
  // pi = 3.243F6A8885A308D3...; the S-boxes continue the same digit string after P[17].
  EXPECT_EQ(Serialization::Detail::kBlowfishInitialP[0], 0x243F6A88u);
  EXPECT_EQ(Serialization::Detail::kBlowfishInitialP[1], 0x85A308D3u);
  EXPECT_EQ(Serialization::Detail::kBlowfishInitialP[17], 0x8979FB1Bu);
  EXPECT_EQ(Serialization::Detail::kBlowfishInitialS[0][0], 0xD1310BA6u);
  EXPECT_EQ(Serialization::Detail::kBlowfishInitialS[1][0], 0x4B7A70E9u);
  EXPECT_EQ(Serialization::Detail::kBlowfishInitialS[2][0], 0xE93D5A68u);
  EXPECT_EQ(Serialization::Detail::kBlowfishInitialS[3][255], 0x3AC372E6u);
}

// The published ECB test data (Eric Young's set): key, clear text, cipher text.
struct EcbVector {
  const char* key;
  const char* clear;
  const char* cipher;
};
const EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

TEST(Blowfish, PublishedEcbVectors) {
  for (const EcbVector& v : kEcbVectors) {
    const std::vector<uint8_t> key = Hex(v.key);
    const Blowfish cipher(key.data(), key.size());
    std::vector<uint8_t> block = Hex(v.clear);
    cipher.EncryptBlock(block.data());
    EXPECT_EQ(ToHex(block.data(), block.size()), v.cipher) << "key " << v.key;
    cipher.DecryptBlock(block.data());
    EXPECT_EQ(ToHex(block.data(), block.size()), v.clear) << "key " << v.key;
  }
}

TEST(Blowfish, PublishedVariableKeyLengthVectors) {
  // The set_key test data: clear text FEDCBA9876543210 under the first n bytes of one key, n = 1 to 24.
  const std::vector<uint8_t> key = Hex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
  const char* const ciphers[] = {
      "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
      "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
      "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
      "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
      "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
  for (size_t n = 1; n <= 24; ++n) {
    const Blowfish cipher(key.data(), n);
    std::vector<uint8_t> block = Hex("FEDCBA9876543210");
    cipher.EncryptBlock(block.data());
    EXPECT_EQ(ToHex(block.data(), block.size()), ciphers[n - 1]) << n << " key bytes";
  }
}

TEST(Blowfish, PublishedCfb64Vector) {
  const std::vector<uint8_t> key = Hex("0123456789ABCDEFF0E1D2C3B4A59687");
  const std::vector<uint8_t> iv = Hex("FEDCBA9876543210");
  const std::vector<uint8_t> clear = Hex("37363534333231204E6F77206973207468652074696D6520666F722000");
  const Blowfish cipher(key.data(), key.size());
  std::vector<uint8_t> data(clear.size());
  Serialization::Detail::Cfb64Encrypt(cipher, iv.data(), clear.data(), data.data(), clear.size());
  EXPECT_EQ(ToHex(data.data(), data.size()), "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200519D57A6C3");
  Serialization::Detail::Cfb64Decrypt(cipher, iv.data(), data.data(), data.data(), data.size());
  EXPECT_EQ(data, clear);
}

TEST(Blowfish, EcbAgreesWithOpenSslForEveryKeyLength) {
  std::mt19937 random(7);
  for (size_t size = 1; size <= Blowfish::kMaxKeySize; ++size) {
    const std::vector<uint8_t> key = RandomBytes(random, size);
    const std::vector<uint8_t> clear = RandomBytes(random, 8);
    const Blowfish ours(key.data(), key.size());
    BF_KEY theirs;
    BF_set_key(&theirs, static_cast<int>(size), key.data());
    std::vector<uint8_t> expected(8);
    BF_ecb_encrypt(clear.data(), expected.data(), &theirs, BF_ENCRYPT);
    std::vector<uint8_t> block = clear;
    ours.EncryptBlock(block.data());
    EXPECT_EQ(block, expected) << size << " key bytes";
  }
}

TEST(Blowfish, Cfb64AgreesWithOpenSslWithTheObscurerKeyShape) {
  // 16 key-text bytes and a 0 byte, the first 8 as initialisation vector, messages of every length up to
  // a few blocks (the feedback position crosses block boundaries at every offset).
  std::mt19937 random(11);
  for (int round = 0; round < 4; ++round) {
    std::vector<uint8_t> key = RandomBytes(random, 17);
    key[16] = 0;
    const Blowfish ours(key.data(), key.size());
    BF_KEY theirs;
    BF_set_key(&theirs, 17, key.data());
    for (size_t size = 0; size <= 41; ++size) {
      const std::vector<uint8_t> clear = RandomBytes(random, size);
      std::vector<uint8_t> expected(size);
      std::vector<uint8_t> iv(key.begin(), key.begin() + 8);
      int position = 0;
      BF_cfb64_encrypt(clear.data(), expected.data(), static_cast<long>(size), &theirs, iv.data(), &position,
                       BF_ENCRYPT);
      std::vector<uint8_t> data(size);
      Serialization::Detail::Cfb64Encrypt(ours, key.data(), clear.data(), data.data(), size);
      EXPECT_EQ(data, expected) << size << " bytes";
      Serialization::Detail::Cfb64Decrypt(ours, key.data(), data.data(), data.data(), size);
      EXPECT_EQ(data, clear) << size << " bytes";
    }
  }
}

}  // namespace
