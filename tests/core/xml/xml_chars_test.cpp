/*
 * Checks the 16-byte block predicates and the scanners against the kClasses table, which serves as
 * the reference for both. The first test compares every lane of a predicate's mask with the
 * table's answer for that byte. The second compares the offsets that NameEnd and TextEnd return
 * with those of plain byte-by-byte loops.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/xml/xml_chars.h"

using namespace xml_scan;

namespace {

// Every block predicate says of each byte value, in every lane, what the table says of it.
TEST(XmlChars, BlockPredicatesAgreeWithTheTable)
{
    struct Classifier {
        const char* name;
        std::function<unsigned(const unsigned char*)> block;  // of 16 bytes
        std::function<bool(unsigned char)> table;
    };
    // Requires all the given bits at once, so ASCII text means a byte that is both a text byte and
    // an ASCII character.
    auto has = [](std::uint8_t bits) { return [bits](unsigned char c) { return (kClasses[c] & bits) == bits; }; };
    std::vector<Classifier> classifiers = {
        {"letters", [](const unsigned char* b) { return LetterBytes(LoadBlock(b)); }, has(kLetter)},
        {"ASCII characters", [](const unsigned char* b) { return AsciiCharBytes(LoadBlock(b)); }, has(kAsciiChar)},
    };
    // A stop of 0 means no extra stop byte, and the table side then applies no exclusion.
    for (unsigned char stop : {'\0', '"', '\''}) {
        auto notStop = [stop](auto in) { return [in, stop](unsigned char c) { return in(c) && (stop == 0 || c != stop); }; };
        classifiers.push_back(
            {"text", [stop](const unsigned char* b) { return TextBytes(LoadBlock(b), stop); }, notStop(has(kTextByte))});
        classifiers.push_back({"ASCII text", [stop](const unsigned char* b) { return AsciiTextBytes(LoadBlock(b), stop); },
                               notStop(has(kTextByte | kAsciiChar))});
    }
    for (const Classifier& classifier : classifiers) {
        // Shift and first together run through 0 to 255 once, so each lane sees each byte value
        // exactly once per classifier. Sums past 255 wrap: first 240, lane 15 and shift 15 give
        // byte 14.
        for (unsigned shift = 0; shift < 16; ++shift) {
            for (unsigned first = 0; first < 256; first += 16) {
                std::array<unsigned char, 16> block;
                for (unsigned lane = 0; lane < 16; ++lane)
                    block[lane] = static_cast<unsigned char>(first + lane + shift);
                const unsigned mask = classifier.block(block.data());
                // Bit i answers for lane i, so nothing may be set above bit 15.
                EXPECT_EQ(mask >> 16, 0u) << classifier.name;
                for (unsigned lane = 0; lane < 16; ++lane)
                    EXPECT_EQ((mask >> lane & 1) != 0, classifier.table(block[lane]))
                        << classifier.name << " of byte " << unsigned(block[lane]) << " in lane " << lane;
            }
        }
    }
}

// The scanners stop where a byte-wise walk over the table stops, for every byte value at every distance
// from the start, across block ends, the 0 and slack behind the data as the tokenizer's buffer keeps them.
TEST(XmlChars, ScannersStopWhereTheTableSays)
{
    for (unsigned c = 0; c < 256; ++c) {
        // Distances up to 39 put the byte in the first, second or third block of 16.
        for (std::size_t at = 0; at < 40; ++at) {
            for (const char* fill : {"nameNAMEzZ", "n4m-3_:.x"}) {
                std::string bytes;
                while (bytes.size() < at)
                    bytes += fill[bytes.size() % std::strlen(fill)];
                bytes += static_cast<char>(c);
                bytes += "abc";
                // The loops below have no length check and rely on these zeros to end them; they
                // also leave room for a block load that starts near the end of the data.
                bytes.append(16, '\0');
                const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
                std::size_t name = 0, text = 0;
                while (IsNameChar(b[name]))
                    ++name;
                while (kClasses[b[text]] & kTextByte)
                    ++text;
                EXPECT_EQ(NameEnd(b, 0), name) << "byte " << c << " at " << at;
                EXPECT_EQ(TextEnd(b, 0), text) << "byte " << c << " at " << at;
                // Neither the fill nor the tail contains a double quote, so this offset differs
                // from the plain text one only when the tested byte is the quote, where it must
                // equal the distance.
                std::size_t quoted = 0;
                while ((kClasses[b[quoted]] & kTextByte) && b[quoted] != '"')
                    ++quoted;
                EXPECT_EQ(TextEnd(b, 0, '"'), quoted) << "byte " << c << " at " << at;
            }
        }
    }
}

}  // namespace
