// Binary XML: the input is what follows the magic "BXML". Besides not crashing, the readers must end every
// element they begin, whatever the input.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/xml/binary.h"
#include "tests/core/xml/counting_sink.h"
#include "tests/core/xml/xml_test_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    xmltest::StringFile file(input);
    xml_tag* root = nullptr;
    {
        xmltest::CountingSink sink(root);
        read_binary_xml(sink, file);
        if (sink.open != 0)
            __builtin_trap();
    }
    delete root;

    // And once through the document entry, behind the magic, from an input that knows its size.
    xmltest::Parsed parsed;
    xmltest::Parse<xmltest::SeekableStringFile>(parsed, "BXML" + input);
    return 0;
}
