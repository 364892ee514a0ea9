#include "core/common/catalogue.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "core/common/catalogue_image.h"
#include "core/common/message.h"

namespace Common {
namespace {

constexpr uint32_t kFirstTextOffset = 8 + 4 * kMessageCount;

enum InitState : int { kNotStarted, kRunning, kDone };

// Null stands for the built-in image, so the state needs no dynamic initialisation.
constinit std::atomic<const uint8_t*> g_current{nullptr};
constinit std::atomic<CatalogueInitialiser> g_initialiser{nullptr};
constinit std::atomic<int> g_initState{kNotStarted};

// Images read from the archive stay until unload: error records may point at their texts.
struct LoadedCatalogues {
  std::vector<uint8_t*> blocks;
  ~LoadedCatalogues() { UnloadCatalogues(); }
};
LoadedCatalogues g_loaded;

const uint8_t* BuiltinBase() { return reinterpret_cast<const uint8_t*>(CatalogueImage::kStorage + 1); }

const uint8_t* CurrentBase() {
  const uint8_t* base = g_current.load(std::memory_order_acquire);
  return base ? base : BuiltinBase();
}

uint32_t ReadWord(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Every offset must land on an even position inside the texts and the image must end in a NUL unit, so
// no lookup can read past the image, whatever the file holds.
bool IsSoundImage(const uint8_t* image, uint32_t size) {
  if (size < kFirstTextOffset + 2 || size % 2 != 0) return false;
  if (ReadWord(image) != size || ReadWord(image + 4) != kCatalogueHeaderWords) return false;
  if (image[size - 1] != 0 || image[size - 2] != 0) return false;
  for (uint32_t i = 0; i < kMessageCount; ++i) {
    uint64_t position = 8 + 4 * i;
    uint64_t text = position + ReadWord(image + position);
    if (text < kFirstTextOffset || text >= size || text % 2 != 0) return false;
  }
  return true;
}

void RunInitialisation() {
  int expected = kNotStarted;
  if (!g_initState.compare_exchange_strong(expected, kRunning)) return;  // running elsewhere, or done
  int savedErrno = errno;
  if (CatalogueInitialiser initialiser = g_initialiser.load()) {
    try {
      initialiser();
    } catch (...) {
      // A loader that fails leaves the built-in texts in use.
    }
  }
  errno = savedErrno;
  g_initState.store(kDone, std::memory_order_release);
}

}  // namespace

CatalogueInitialiser SetCatalogueInitialiser(CatalogueInitialiser initialiser) {
  return g_initialiser.exchange(initialiser);
}

void ResetCatalogueInitialisationForTesting() { g_initState.store(kNotStarted); }

bool IsCatalogueInitialised() { return g_initState.load(std::memory_order_acquire) == kDone; }

CatalogueRange GetCurrentCatalogue() {
  const uint8_t* base = CurrentBase();
  return CatalogueRange{base, ReadWord(base)};
}

CatalogueRange GetBuiltinCatalogue() { return CatalogueRange{BuiltinBase(), ReadWord(BuiltinBase())}; }

bool UseLoadedCatalogue(uint8_t* image, uint32_t size) {
  if (!image || !IsSoundImage(image, size)) {
    delete[] image;
    UseBuiltinCatalogue();
    return false;
  }
  try {
    g_loaded.blocks.push_back(image);
  } catch (const std::bad_alloc&) {
    delete[] image;
    UseBuiltinCatalogue();
    return false;
  }
  g_current.store(image, std::memory_order_release);
  return true;
}

void UseBuiltinCatalogue() { g_current.store(nullptr, std::memory_order_release); }

void UnloadCatalogues() {
  g_current.store(nullptr, std::memory_order_release);
  for (uint8_t* block : g_loaded.blocks) delete[] block;
  g_loaded.blocks.clear();
}

const char16_t* GetMessageText(MessageRef message) {
  if (g_initState.load(std::memory_order_acquire) != kDone) RunInitialisation();
  const uint8_t* base = CurrentBase();
  if (message.position < 8 || message.position >= kFirstTextOffset || message.position % 4 != 0) return nullptr;
  const uint8_t* word = base + message.position;
  return reinterpret_cast<const char16_t*>(word + ReadWord(word));
}

}  // namespace Common
