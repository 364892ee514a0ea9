#pragma once

// What the XML readers need of their input file object, in one place.

#include <cstdint>

#include "core/include/file/file.h"

namespace XmlInput {

// An input whose unread bytes lie in memory, from next to end. A reader may take bytes in place: that
// hands out what a read of the same count would and leaves the input where that read would. A take
// that would run short goes through the read instead, which stores the error. Known to the readers
// only; the file interfaces stay as hosts know them.
struct InMemory {
    const unsigned char* next = nullptr;
    const unsigned char* end = nullptr;

    std::uint64_t Unread() const { return static_cast<std::uint64_t>(end - next); }
};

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

inline constexpr std::uint64_t kUnknownSize = ~std::uint64_t(0);

// How many bytes the input holds behind its position, when it can tell (a random-access file), otherwise
// kUnknownSize. Asking must not leave an error behind: an input that cannot seek simply cannot tell.
inline std::uint64_t BytesLeft(i_file& input)
{
    auto* file = dynamic_cast<raccess_file*>(&input);
    if (!file || input.HasError())
        return kUnknownSize;
    std::int64_t position = file->SeekRelative(0);
    std::uint64_t size = file->GetSize();
    if (input.HasError()) {
        input.ClearError();
        return kUnknownSize;
    }
    if (position < 0 || static_cast<std::uint64_t>(position) > size)
        return kUnknownSize;
    return size - static_cast<std::uint64_t>(position);
}

}  // namespace XmlInput
