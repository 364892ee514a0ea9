#pragma once
// Catalogue state: which catalogue image GetMessageText reads, and the hook through which translated
// catalogues are loaded.
//
// The seam for the loader of translated catalogues (the resource archive):
//   - SetCatalogueInitialiser(fn) registers the initialisation (call it at load time, before any lookup).
//     The first GetMessageText of the process runs fn once, with errno saved before and restored after.
//     While it runs, lookups (on that thread or any other) read the catalogue that is current then, i.e.
//     the built-in image; nothing waits for it and it is never run twice, even when it looks up messages.
//   - From the initialiser (or a later language change) hand a read image to UseLoadedCatalogue: when its
//     header is sound it joins the loaded list, which keeps it until UnloadCatalogues, and becomes
//     current; otherwise it is freed and the built-in image becomes current. UseBuiltinCatalogue switches
//     back explicitly. Switching is not locked: the loader serialises it (under the language settings'
//     mutex); readers only load one atomic word.
//   - GetCurrentCatalogue gives the current image's base and size, used to decide whether a text is a
//     catalogue text that an error record may reference instead of copying.
#include <cstdint>

namespace Common {

struct CatalogueRange {
  const uint8_t* base = nullptr;
  uint32_t size = 0;
  bool Contains(const void* p) const {
    auto* b = static_cast<const uint8_t*>(p);
    return base && b >= base && b < base + size;
  }
};

using CatalogueInitialiser = void (*)();

// Registers the one-time initialisation that the first lookup runs; a later registration replaces it.
// Returns the one registered before.
CatalogueInitialiser SetCatalogueInitialiser(CatalogueInitialiser initialiser);

// True once the first lookup has run the initialisation (or found none registered).
bool IsCatalogueInitialised();

// The current catalogue (never null inside the library: the built-in image at least).
CatalogueRange GetCurrentCatalogue();
// The built-in English image.
CatalogueRange GetBuiltinCatalogue();

// Takes over `image` (allocated with new uint8_t[]) of `size` bytes. The image is accepted when its first
// word equals `size`, its second word is 646 and every offset word points at a NUL-terminated text inside
// it; it is then kept and made current and true is returned. Otherwise it is freed, the built-in image is
// made current and false is returned.
bool UseLoadedCatalogue(uint8_t* image, uint32_t size);
void UseBuiltinCatalogue();

// Frees every loaded image and makes the built-in one current (library unload; also run at exit).
void UnloadCatalogues();

// Makes the next lookup run the initialisation again. For tests only.
void ResetCatalogueInitialisationForTesting();

}  // namespace Common
