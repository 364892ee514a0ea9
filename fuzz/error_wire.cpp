// Error chains read from a peer: the reader must survive any bytes, and what it reads must write back to
// bytes that read back to the same chain.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/common/error_wire.h"

namespace {

// Touches every field of every record through the record types.
void Walk(const Common::Error& error) {
  for (const Common::ErrorRecord* r = error.GetRecord(); r; r = r->reason) {
    std::u16string text;
    r->type->GetText(text, r);
    std::string names = r->type->GetFieldNames(r);
    for (size_t start = 0; start <= names.size();) {
      size_t comma = names.find(',', start);
      std::string name = names.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      (void)r->type->GetNumberField(r, name.c_str());
      if (const char* a = r->type->GetAnsiField(r, name.c_str())) (void)std::strlen(a);
      if (const char16_t* w = r->type->GetWideField(r, name.c_str())) (void)std::char_traits<char16_t>::length(w);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  Common::Error read = Common::DeserializeError(data, static_cast<uint32_t>(size));
  Walk(read);
  uint32_t firstSize = 0;
  std::unique_ptr<uint8_t[]> first(Common::SerializeError(read, &firstSize));
  Common::Error again = Common::DeserializeError(first.get(), firstSize);
  uint32_t secondSize = 0;
  std::unique_ptr<uint8_t[]> second(Common::SerializeError(again, &secondSize));
  if (firstSize != secondSize || std::memcmp(first.get(), second.get(), firstSize) != 0) std::abort();
  return 0;
}
