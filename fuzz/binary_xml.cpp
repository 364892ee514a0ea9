// Binary XML: the input is what follows the magic "BXML". Besides not crashing, the readers must end every
// element they begin, whatever the input.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/xml/binary.h"
#include "core/xml/simple_reader.h"
#include "tests/core/xml/xml_test_input.h"

namespace {

class BalanceCheckingSink : public binary_reader {
public:
    using binary_reader::binary_reader;
    void begin_element(const std::string& name) override
    {
        ++open;
        binary_reader::begin_element(name);
    }
    void end_element() override
    {
        if (--open < 0)
            __builtin_trap();
        binary_reader::end_element();
    }
    int open = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    xmltest::StringFile file(std::string(reinterpret_cast<const char*>(data), size));
    xml_tag* root = nullptr;
    {
        BalanceCheckingSink sink(root);
        read_binary_xml(sink, file);
        if (sink.open != 0)
            __builtin_trap();
    }
    delete root;

    // And once through the document entry, behind the magic, from an input that knows its size.
    xmltest::Parsed parsed;
    xmltest::Parse<xmltest::SeekableStringFile>(parsed, "BXML" + std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
