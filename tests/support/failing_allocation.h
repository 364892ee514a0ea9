#pragma once
// Replaced allocation functions over malloc and free that fail wherever the program's
// AllocationFailsNow() says so: operator new with std::bad_alloc, the nothrow forms with null. For a test
// program that arms its failures itself (replaced_allocation.h says where to include it: one source file).
// A program whose rule is "the n-th allocation on this thread" defines AllocationFailsNow() as
// NthAllocationFails().
#include <cstddef>
#include <cstdlib>
#include <new>

// Defined by the program: true when the allocation being made is to fail.
bool AllocationFailsNow() noexcept;

// 0: allocations succeed; n: the n-th allocation from now on this thread fails, then all succeed again
// unless memory stays short.
thread_local unsigned long failingAllocation = 0;
// The armed allocation failing makes every later one on this thread fail too, until allFail is cleared.
thread_local bool memoryStaysShort = false;
// Every allocation on this thread fails.
thread_local bool allFail = false;
// Blocks these functions handed out and not freed yet, as counted on this thread.
thread_local long liveAllocations = 0;

inline bool NthAllocationFails() noexcept {
  if (allFail) return true;
  if (failingAllocation == 0 || --failingAllocation != 0) return false;
  allFail = memoryStaysShort;
  return true;
}

void* ReplacedAllocateOrNull(std::size_t n) noexcept {
  if (AllocationFailsNow()) return nullptr;
  void* p = std::malloc(n ? n : 1);
  if (p != nullptr) ++liveAllocations;
  return p;
}
void* ReplacedAllocate(std::size_t n) {
  if (void* p = ReplacedAllocateOrNull(n)) return p;
  throw std::bad_alloc();
}
void ReplacedFree(void* p) noexcept {
  if (p == nullptr) return;
  --liveAllocations;
  std::free(p);
}

#include "support/replaced_allocation.h"
