#pragma once
// A host's backup of a whole directory tree through the "BKUP" and "RSTR" requests of POSIX directories:
// every entry becomes one chunk stream, parents before their children, and a restore replays them into
// another directory in the same order.
#include <memory>
#include <string>
#include <vector>

#include "core/common/text.h"
#include "core/file/unix/posixsp.h"
#include "tests/host/backup_host.h"

namespace test {

struct BackupRequest {
  uint64_t code = FileRequestCode("BKUP");
  BackupContext context{};
  const file_identifier* entry = nullptr;
};

struct RestoreRequest {
  uint64_t code = FileRequestCode("RSTR");
  RestoreContext context{};
  const char16_t* name = nullptr;
};

struct BackedUpEntry {
  std::string parent;  // relative path of the directory that holds it ("" for the root)
  std::u16string name;
  std::vector<Chunk> chunks;
};

// Backs up every entry below `root`; the first failure is returned.
inline Common::Error BackupTree(const std::string& root, std::vector<BackedUpEntry>& out,
                                BackupCallback* callback = nullptr, const std::string& relative = "") {
  posix_dir directory(relative.empty() ? root : root + "/" + relative);
  std::unique_ptr<i_dir::iterator> entry(directory.GetIterator());
  if (!entry) return directory.TakeError();
  for (; !entry->HasError(); entry->Next()) {
    std::unique_ptr<file_identifier> identifier(entry->GetIdentifier());
    MemoryChunkSink sink;
    BackupRequest request;
    request.context = {&sink, callback, 0};
    request.entry = identifier.get();
    directory.IOCTL(&request);
    if (directory.HasError()) return directory.TakeError();
    const std::u16string name = entry->GetName();
    out.push_back({relative, name, std::move(sink.chunks)});
    if (entry->GetKind() == kFileKindDirectory) {
      const std::string child = (relative.empty() ? "" : relative + "/") + Common::ToUtf8(name.c_str());
      if (Common::Error error = BackupTree(root, out, callback, child)) return error;
    }
  }
  return Common::Error();
}

// Replays the entries into `root`; the first failure is returned.
inline Common::Error RestoreTree(const std::string& root, const std::vector<BackedUpEntry>& entries,
                                 BackupCallback* callback = nullptr) {
  for (const BackedUpEntry& entry : entries) {
    posix_dir directory(entry.parent.empty() ? root : root + "/" + entry.parent);
    MemoryChunkSource source(entry.chunks);
    RestoreRequest request;
    request.context = {&source, callback, 0};
    request.name = entry.name.c_str();
    directory.IOCTL(&request);
    if (directory.HasError()) return directory.TakeError();
  }
  return Common::Error();
}

}  // namespace test
