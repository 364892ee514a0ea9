#pragma once

// Input files over a byte string for the XML reader tests. They can hand out their bytes in small pieces,
// to cross every block boundary of the reader; the seekable kind can also tell its size, the in-place kind
// lets the readers take its bytes where they lie.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/include/file/file.h"
#include "core/xml/xml.h"
#include "core/xml/xml_input.h"

namespace xmltest {

// Reads a byte range it does not own, at most `piece` bytes per read.
template <class Base>
class BasicMemoryFile : public Base {
public:
    BasicMemoryFile(const char* data, std::size_t size, std::size_t piece = ~std::size_t(0))
        : data_(data), size_(size), piece_(piece) {}

    using i_file::Read;
    std::uint64_t Read(void* buffer, std::uint64_t size, std::uint64_t* transferred) override
    {
        std::size_t n = pos_ < size_ ? std::min<std::size_t>({static_cast<std::size_t>(size), size_ - pos_, piece_}) : 0;
        std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        if (transferred)
            *transferred = n;
        return n;
    }

    std::size_t position() const { return pos_; }

protected:
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t piece_;
};

using MemoryFile = BasicMemoryFile<i_file>;

class SeekableMemoryFile : public BasicMemoryFile<ri_file> {
public:
    using BasicMemoryFile::BasicMemoryFile;
    std::int64_t Seek(std::int64_t position) override { return static_cast<std::int64_t>(pos_ = position); }
    std::int64_t SeekRelative(std::int64_t delta) override { return Seek(static_cast<std::int64_t>(pos_) + delta); }
    std::int64_t SeekEnd(std::int64_t offset) override { return Seek(static_cast<std::int64_t>(size_) + offset); }
};

// A byte range the readers may also take in place, as the packet reader's input lets them; its reads are
// those of MemoryFile.
class InPlaceMemoryFile : public i_file, public XmlInput::InMemory {
public:
    InPlaceMemoryFile(const char* data, std::size_t size, std::size_t piece = ~std::size_t(0))
        : InMemory{reinterpret_cast<const unsigned char*>(data), reinterpret_cast<const unsigned char*>(data) + size},
          start_(next), piece_(piece) {}

    using i_file::Read;
    std::uint64_t Read(void* buffer, std::uint64_t size, std::uint64_t* transferred) override
    {
        std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(size), static_cast<std::size_t>(Unread()), piece_});
        std::memcpy(buffer, next, n);
        next += n;
        if (transferred)
            *transferred = n;
        return n;
    }

    std::size_t position() const { return static_cast<std::size_t>(next - start_); }

private:
    const unsigned char* start_;
    std::size_t piece_;
};

struct OwnedBytes {
    std::string bytes;
};

// The same over bytes of its own (the base holding them is built first).
template <class File>
class OwningFile : private OwnedBytes, public File {
public:
    explicit OwningFile(std::string data, std::size_t piece = ~std::size_t(0))
        : OwnedBytes{std::move(data)}, File(bytes.data(), bytes.size(), piece) {}
};

using StringFile = OwningFile<MemoryFile>;
using SeekableStringFile = OwningFile<SeekableMemoryFile>;
using InPlaceStringFile = OwningFile<InPlaceMemoryFile>;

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

template <class File = StringFile>
void Parse(Parsed& out, const std::string& text, std::size_t piece = ~std::size_t(0))
{
    File file(text, piece);
    out.ok = read_xml_document(out.root, file, out.line, out.column);
}

}  // namespace xmltest

namespace xmltest {

// A compact picture of a tree: name, {attributes}, then text segments in quotes with the children between
// them, e.g. a{k=v}("x " b("") " y"). Units outside printable ASCII are written as \uXXXX.
inline void Quote(std::string& out, std::u16string_view text)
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
    std::string out(tag->Name);
    if (!tag->Attributes.empty()) {
        out += '{';
        bool first = true;
        for (const auto& [name, value] : tag->Attributes) {
            if (!first)
                out += ',';
            first = false;
            out += name;
            out += '=';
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

namespace xmltest {

// True when two trees are the same: names, attributes in order, text segments and children. It says what
// comparing their Dumps says (and also that the children match when the texts around them do not frame
// them all), without building either picture: a fuzz target compares two trees every run.
inline bool SameTree(const xml_tag* a, const xml_tag* b)
{
    if (!a || !b)
        return a == b;
    if (std::string_view(a->Name) != std::string_view(b->Name) || a->Attributes.size() != b->Attributes.size() ||
        a->Children.size() != b->Children.size() || a->Text.size() != b->Text.size())
        return false;
    auto other = b->Attributes.begin();
    for (const auto& [name, value] : a->Attributes) {
        if (std::string_view(name) != std::string_view(other->first) ||
            std::u16string_view(value) != std::u16string_view(other->second))
            return false;
        ++other;
    }
    for (std::size_t i = 0; i < a->Text.size(); ++i)
        if (std::u16string_view(a->Text[i]) != std::u16string_view(b->Text[i]))
            return false;
    for (std::size_t i = 0; i < a->Children.size(); ++i)
        if (!SameTree(a->Children[i], b->Children[i]))
            return false;
    return true;
}

}  // namespace xmltest
