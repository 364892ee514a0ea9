#include "core/file/resources.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "core/common/catalogue.h"
#include "core/common/language.h"
#include "core/common/module_path.h"
#include "core/file/localized_file.h"
#include "core/file/unix/posixsp.h"
#include "core/file/zipfile.h"

namespace {

constexpr char kCatalogueMember[] = "vantrel.msg";
constexpr char16_t kArchiveExtension[] = u".dat";
// A catalogue is some 70 KB; a member claiming more than this is not read into memory.
constexpr uint64_t kMaxResourceSize = 64u << 20;

std::atomic<si_dir*> g_root{nullptr};

// At unload the root is closed; later lookups find none and open it again.
struct RootRelease {
  ~RootRelease() { delete g_root.exchange(nullptr); }
};

struct CallbackRelease {
  ~CallbackRelease() { UnregisterLanguageChangeCallback(LoadMessageCatalogue); }
};

// The first message lookup: load the catalogue of the user's language now and whenever it changes.
void InitialiseMessageCatalogue() {
  RegisterLanguageChangeCallback(LoadMessageCatalogue);
  static CallbackRelease release;
}

// Registered at load, run by the first lookup.
[[maybe_unused]] const bool g_initialiserSet = (Common::SetCatalogueInitialiser(InitialiseMessageCatalogue), true);

}  // namespace

void LoadMessageCatalogue() {
  uint32_t size = 0;
  // UseLoadedCatalogue checks the whole image (size, header, every offset, the terminating NULs) before it
  // becomes current; a bad one is freed and the built-in image stays.
  if (uint8_t* image = ReadResource(kCatalogueMember, &size))
    Common::UseLoadedCatalogue(image, size);
  else
    Common::UseBuiltinCatalogue();
}

uint8_t* ReadResource(const char* name, uint32_t* outSize) {
  si_dir* root = GetResourceRoot();
  if (!root) return nullptr;
  std::unique_ptr<ri_file> file(OpenLocalizedFile(root, name, nullptr, 0));
  if (!file) return nullptr;
  const uint64_t fullSize = file->GetSize();
  const auto size = static_cast<uint32_t>(fullSize);
  if (size == 0 || fullSize > kMaxResourceSize) return nullptr;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size]);
  if (!data) return nullptr;
  file->i_file::Read(data.get(), size);
  if (file->HasError()) return nullptr;
  if (outSize) *outSize = size;
  return data.release();
}

si_dir* GetResourceRoot() {
  if (si_dir* root = g_root.load(std::memory_order_acquire)) return root;
  const std::u16string path = GetModulePathW();
  si_dir* opened = OpenResourceArchive(path.c_str());
  if (!opened) return nullptr;
  si_dir* expected = nullptr;
  if (!g_root.compare_exchange_strong(expected, opened, std::memory_order_acq_rel)) {
    delete opened;
    return expected;
  }
  static RootRelease release;
  return opened;
}

si_dir* OpenResourceArchive(const char16_t* modulePath) {
  if (!modulePath) return nullptr;
  std::u16string archiveName = modulePath;
  for (size_t i = archiveName.size(); i-- > 0 && archiveName[i] != u'/';) {
    if (archiveName[i] == u'.') {
      if (i > 0) archiveName.resize(i);
      break;
    }
  }
  archiveName += kArchiveExtension;

  std::unique_ptr<posix_dir> directory;
  posix_dir::OpenCurrentDir(directory);
  if (!directory) return nullptr;
  ri_file* archive = directory->OpenI(archiveName.c_str(), true);
  if (!archive) archive = directory->OpenI(modulePath, true);
  if (!archive) return nullptr;
  directory.reset();
  si_dir* root = nullptr;
  CreateZipDir(&root, archive);
  return root;
}

namespace ResourceTesting {

si_dir* ReplaceResourceRoot(si_dir* root) { return g_root.exchange(root); }

}  // namespace ResourceTesting
