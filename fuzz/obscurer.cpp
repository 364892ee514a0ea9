// Obscured texts come from peers: any text must unobscure without a crash, and whatever does unobscure
// must obscure back to a text that unobscures to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "enterprise/serialize/blowfish_obscurer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  if (size % 2 != 0) text += static_cast<char16_t>(data[size - 1]);  // odd tail: one narrow unit
  std::u16string plain = u"untouched";
  if (!Serialization::TryUnobscureString(plain, text)) {
    if (plain != u"untouched") std::abort();
    return 0;
  }
  std::u16string again;
  Serialization::ObscureString(again, plain);
  std::u16string back;
  if (!Serialization::TryUnobscureString(back, again) || back != plain) std::abort();
  return 0;
}
