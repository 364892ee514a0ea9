#pragma once
// The built-in English catalogue, generated at build time from core/common/messages/*.msg by tools/msgcat.
// kStorage[0] holds 646 (the header length in words); the image proper starts at kStorage + 1 and its first
// word is its size in bytes.
#include <cstdint>

namespace Common::CatalogueImage {

extern const uint32_t kStorage[];

}  // namespace Common::CatalogueImage
