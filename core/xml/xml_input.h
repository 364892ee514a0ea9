#pragma once

// The three things the XML readers need of their input file object, in one place.

#include <cstdint>

#include "core/include/file/file.h"

namespace XmlInput {

// The raw read: what counts is the transferred count, not the result.
inline std::uint64_t ReadSome(i_file& input, void* buffer, std::uint64_t size)
{
    std::uint64_t transferred = 0;
    input.Read(buffer, size, &transferred);
    return transferred;
}

// The exact read: a short read leaves an error stored in the input.
inline void ReadExact(i_file& input, void* buffer, std::uint64_t size)
{
    input.Read(buffer, size);
}

// True when the input holds a stored error with a non-zero code.
inline bool Failed(i_file& input)
{
    return input.HasError();
}

}  // namespace XmlInput
