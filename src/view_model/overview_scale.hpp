#pragma once
// The overview beside the text maps all lines kept onto its height: each pixel row stands for a
// run of lines (several when the text is taller than the overview, one line over several rows
// when it is short, at most MAX_ROWS_PER_LINE of them).

#include <cstdint>
#include <utility>

namespace corvane {

class OverviewScale {
public:
    static constexpr int MAX_ROWS_PER_LINE = 3;

    OverviewScale(std::uint64_t first_line, std::uint64_t line_count, int height);

    // The lines pixel row `row` stands for, [first, last); empty below the last line.
    std::pair<std::uint64_t, std::uint64_t> lines_at(int row) const;
    // The first pixel row of `line`.
    int row_of(std::uint64_t line) const;
    // The line a click at row `row` points at (clamped to the lines kept).
    std::uint64_t line_at(int row) const;
    // Rows that show lines.
    int used_rows() const;

private:
    std::uint64_t first_;
    std::uint64_t count_;
    int height_;
};

}  // namespace corvane
