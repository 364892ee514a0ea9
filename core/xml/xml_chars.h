#pragma once

// The byte classes of the text XML reader, each once: a table that the byte-wise loops look a byte up in,
// and beside each entry the block predicate that tells the same of 16 bytes at once. The block scanners
// below stop at the 0 that the tokenizer's buffer keeps behind its data, and read the slack behind that.

#include <array>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>

#ifndef __SSE2__
static_assert(false, "the XML scanners work on SSE2 blocks: built for x86-64 only");
#endif

namespace xml_scan {

// One bit a class, so that a byte is tested with one table lookup.
enum : std::uint8_t {
    kSpace = 1,       // TAB, LF, CR, SPACE
    kNameStart = 2,   // ASCII letters, "_", ":"
    kNameChar = 4,    // name starts, digits, ".", "-"
    kTextByte = 8,    // above 0x20, neither "<" nor "&": the bytes of a text run
    kCdataByte = 16,  // 0x20 and above but "]": the bytes of a CDATA run
    kLetter = 32,     // ASCII letters: most of a name
    kAsciiChar = 64,  // 0x20 to 0x7F: an ASCII character that stands for itself in a text
};

constexpr std::array<std::uint8_t, 256> MakeClasses()
{
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c) {
        std::uint8_t bits = 0;
        if (c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20)
            bits |= kSpace;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            bits |= kLetter | kNameStart | kNameChar;
        if (c == '_' || c == ':')
            bits |= kNameStart | kNameChar;
        if ((c >= '0' && c <= '9') || c == '.' || c == '-')
            bits |= kNameChar;
        if (c > 0x20 && c != '<' && c != '&')
            bits |= kTextByte;
        if (c >= 0x20 && c != ']')
            bits |= kCdataByte;
        if (c >= 0x20 && c < 0x80)
            bits |= kAsciiChar;
        table[c] = bits;
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

// The block predicates: for 16 bytes, a mask with bit i set when byte i is of the class.

inline __m128i LoadBlock(const unsigned char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

inline unsigned Mask(__m128i lanes)
{
    return static_cast<unsigned>(_mm_movemask_epi8(lanes));
}

// kSpace.
inline bool IsSpace(unsigned char c)
{
    return kClasses[c] & kSpace;
}

// kNameStart, kNameChar.
inline bool IsNameStart(unsigned char c)
{
    return kClasses[c] & kNameStart;
}
inline bool IsNameChar(unsigned char c)
{
    return kClasses[c] & kNameChar;
}

// kLetter: "a" to "z" (and, with the case bit set, "A" to "Z") moved onto the 26 highest signed bytes and
// everything else below them, so that one comparison works on the moved bytes in place.
inline unsigned LetterBytes(__m128i v)
{
    const __m128i moved = _mm_add_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x7F - 'z'));
    return Mask(_mm_cmpgt_epi8(moved, _mm_set1_epi8(0x7F - 26)));
}

// kTextByte, other than stop (0: no other): unsigned, so bytes of 0x80 and above are text bytes.
inline unsigned TextBytes(__m128i v, unsigned char stop)
{
    const __m128i above = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x21)), v);
    const __m128i end =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(stop))));
    return Mask(_mm_andnot_si128(end, above));
}

// kTextByte and kAsciiChar both, other than stop: signed, so bytes of 0x80 and above end the block as those
// up to 0x20 do. The text bytes that widen to a unit each as they stand.
inline unsigned AsciiTextBytes(__m128i v, unsigned char stop)
{
    __m128i end = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    if (stop)
        end = _mm_or_si128(end, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(stop))));
    return Mask(_mm_andnot_si128(end, _mm_cmpgt_epi8(v, _mm_set1_epi8(0x20))));
}

// kAsciiChar: the top bit clear, and not raised by the max with 0x20.
inline unsigned AsciiCharBytes(__m128i v)
{
    return ~Mask(v) & Mask(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x20)), v)) & 0xFFFFu;
}

// The scanners.

// The end of the name whose bytes go on from pos: letters 16 at a time, the other name bytes one at a time.
inline std::size_t NameEnd(const unsigned char* bytes, std::size_t pos)
{
    for (;;) {
        // 16 letters: the ctz of the complement is 16, and the next block is looked at.
        pos += static_cast<unsigned>(__builtin_ctz(~LetterBytes(LoadBlock(bytes + pos))));
        if (!IsNameChar(bytes[pos]))
            return pos;
        ++pos;
    }
}

// Where, from pos, the text run ends: at the first byte that is not kTextByte, or at stop.
inline std::size_t TextEnd(const unsigned char* bytes, std::size_t pos, unsigned char stop = 0)
{
    for (;; pos += 16) {
        const unsigned text = TextBytes(LoadBlock(bytes + pos), stop);
        if (text != 0xFFFFu)
            return pos + static_cast<unsigned>(__builtin_ctz(~text));
    }
}

}  // namespace xml_scan
