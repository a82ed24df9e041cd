#include "store/chunk_styles.hpp"

#include <algorithm>

namespace corvane {

void ChunkStyles::add(std::uint32_t line, std::uint32_t start, std::uint32_t end, const TextStyle& style) {
    if (start >= end || style.plain()) return;
    if (!data_) data_ = std::make_unique<Data>();
    // A log's codes use few styles: the last ones are the likeliest.
    auto& styles = data_->styles;
    auto found = std::find(styles.rbegin(), styles.rend(), style);
    std::uint32_t index = 0;
    if (found == styles.rend()) {
        index = static_cast<std::uint32_t>(styles.size());
        styles.push_back(style);
    } else {
        index = static_cast<std::uint32_t>(styles.rend() - found - 1);
    }
    data_->runs.push_back({line, start, end, index});
}

std::vector<StyleSpan> ChunkStyles::line(std::uint32_t line) const {
    std::vector<StyleSpan> out;
    if (!data_) return out;
    auto it = std::lower_bound(data_->runs.begin(), data_->runs.end(), line,
                               [](const Run& r, std::uint32_t l) { return r.line < l; });
    for (; it != data_->runs.end() && it->line == line; ++it) out.push_back({it->start, it->end, data_->styles[it->style]});
    return out;
}

}  // namespace corvane
