// The zip reader on arbitrary bytes: open the archive, walk it, open every member by iterator and by
// name, and read each to its end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/file/zipfile.h"
#include "tests/core/file/memory_file.h"

namespace {

// Declared sizes are up to 4 GiB; reading stops well before that so that one input stays fast.
constexpr int kMaxReadsPerMember = 256;

void ReadMember(ri_file* file) {
  if (!file) return;
  char buffer[4096];
  uint64_t got = 0;
  for (int i = 0; i < kMaxReadsPerMember && !file->HasError(); ++i) {
    file->Read(buffer, sizeof buffer, &got);
    if (got == 0) break;
  }
  delete file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  si_dir* dir = nullptr;
  CreateZipDir(&dir, new test::MemoryFile(std::string(reinterpret_cast<const char*>(data), size)));
  if (!dir) return 0;
  std::unique_ptr<i_dir::iterator> entry(dir->GetIterator());
  for (int n = 0; entry && !entry->HasError() && n < 1024; entry->Next(), ++n) {
    ReadMember(dir->OpenI(entry.get(), false));
    const std::u16string name = entry->GetName();
    ReadMember(dir->OpenI(name.c_str(), false));
    std::unique_ptr<file_identifier> id(entry->GetIdentifier());
    ReadMember(dir->OpenI(id.get(), false));
  }
  delete dir;
  return 0;
}
