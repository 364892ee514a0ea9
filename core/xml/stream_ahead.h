#pragma once

#include <cstdint>

namespace xml_detail {

// Asks the cache for the lines a little ahead of a position that moves forward through memory, each line
// once. A parsed document's tree lies in its arena in document order, and its readers go through it in that
// order; once the tree is larger than the cache the hardware fetches too little ahead to hide the memory's
// latency. The lines are asked for a step of four at a time, so that a position still inside the step
// last seen costs one comparison. A jump backwards or far ahead (another chunk, another document) starts
// again from the new position. Prefetches never fault, so the lines asked for need not be mapped.
template <std::uintptr_t Ahead>
class stream_ahead {
    static constexpr std::uintptr_t line = 64;
    static constexpr std::uintptr_t step = 4 * line;
    static_assert(Ahead % step == 0, "the distance is a whole number of steps");

public:
    [[gnu::always_inline]] void from(const void* at) noexcept
    {
        const std::uintptr_t here = reinterpret_cast<std::uintptr_t>(at) & ~(step - 1);
        const std::uintptr_t to = here + step + Ahead;
        if (to == done_) [[likely]]
            return;
        std::uintptr_t next = done_;
        if (next < here || next > to + Ahead)
            next = here;
        for (; next < to; next += step) {
            __builtin_prefetch(reinterpret_cast<const void*>(next));
            __builtin_prefetch(reinterpret_cast<const void*>(next + line));
            __builtin_prefetch(reinterpret_cast<const void*>(next + 2 * line));
            __builtin_prefetch(reinterpret_cast<const void*>(next + 3 * line));
        }
        done_ = next;
    }

private:
    std::uintptr_t done_ = 0;  // every line below this (down to where the stream began) was asked for
};

}  // namespace xml_detail
