#pragma once

// The tree builder of binary XML, counting the elements begun and not ended: the readers must end every
// element they begin, whatever the input.

#include <string>

#include "core/xml/simple_reader.h"

namespace xmltest {

class CountingSink : public binary_reader {
public:
    using binary_reader::binary_reader;
    void begin_element(const std::string& name) override
    {
        ++open;
        binary_reader::begin_element(name);
    }
    void end_element() override
    {
        --open;
        binary_reader::end_element();
    }
    int open = 0;
};

}  // namespace xmltest
