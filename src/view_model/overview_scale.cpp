#include "view_model/overview_scale.hpp"

#include <algorithm>

namespace corvane {

OverviewScale::OverviewScale(std::uint64_t first_line, std::uint64_t line_count, int height)
    : first_(first_line), count_(line_count), height_(std::max(height, 0)) {}

int OverviewScale::used_rows() const {
    if (count_ == 0 || height_ == 0) return 0;
    if (count_ * MAX_ROWS_PER_LINE <= static_cast<std::uint64_t>(height_))
        return static_cast<int>(count_ * MAX_ROWS_PER_LINE);
    return height_;
}

std::pair<std::uint64_t, std::uint64_t> OverviewScale::lines_at(int row) const {
    const int rows = used_rows();
    if (row < 0 || row >= rows) return {first_ + count_, first_ + count_};
    const auto r = static_cast<std::uint64_t>(row);
    const auto n = static_cast<std::uint64_t>(rows);
    // Row r covers lines [r*count/n, (r+1)*count/n), at least the line it falls in.
    std::uint64_t from = r * count_ / n;
    std::uint64_t to = std::max(from + 1, (r + 1) * count_ / n);
    return {first_ + from, first_ + to};
}

int OverviewScale::row_of(std::uint64_t line) const {
    const int rows = used_rows();
    if (rows == 0 || line < first_) return 0;
    if (line >= first_ + count_) return rows;
    const std::uint64_t l = line - first_;
    const auto n = static_cast<std::uint64_t>(rows);
    // The last row starting at or before the line, then back over the rows that show it too.
    auto row = static_cast<int>(((l + 1) * n - 1) / count_);
    while (row > 0 && lines_at(row - 1).second > line) --row;
    return row;
}

std::uint64_t OverviewScale::line_at(int row) const {
    if (count_ == 0) return first_;
    row = std::clamp(row, 0, std::max(used_rows() - 1, 0));
    return std::min(lines_at(row).first, first_ + count_ - 1);
}

}  // namespace corvane
