#pragma once
// Replaced allocation functions over malloc and free that fail wherever the program's
// AllocationFailsNow() says so: operator new with std::bad_alloc, the nothrow forms with null. For a test
// program that arms its failures itself (replaced_allocation.h says where to include it: one source file).
#include <cstddef>
#include <cstdlib>
#include <new>

// Defined by the program: true when the allocation being made is to fail.
bool AllocationFailsNow() noexcept;

void* ReplacedAllocate(std::size_t n) {
  if (AllocationFailsNow()) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* ReplacedAllocateOrNull(std::size_t n) noexcept { return AllocationFailsNow() ? nullptr : std::malloc(n ? n : 1); }
void ReplacedFree(void* p) noexcept { std::free(p); }

#include "support/replaced_allocation.h"
