// Binary XML: the input is what follows the magic "BXML". Besides not crashing, the readers must end every
// element they begin, whatever the input.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/xml/binary.h"
#include "fuzz/support/default_flags.h"
#include "tests/core/xml/counting_sink.h"
#include "tests/core/xml/xml_test_input.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Tracking the 100 rarest features cost more than it steered here; 10 gave a tenth to a fifth more runs
    // at the same coverage.
    fuzzsupport::DefaultFlags(argc, argv, {"-entropic_number_of_rarest_features=10"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // First taken in place, as the packet reader's input lets the readers take it, with no size known; over
    // the fuzzer's own buffer, whose end the address sanitizer guards to the byte.
    xmltest::InPlaceMemoryFile file(reinterpret_cast<const char*>(data), size);
    xml_tag* root = nullptr;
    {
        xmltest::CountingSink sink(root);
        read_binary_xml(sink, file);
        if (sink.open != 0)
            __builtin_trap();
    }
    delete root;

    // And once read by read through the document entry, behind the magic, from an input that knows its size.
    xmltest::Parsed parsed;
    xmltest::Parse<xmltest::SeekableStringFile>(parsed, "BXML" + std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
