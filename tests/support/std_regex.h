#pragma once
// <regex> for the tests that use it. g++ 12 at -O1 with the sanitizers (CI's AddressSanitizer build) warns
// that a std::function inside libstdc++'s own regex automaton may be used uninitialized: it is moved from a
// state the automaton has just built whole, a false positive in the standard library's code (none of ours
// is on its inlining path). The warning is silenced for that header alone.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
