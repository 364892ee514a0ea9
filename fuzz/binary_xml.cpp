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
    // The reserved byte behind the format steers nothing in the readers: its low bit picks which of the two
    // ways this input is read, so that a run reads it once.
    if (size < 2 || !(data[1] & 1)) {
        // Taken in place, as the packet reader's input lets the readers take it, with no size known; over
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
        return 0;
    }

    // Read by read through the document entry, behind the magic, from an input that knows its size. The
    // document is put together in one buffer kept for the process; the reads never look past its size.
    static std::string document;
    document.assign("BXML");
    document.append(reinterpret_cast<const char*>(data), size);
    xmltest::SeekableMemoryFile sized(document.data(), document.size());
    xml_tag* tree = nullptr;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    read_xml_document(tree, sized, line, column);
    delete tree;
    return 0;
}
