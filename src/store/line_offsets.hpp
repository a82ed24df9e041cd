#pragma once
// Where each line of a chunk starts, in a little more than a byte a line instead of four: a full
// offset for every 32nd line and, for the others, the step from the line before, which for nearly
// every log line fits in a byte (longer steps are kept apart, with their line). A file tab keeps
// this index for every line of its file, so its size is what a big file costs.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace corvane {

class LineOffsets {
public:
    // Appends the start of the next line: never before the last one.
    void push_back(std::uint32_t start);
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The start of line i (i < size()).
    std::uint32_t operator[](std::size_t i) const;
    // The start of line i and of the line after it (`end` after the last line), in one walk.
    std::pair<std::uint32_t, std::uint32_t> bounds(std::size_t i, std::uint32_t end) const;
    // The last line starting at or before `offset` (which must not be before the first line).
    std::size_t line_at(std::uint64_t offset) const;
    // Calls f(i, start) for lines [first, last) in order, walking the steps once.
    template <class F>
    void for_each(std::size_t first, std::size_t last, F&& f) const;
    void shrink_to_fit();
    // Bytes it holds, for tests and benchmarks.
    std::size_t memory_bytes() const;

private:
    static constexpr std::size_t BLOCK = 32;
    static constexpr std::uint8_t LONG_STEP = 0xFF;
    struct LongStep {
        std::uint32_t line = 0;
        std::uint32_t step = 0;
    };
    std::uint32_t step(std::size_t i) const;

    std::vector<std::uint32_t> marks_;  // the start of every BLOCK-th line
    std::vector<std::uint8_t> steps_;   // start(i) - start(i - 1), or LONG_STEP; 0 at a mark
    std::vector<LongStep> long_steps_;  // ascending by line
    std::uint32_t last_ = 0;
    std::size_t size_ = 0;
};

template <class F>
void LineOffsets::for_each(std::size_t first, std::size_t last, F&& f) const {
    if (first >= last) return;
    std::uint32_t start = (*this)[first];
    f(first, start);
    for (std::size_t i = first + 1; i < last; ++i) {
        start = i % BLOCK == 0 ? marks_[i / BLOCK] : start + step(i);
        f(i, start);
    }
}

}  // namespace corvane
