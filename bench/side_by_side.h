#pragma once

// Ratios printed by the benchmarks themselves: our work and the other library's, timed in turns in the same
// run so that the load of a shared machine falls on both alike. Each side's figure is the least per-thread CPU
// time of one call over a few rounds: the least is what the code costs when nothing else gets in its way.

#include <time.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

namespace bench {

inline double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Turns for the printed ratios: on a loaded machine the least of a few more turns is steadier.
inline constexpr int kRounds = 7;

// The least CPU time of one call of each, over `rounds` turns of `calls` calls each.
template <class... Call>
std::array<double, sizeof...(Call)> LeastSeconds(int rounds, int calls, Call&&... call)
{
    std::array<double, sizeof...(Call)> least;
    least.fill(std::numeric_limits<double>::infinity());
    for (int round = 0; round < rounds; ++round) {
        std::size_t side = 0;
        auto time = [&](auto& f) {
            const double start = ThreadCpuSeconds();
            for (int i = 0; i < calls; ++i)
                f();
            least[side] = std::min(least[side], (ThreadCpuSeconds() - start) / calls);
            ++side;
        };
        (time(call), ...);
    }
    return least;
}

// Enough calls of a piece of work that takes about `seconds` for one turn to last some milliseconds.
inline int CallsPerTurn(double seconds)
{
    return std::clamp(static_cast<int>(0.02 / std::max(seconds, 1e-9)), 1, 10000);
}

}  // namespace bench
