// UTF-8 and GUID text from outside: decoding must stay in bounds whatever the bytes, and decoding,
// encoding and decoding again must be stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/common/guid.h"
#include "core/common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  std::u16string units;
  Common::Utf8ToUtf16(units, bytes, size);  // bounded by size: the input has no terminator
  std::string again;
  Common::Utf16ToUtf8(again, units.data(), units.size());
  std::u16string twice;
  Common::Utf8ToUtf16(twice, again.data(), again.size());
  if (twice != units.substr(0, units.find(u'\0'))) std::abort();  // an overlong C0 80 decodes to a NUL

  // The same bytes as UTF-16 units.
  std::u16string raw(size / 2, u'\0');
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  std::string encoded;
  Common::Utf16ToUtf8(encoded, raw.data(), raw.size());
  std::u16string decoded;
  Common::Utf8ToUtf16(decoded, encoded.data(), encoded.size());
  if (decoded != raw.substr(0, raw.find(u'\0'))) std::abort();

  std::string text(bytes, size);
  Common::Guid guid;
  if (Common::ParseGuid(guid, text.c_str())) {
    Common::Guid back;
    if (!Common::ParseGuid(back, Common::GuidToString(guid).c_str()) || back != guid) std::abort();
  }
  return 0;
}
