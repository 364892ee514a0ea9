#pragma once
// The global allocation functions of a test program that replaces them, over three functions the program
// defines before it includes this file (in one source file of its own: the replacements hold for the whole
// program):
//
//   void* ReplacedAllocate(std::size_t n);                   // operator new: a block, or std::bad_alloc
//   void* ReplacedAllocateOrNull(std::size_t n) noexcept;    // the nothrow forms: a block, or null
//   void ReplacedFree(void* p) noexcept;                     // every operator delete
//
// Every form but the aligned ones, which keep their own pairing.
#include <cstddef>
#include <new>

void* operator new(std::size_t n) { return ReplacedAllocate(n); }
void* operator new[](std::size_t n) { return ReplacedAllocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return ReplacedAllocateOrNull(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return ReplacedAllocateOrNull(n); }
void operator delete(void* p) noexcept { ReplacedFree(p); }
void operator delete[](void* p) noexcept { ReplacedFree(p); }
void operator delete(void* p, std::size_t) noexcept { ReplacedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { ReplacedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ReplacedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { ReplacedFree(p); }
