// Text XML through read_xml_document. The same input is parsed a second time, handed out in small
// pieces: the streaming tokenizer must give the same answer and the same tree whatever the read sizes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/core/xml/xml_test_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    xmltest::Parsed whole;
    xmltest::Parse(whole, input);
    xmltest::Parsed pieces;
    xmltest::Parse(pieces, input, 1 + (size ? data[0] % 37 : 0));
    // Binary XML behind the magic is read with exact reads: a read that comes back short is the end of
    // the input, so a document handed out in pieces ends early by design. Only text must read alike
    // whatever the read sizes; the binary readers have their own target.
    const bool binary = size >= 4 && std::memcmp(data, "BXML", 4) == 0;
    if (!binary && (whole.ok != pieces.ok || whole.line != pieces.line || whole.column != pieces.column ||
                    !xmltest::SameTree(whole.root, pieces.root)))
        __builtin_trap();
    return 0;
}
