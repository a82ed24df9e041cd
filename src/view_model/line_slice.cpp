/*
 * Builds a sparse column-to-byte index for long lines and picks the byte range of a long line to
 * lay out. ColumnIndex records a mark about every MARK_BYTES bytes, each at a character start and
 * holding the number of characters before it. A lookup binary-searches the marks and then walks at
 * most one segment. slice_for_view rounds the view's first column down to a step, widens the range
 * by steps, and turns its columns into bytes through byte_at.
 */
#include "view_model/line_slice.hpp"

#include "rules/utf8.hpp"
#include "store/text_chunk.hpp"

#include <algorithm>

namespace corvane {

namespace {

// The spacing of the index's marks: a lookup scans at most about this many bytes past a mark.
constexpr std::uint64_t MARK_BYTES = 4096;

}  // namespace

ColumnIndex::ColumnIndex(std::string_view line) : line_(line) {
    std::uint64_t byte = 0, column = 0;
    while (byte < line.size()) {
        marks_.push_back({byte, column});
        std::uint64_t next = std::min<std::uint64_t>(byte + MARK_BYTES, line.size());
        while (next < line.size() && utf8::is_continuation(line[next])) ++next;
        column += count_chars(line.substr(byte, next - byte));
        byte = next;
    }
    columns_ = column;
    // An empty line still gets one mark at {0, 0}, so a lookup always finds a mark at or before
    // its target. Example: a 10000-byte ASCII line has marks at 0, 4096 and 8192 and 10000
    // columns.
    if (marks_.empty()) marks_.push_back({0, 0});
}

std::uint64_t ColumnIndex::byte_at(std::uint64_t column) const {
    if (column >= columns_) return line_.size();
    // Finds the last mark at or before `column`; the first mark's column is 0, so it - 1 is valid.
    // The loop below then steps one character at a time. Example, ASCII: column 5000 starts at
    // mark {4096, 4096} and steps 904 times to byte 5000.
    auto it = std::upper_bound(marks_.begin(), marks_.end(), column,
                               [](std::uint64_t c, const Mark& m) { return c < m.column; });
    const Mark& mark = *(it - 1);
    std::uint64_t byte = mark.byte;
    for (std::uint64_t left = column - mark.column; left > 0; --left) {
        ++byte;
        while (byte < line_.size() && utf8::is_continuation(line_[byte])) ++byte;
    }
    return byte;
}

std::uint64_t ColumnIndex::column_at(std::uint64_t byte) const {
    byte = std::min<std::uint64_t>(byte, line_.size());
    // The same search by byte; the clamp above turns a byte past the end into the line's end.
    auto it = std::upper_bound(marks_.begin(), marks_.end(), byte,
                               [](std::uint64_t b, const Mark& m) { return b < m.byte; });
    const Mark& mark = *(it - 1);
    return mark.column + count_chars(line_.substr(mark.byte, byte - mark.byte));
}

LineSlice slice_for_view(std::string_view line, const ColumnIndex* index, std::uint64_t first_column,
                         std::uint64_t visible_columns) {
    if (line.size() <= WHOLE_LINE_BYTES || index == nullptr) return {0, line.size(), 0};
    // Example: first_column 5000 with 200 visible columns rounds down to 4096 and steps back to
    // 3072. The end is then 3072 + (1 + 3) * 1024 = 7168, so columns 5000 to 5200 fall well
    // inside.
    std::uint64_t start = first_column / SLICE_STEP_COLUMNS * SLICE_STEP_COLUMNS;
    start = start >= SLICE_STEP_COLUMNS ? start - SLICE_STEP_COLUMNS : 0;
    // The end follows from the start alone, so that the slice stays while the view moves within
    // one step; it reaches at least a step past the visible columns.
    std::uint64_t end = start + ((visible_columns + SLICE_STEP_COLUMNS - 1) / SLICE_STEP_COLUMNS + 3) * SLICE_STEP_COLUMNS;
    // Only the start is clamped, because byte_at maps any column past the last one, such as an end
    // beyond the line, to the line's end.
    start = std::min(start, index->columns());
    return {index->byte_at(start), index->byte_at(end), start};
}

}  // namespace corvane
