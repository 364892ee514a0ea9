#pragma once

// An input file over a byte string for the XML reader tests: it can hand out its bytes in small pieces, to
// cross every block boundary of the reader, and can fail once a given number of bytes was read.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/include/file/file.h"
#include "core/xml/xml.h"

namespace xmltest {

// Reads a byte range it does not own, at most `piece` bytes per read.
class MemoryFile : public i_file {
public:
    MemoryFile(const char* data, std::size_t size, std::size_t piece = ~std::size_t(0))
        : data_(data), size_(size), piece_(piece) {}

    using i_file::Read;
    std::uint64_t Read(void* buffer, std::uint64_t size, std::uint64_t* transferred) override
    {
        std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(size), size_ - pos_, piece_});
        std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        if (transferred)
            *transferred = n;
        return n;
    }

    std::size_t position() const { return pos_; }

private:
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t piece_;
};

struct OwnedBytes {
    std::string bytes;
};

// The same over bytes of its own (the base holding them is built first).
class StringFile : private OwnedBytes, public MemoryFile {
public:
    explicit StringFile(std::string data, std::size_t piece = ~std::size_t(0))
        : OwnedBytes{std::move(data)}, MemoryFile(bytes.data(), bytes.size(), piece) {}
};

struct Parsed {
    bool ok = false;
    xml_tag* root = nullptr;
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    Parsed() = default;
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
    ~Parsed() { delete root; }
};

inline void Parse(Parsed& out, const std::string& text, std::size_t piece = ~std::size_t(0))
{
    StringFile file(text, piece);
    out.ok = read_xml_document(out.root, file, out.line, out.column);
}

}  // namespace xmltest

namespace xmltest {

// A compact picture of a tree: name, {attributes}, then text segments in quotes with the children between
// them, e.g. a{k=v}("x " b("") " y"). Units outside printable ASCII are written as \uXXXX.
inline void Quote(std::string& out, const std::u16string& text)
{
    for (char16_t u : text) {
        if (u >= 0x20 && u < 0x7F && u != '\\') {
            out.push_back(static_cast<char>(u));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(u));
            out += hex;
        }
    }
}

inline std::string Dump(const xml_tag* tag)
{
    if (!tag)
        return "null";
    std::string out = tag->Name;
    if (!tag->Attributes.empty()) {
        out += '{';
        bool first = true;
        for (const auto& [name, value] : tag->Attributes) {
            if (!first)
                out += ',';
            first = false;
            out += name + '=';
            Quote(out, value);
        }
        out += '}';
    }
    out += '(';
    for (std::size_t i = 0; i < tag->Text.size(); ++i) {
        if (i) {
            out += ' ';
            out += Dump(tag->Children[i - 1]);
            out += ' ';
        }
        out += '"';
        Quote(out, tag->Text[i]);
        out += '"';
    }
    out += ')';
    return out;
}

}  // namespace xmltest
