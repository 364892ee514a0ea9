#pragma once
// Obscured values: password-like strings travel in packets encrypted with Blowfish CFB-64 under the key
// shared by every peer, and as base64 text. The entry points use the calling thread's obscurer.
#include <cstdint>
#include <string>
#include <vector>

namespace Serialization {

// A host may give a thread its own obscurer; keep the order of the virtual operations.
class Obscurer {
 public:
  virtual ~Obscurer();
  virtual std::u16string Obscure(const std::u16string& plain) = 0;
  virtual std::u16string Unobscure(const std::u16string& obscured) = 0;
  virtual std::vector<uint8_t> ObscureBytes(const std::vector<uint8_t>& plain) = 0;
  virtual std::vector<uint8_t> UnobscureBytes(const std::vector<uint8_t>& obscured) = 0;
};

// The obscurer of the calling thread: the one its slot of the obscurer key names, or the default.
Obscurer& GetThreadObscurer();

std::u16string& ObscureString(std::u16string& out, const std::u16string& plain);
// Text that cannot be unobscured gives the empty string.
std::u16string& UnobscureString(std::u16string& out, const std::u16string& obscured);
std::vector<uint8_t>& ObscureBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& plain);

// Like UnobscureString, but tells a text that cannot be unobscured (false, `out` untouched) from one
// that holds an empty string. An empty text unobscures to the empty string. A thread's own obscurer
// cannot say it failed: its answer always counts.
bool TryUnobscureString(std::u16string& out, const std::u16string& obscured);

namespace Detail {
// The key of the per-thread override slot (Common::Tls::OUT_OF_INDEXES outside load and unload).
uint32_t ThreadObscurerKey();
}  // namespace Detail

}  // namespace Serialization
