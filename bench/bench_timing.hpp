// Timing helpers shared by the benchmark drivers: the best time of a few rounds, and one
// tab-separated result line per stage.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace ovren::bench {

template <typename F>
double best_of(int rounds, F&& f) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
        if (d.count() < best) best = d.count();
    }
    return best;
}

// Stage name, best time, MB/s of `bytes`, and a count that shows the stage did its work.
inline void report(const char* stage, double seconds, std::size_t bytes, std::size_t count) {
    std::printf("%s\t%.4f s\t%.1f MB/s\t%zu\n", stage, seconds,
                static_cast<double>(bytes) / 1e6 / seconds, count);
    std::fflush(stdout);
}

}  // namespace ovren::bench
