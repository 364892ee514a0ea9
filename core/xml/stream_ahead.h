#pragma once

#include <cstdint>

namespace xml_detail {

// Asks the cache for the lines a little ahead of a position that moves forward through memory, each line
// once. A parsed document's tree lies in its arena in document order, and its readers go through it in that
// order; once the tree is larger than the cache the hardware fetches too little ahead to hide the memory's
// latency. A jump backwards or far ahead (another chunk, another document) starts again from the new
// position. Prefetches never fault, so the lines asked for need not be mapped.
class stream_ahead {
public:
    void from(const void* at, std::uintptr_t ahead) noexcept
    {
        const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(at) & ~(line - 1);
        const std::uintptr_t to = here + ahead;
        std::uintptr_t next = done_;
        if (next < here || next > to + ahead)
            next = here;
        for (; next < to; next += line)
            __builtin_prefetch(reinterpret_cast<const void*>(next));
        done_ = next;
    }

private:
    static constexpr std::uintptr_t line = 64;
    std::uintptr_t done_ = 0;  // every line below this (down to where the stream began) was asked for
};

}  // namespace xml_detail
