#pragma once
// A run of a tab's lines by their store numbers: [first, end).

#include <cstdint>

namespace corvane {

struct LineRange {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    bool operator==(const LineRange&) const = default;
};

}  // namespace corvane
