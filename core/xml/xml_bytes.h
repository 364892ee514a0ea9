#pragma once

// Byte copies and comparisons for the short names and texts a document is mostly made of, without a call.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace xml_detail {

// A name from whose start a word of 8 bytes may be read whatever its size: a view of the tokenizer's buffer
// (which keeps slack behind its end) or of a name record or kept copy with room behind its chars. Only
// those who keep such room make one; the bytes behind the name are read, never used.
class padded_name {
public:
    padded_name() = default;
    // at has 8 readable bytes, and its first n are the name.
    static padded_name of(const char* at, std::size_t n) noexcept { return padded_name(at, n); }

    const char* data() const noexcept { return name_.data(); }
    std::size_t size() const noexcept { return name_.size(); }
    std::string_view view() const noexcept { return name_; }
    operator std::string_view() const noexcept { return name_; }
    // The first word, its bytes behind the name as they happen to be.
    std::uint64_t word() const noexcept
    {
        std::uint64_t word;
        std::memcpy(&word, name_.data(), sizeof word);
        return word;
    }

private:
    padded_name(const char* at, std::size_t n) noexcept : name_(at, n) {}
    std::string_view name_;
};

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

// Whether the names a and b, of the same size n > 0, are the same: up to 8 bytes in one masked comparison.
inline bool same_padded_bytes(padded_name a, padded_name b) noexcept
{
    const std::size_t n = a.size();
    if (n <= 8)
        return ((a.word() ^ b.word()) << (64 - 8 * n)) == 0;  // the first n bytes are the low ones
    return same_bytes(a.data(), b.data(), n);
}

}  // namespace xml_detail
