#include "enterprise/serialize/blowfish_obscurer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/common/tls.h"
#include "enterprise/serialize/base64.h"
#include "enterprise/serialize/blowfish.h"
#include "enterprise/serialize/obscurer_settings.h"

namespace Serialization {

Obscurer::~Obscurer() = default;

namespace Detail {

ObscurerKeyText ChooseObscurerKey(const char* environmentValue) {
  ObscurerKeyText key;
  const char* chosen = kObscurerDefaultKey;
  if (environmentValue != nullptr && std::strlen(environmentValue) == kObscurerKeyLength) {
    bool hex = true;
    for (size_t i = 0; i < kObscurerKeyLength; ++i) {
      const char c = environmentValue[i];
      hex = hex && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    }
    if (hex) chosen = environmentValue;
  }
  std::memcpy(key.data(), chosen, kObscurerKeyLength);
  return key;
}

const ObscurerKeyText& CurrentObscurerKey() {
  static const ObscurerKeyText key = ChooseObscurerKey(std::getenv(kObscurerKeyVariable));
  return key;
}

}  // namespace Detail

namespace {

// The shared key: the Blowfish key is the key text and a 0 byte, the initialisation vector the first 8
// characters of the text. The schedule depends only on the key text, which is fixed for the process, so
// it is built once on first use (a function-local static, published to every thread once) and only read
// afterwards; every message still starts from the same vector, so equal inputs give equal outputs.
struct SharedKeySchedule {
  static Detail::Blowfish MakeCipher(const Detail::ObscurerKeyText& text) {
    uint8_t key[Detail::kObscurerKeyLength + 1] = {};
    std::memcpy(key, text.data(), Detail::kObscurerKeyLength);
    return Detail::Blowfish(key, sizeof key);
  }
  explicit SharedKeySchedule(const Detail::ObscurerKeyText& text) : cipher(MakeCipher(text)) {
    std::memcpy(iv, text.data(), sizeof iv);
  }
  Detail::Blowfish cipher;
  uint8_t iv[Detail::Blowfish::kBlockSize];
};

const SharedKeySchedule& CurrentKeySchedule() {
  static const SharedKeySchedule schedule(Detail::CurrentObscurerKey());
  return schedule;
}

void RunCipher(bool decrypting, const uint8_t* in, uint8_t* out, size_t size) {
  if (size == 0) return;
  const SharedKeySchedule& schedule = CurrentKeySchedule();
  // CFB advances its vector, so each message works on its own copy.
  uint8_t iv[Detail::Blowfish::kBlockSize];
  std::memcpy(iv, schedule.iv, sizeof iv);
  if (decrypting)
    Detail::Cfb64Decrypt(schedule.cipher, iv, in, out, size);
  else
    Detail::Cfb64Encrypt(schedule.cipher, iv, in, out, size);
}

std::vector<uint8_t> RunCipher(bool decrypting, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out(in.size());
  RunCipher(decrypting, in.data(), out.data(), in.size());
  return out;
}

// Keeps no state of its own: the shared schedule is only read, so the one instance serves every thread.
class BlowfishObscurer final : public Obscurer {
 public:
  constexpr BlowfishObscurer() = default;
  ~BlowfishObscurer() override = default;

  std::u16string Obscure(const std::u16string& plain) override {
    const size_t units = Detail::kObscurerMarkerLength + plain.size();
    std::vector<uint8_t> bytes(2 * units);
    for (size_t i = 0; i < units; ++i) {
      const char16_t unit =
          i < Detail::kObscurerMarkerLength ? Detail::kObscurerMarker[i] : plain[i - Detail::kObscurerMarkerLength];
      bytes[2 * i] = static_cast<uint8_t>(unit);
      bytes[2 * i + 1] = static_cast<uint8_t>(unit >> 8);
    }
    RunCipher(false, bytes.data(), bytes.data(), bytes.size());
    const std::string text = EncodeBase64(bytes.data(), bytes.size());
    return std::u16string(text.begin(), text.end());
  }

  std::u16string Unobscure(const std::u16string& obscured) override {
    std::u16string plain;
    TryUnobscure(obscured, plain);
    return plain;
  }

  std::vector<uint8_t> ObscureBytes(const std::vector<uint8_t>& plain) override { return RunCipher(false, plain); }

  std::vector<uint8_t> UnobscureBytes(const std::vector<uint8_t>& obscured) override {
    return RunCipher(true, obscured);
  }

  // False, leaving `out` alone, when the text is not base64, decodes to nothing or to an odd number of
  // bytes, or is too short to hold the marker. The marker is dropped unexamined.
  static bool TryUnobscure(const std::u16string& obscured, std::u16string& out) {
    if (obscured.empty()) {
      out.clear();
      return true;
    }
    std::string narrowed(obscured.size(), '\0');
    for (size_t i = 0; i < obscured.size(); ++i) narrowed[i] = static_cast<char>(obscured[i] & 0xFF);
    std::vector<uint8_t> bytes;
    if (!DecodeBase64(narrowed, bytes) || bytes.empty() || bytes.size() % 2 != 0 ||
        bytes.size() / 2 < Detail::kObscurerMarkerLength)
      return false;
    RunCipher(true, bytes.data(), bytes.data(), bytes.size());
    std::u16string plain(bytes.size() / 2 - Detail::kObscurerMarkerLength, u'\0');
    for (size_t i = 0; i < plain.size(); ++i) {
      const size_t at = 2 * (i + Detail::kObscurerMarkerLength);
      plain[i] = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
    }
    out = std::move(plain);
    return true;
  }
};

// Constant-initialised, so it serves even calls made before the library's initialisers have run.
constinit BlowfishObscurer defaultObscurer;

// The key of the per-thread obscurer override, from load to unload. The library never fills a slot, so
// unless a host does, every thread uses the default.
constinit uint32_t threadObscurerKey = Common::Tls::OUT_OF_INDEXES;

struct ThreadObscurerKeyLifetime {
  ThreadObscurerKeyLifetime() { threadObscurerKey = Common::Tls::CreateKey(nullptr); }
  ~ThreadObscurerKeyLifetime() {
    const uint32_t key = std::exchange(threadObscurerKey, Common::Tls::OUT_OF_INDEXES);
    if (key != Common::Tls::OUT_OF_INDEXES) Common::Tls::DeleteKey(key);
  }
} threadObscurerKeyLifetime;

}  // namespace

uint32_t Detail::ThreadObscurerKey() { return threadObscurerKey; }

Obscurer& GetThreadObscurer() {
  if (threadObscurerKey != Common::Tls::OUT_OF_INDEXES) {
    if (void* own = Common::Tls::GetValue(threadObscurerKey)) return *static_cast<Obscurer*>(own);
  }
  return defaultObscurer;
}

std::u16string& ObscureString(std::u16string& out, const std::u16string& plain) {
  out = GetThreadObscurer().Obscure(plain);
  return out;
}

std::u16string& UnobscureString(std::u16string& out, const std::u16string& obscured) {
  out = GetThreadObscurer().Unobscure(obscured);
  return out;
}

std::vector<uint8_t>& ObscureBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& plain) {
  out = GetThreadObscurer().ObscureBytes(plain);
  return out;
}

bool TryUnobscureString(std::u16string& out, const std::u16string& obscured) {
  Obscurer& obscurer = GetThreadObscurer();
  if (&obscurer == &defaultObscurer) return BlowfishObscurer::TryUnobscure(obscured, out);
  out = obscurer.Unobscure(obscured);
  return true;
}

}  // namespace Serialization
