#pragma once
// Thread-local storage keys.
#include <cstdint>

namespace Common::Tls {

// The key value that means "no key".
inline constexpr uint32_t OUT_OF_INDEXES = 0xFFFFFFFFu;

// Creates a key; OUT_OF_INDEXES when the system has none left.
uint32_t CreateKey(void (*destructor)(void*));
// Using OUT_OF_INDEXES is reported as an assertion; the system call then fails harmlessly.
bool DeleteKey(uint32_t key);
void* GetValue(uint32_t key);

}  // namespace Common::Tls
