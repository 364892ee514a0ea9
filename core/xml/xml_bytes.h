#pragma once

// Byte copies and comparisons for the short names and texts a document is mostly made of, without a call.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xml_detail {

// memcpy for the short names and texts a document is mostly made of, without a call: up to 16 bytes in
// two overlapping words.
inline void copy_bytes(void* to, const void* from, std::size_t n) noexcept
{
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    auto move = [&](auto word) {
        constexpr std::size_t w = sizeof word;
        decltype(word) last;
        std::memcpy(&word, f, w);
        std::memcpy(&last, f + n - w, w);
        std::memcpy(t, &word, w);
        std::memcpy(t + n - w, &last, w);
    };
    if (n > 16)
        std::memcpy(t, f, n);
    else if (n >= 8)
        move(std::uint64_t());
    else if (n >= 4)
        move(std::uint32_t());
    else if (n) {
        t[0] = f[0];
        t[n / 2] = f[n / 2];
        t[n - 1] = f[n - 1];
    }
}

// Whether the n bytes at a and b are the same, a word at a time (the last word overlapping the one before);
// reads nothing outside the two ranges.
inline bool same_bytes(const char* a, const char* b, std::size_t n) noexcept
{
    auto load = [](const char* s, auto word) {
        std::memcpy(&word, s, sizeof word);
        return word;
    };
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8)
            if (load(a + i, std::uint64_t()) != load(b + i, std::uint64_t()))
                return false;
        return load(a + n - 8, std::uint64_t()) == load(b + n - 8, std::uint64_t());
    }
    if (n >= 4)
        return ((load(a, std::uint32_t()) ^ load(b, std::uint32_t())) |
                (load(a + n - 4, std::uint32_t()) ^ load(b + n - 4, std::uint32_t()))) == 0;
    if (n >= 2)
        return ((load(a, std::uint16_t()) ^ load(b, std::uint16_t())) |
                (load(a + n - 2, std::uint16_t()) ^ load(b + n - 2, std::uint16_t()))) == 0;
    return n == 0 || *a == *b;
}

// same_bytes of n > 0 bytes where a word may be read from either start (a buffer or a name record with
// room behind it): a name of up to 8 bytes in one masked comparison.
inline bool same_padded_bytes(const char* a, const char* b, std::size_t n) noexcept
{
    if (n <= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        return ((x ^ y) << (64 - 8 * n)) == 0;  // the first n bytes are the low ones
    }
    return same_bytes(a, b, n);
}

}  // namespace xml_detail
