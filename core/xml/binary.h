#pragma once

// Readers of binary XML ("BXML", a format byte 1 or 2, a reserved byte, then the root element).

#include <cstdint>
#include <map>
#include <string>

#include "core/xml/xml_input.h"

class i_file;
class xml_reader_interface;

// Reads the two header bytes behind the magic and then the document; false on a format other than 1 or 2,
// on any read failure and on a malformed document.
bool read_binary_xml(xml_reader_interface& sink, i_file& input);

class xml_reader_core {
public:
    xml_reader_core(i_file& input, xml_reader_interface& sink);
    virtual ~xml_reader_core();
    virtual bool parse_element() = 0;

    bool read();

protected:
    std::uint32_t read_varint();
    // The name of a known id, or of a new one read behind it; null at the end marker (an id of 0 where
    // zeroEnds) or on a failed input. The name stays in place for the rest of the document.
    const std::string* read_name(bool zeroEnds);
    void read_string(std::u16string& out);
    void read_utf8(std::uint32_t n, std::u16string& out);
    void read_bytes(std::uint32_t n, std::string& out);
    void read_content();
    // Reads an element's name and begins it, unless the name is the end marker, the input failed or the
    // element would nest too deep.
    bool open_element(bool zeroEnds);
    void close_element();

    // False once the input holds an error or the document was refused: every read then stops.
    bool ok() const;
    // Ends the document with an error although the input itself is fine.
    void refuse() { failed = true; }
    // False (and the document refused) when n bytes cannot be in what the input has left.
    bool fits(std::uint64_t n);
    // True when the next n bytes lie in memory; taking them there needs no further check.
    bool in_place(std::uint64_t n) const { return memory && n <= memory->Unread(); }
    void skip_in_place(std::uint32_t n);
    void take(void* buffer, std::uint32_t n);

    i_file* input;
    XmlInput::InMemory* memory;  // the input's bytes in place, when it has them there
    xml_reader_interface* sink;
    std::map<std::uint32_t, std::string> names;
    std::uint32_t depth = 0;  // elements begun and not ended
    // Set once the input holds an error or the document was refused. Only the reads through the input can
    // store an error, so it is looked at after each of them, not per item.
    bool failed = false;
    bool sized;  // the input told how many bytes it has left
    // Bytes the input has left; where it cannot tell, a count no input reaches (kUnknownSize less what was
    // taken), so that one comparison serves both kinds.
    std::uint64_t left;

    // Each value is handed to the sink before the next is read: one buffer serves them all.
    std::u16string value;

private:
    std::uint32_t read_varint_by_byte(std::uint32_t value, unsigned shift);

    std::string scratch;
};

class xml_reader_binary_old : public xml_reader_core {
public:
    using xml_reader_core::xml_reader_core;
    bool parse_element() override;

private:
    bool parse_body();
};

class xml_reader_binary_new : public xml_reader_core {
public:
    using xml_reader_core::xml_reader_core;
    bool parse_element() override;
};
