#pragma once
// Timing a benchmark's steps in processor time: on a machine shared with other work it varies far
// less than wall time, and it is what the reference tools are measured with.

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <functional>

namespace corvane::bench {

// User and system time of the whole process, every thread.
inline double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The least processor time `run` took in `repeats` runs.
inline double best_seconds(int repeats, const std::function<void()>& run) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const double t0 = cpu_seconds();
        run();
        best = std::min(best, cpu_seconds() - t0);
    }
    return best;
}

// The matches a search found, over all its rules.
template <class SearchResult>
std::size_t match_count(const SearchResult& result) {
    std::size_t n = 0;
    for (const auto& [id, list] : result.matches) n += list.size();
    return n;
}

}  // namespace corvane::bench
