/*
 * Stores line starts as one full offset per 32-line block plus one-byte steps, with steps of 255
 * or more moved to a separate list keyed by line. Every lookup starts from its block's mark and
 * adds steps forward.
 */
#include "store/line_offsets.hpp"

#include <algorithm>

namespace corvane {

void LineOffsets::push_back(std::uint32_t start) {
    // A mark line also stores a zero step, so that steps_ stays indexed by line number.
    if (size_ % BLOCK == 0) {
        marks_.push_back(start);
        steps_.push_back(0);
    } else {
        const std::uint32_t step = start - last_;
        if (step < LONG_STEP) {
            steps_.push_back(static_cast<std::uint8_t>(step));
        } else {
            // Too large for a byte: flagged with LONG_STEP and kept with its line.
            steps_.push_back(LONG_STEP);
            long_steps_.push_back({static_cast<std::uint32_t>(size_), step});
        }
    }
    last_ = start;
    ++size_;
}

std::uint32_t LineOffsets::step(std::size_t i) const {
    const std::uint8_t s = steps_[i];
    if (s != LONG_STEP) return s;
    // long_steps_ is ascending by line, because push_back appends in line order, so it can be
    // binary searched.
    auto it = std::lower_bound(long_steps_.begin(), long_steps_.end(), i,
                               [](const LongStep& l, std::size_t line) { return l.line < line; });
    return it->step;
}

std::uint32_t LineOffsets::operator[](std::size_t i) const {
    const std::size_t mark = i / BLOCK;
    std::uint32_t start = marks_[mark];
    for (std::size_t k = mark * BLOCK + 1; k <= i; ++k) start += step(k);
    return start;
}

std::pair<std::uint32_t, std::uint32_t> LineOffsets::bounds(std::size_t i, std::uint32_t end) const {
    const std::uint32_t start = (*this)[i];
    if (i + 1 >= size_) return {start, end};
    return {start, (i + 1) % BLOCK == 0 ? marks_[(i + 1) / BLOCK] : start + step(i + 1)};
}

std::size_t LineOffsets::line_at(std::uint64_t offset) const {
    // The last mark at or before the offset, then line by line within its block.
    auto mark = std::upper_bound(marks_.begin(), marks_.end(), offset);
    std::size_t i = static_cast<std::size_t>(mark - marks_.begin()) - 1;
    std::uint64_t start = marks_[i];
    i *= BLOCK;
    const std::size_t block_end = std::min(size_, i + BLOCK);
    while (i + 1 < block_end && start + step(i + 1) <= offset) start += step(++i);
    return i;
}

void LineOffsets::shrink_to_fit() {
    marks_.shrink_to_fit();
    steps_.shrink_to_fit();
    long_steps_.shrink_to_fit();
}

std::size_t LineOffsets::memory_bytes() const {
    return marks_.capacity() * sizeof(std::uint32_t) + steps_.capacity() + long_steps_.capacity() * sizeof(LongStep);
}

}  // namespace corvane
