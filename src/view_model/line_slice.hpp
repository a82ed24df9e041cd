#pragma once
// Long lines are laid out only around the visible columns: the cost of drawing a 50 MB line is
// the cost of drawing a slice of a few thousand characters of it. Columns are characters (the
// text is drawn in a monospace font).

#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane {

// Lines up to this many bytes are laid out whole.
inline constexpr std::uint64_t WHOLE_LINE_BYTES = 8192;
// Slices start at multiples of this many columns, so that a small horizontal scroll keeps the
// slice (and its cached layout), and reach this far to either side of the visible columns.
inline constexpr std::uint64_t SLICE_STEP_COLUMNS = 1024;

// Where each part of a long line starts: column to byte without scanning the line from its start.
class ColumnIndex {
public:
    explicit ColumnIndex(std::string_view line);
    // The byte where column `column` starts (the line's end past its last column).
    std::uint64_t byte_at(std::uint64_t column) const;
    // The column of the character at byte `byte` (which must start a character, or be the end).
    std::uint64_t column_at(std::uint64_t byte) const;
    std::uint64_t columns() const { return columns_; }

private:
    struct Mark {
        std::uint64_t byte;
        std::uint64_t column;
    };
    std::string_view line_;
    std::vector<Mark> marks_;  // ascending, at character starts
    std::uint64_t columns_ = 0;
};

struct LineSlice {
    std::uint64_t start_byte = 0;
    std::uint64_t end_byte = 0;
    std::uint64_t start_column = 0;  // where the slice is drawn
    bool operator==(const LineSlice&) const = default;
};

// The part of `line` to lay out when columns [first_column, first_column + visible_columns) are
// on screen. `index` is the line's ColumnIndex; short lines (WHOLE_LINE_BYTES) need none and are
// laid out whole.
LineSlice slice_for_view(std::string_view line, const ColumnIndex* index, std::uint64_t first_column,
                         std::uint64_t visible_columns);

}  // namespace corvane
