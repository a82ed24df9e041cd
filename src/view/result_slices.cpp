#include "view/result_slices.hpp"

#include <algorithm>

namespace corvane {

std::vector<SearchResult> split_into_slices(const SearchResult& result, std::size_t max_bytes) {
    const std::string& text = result.text;
    std::vector<SearchResult> slices;
    std::vector<std::uint32_t> first_lines;
    std::uint32_t line = 0;
    for (std::size_t pos = 0; pos < text.size() || slices.empty();) {
        std::size_t end = std::min(text.size(), pos + max_bytes);
        if (end < text.size()) {
            std::size_t nl = text.rfind('\n', end - 1);
            if (nl == std::string::npos || nl < pos) nl = text.find('\n', end);
            end = nl == std::string::npos ? text.size() : nl + 1;
        }
        SearchResult slice;
        slice.text = text.substr(pos, end - pos);
        slice.full_rescan = result.full_rescan;
        slice.generation = result.generation;
        first_lines.push_back(line);
        line += static_cast<std::uint32_t>(std::count(slice.text.begin(), slice.text.end(), '\n'));
        slices.push_back(std::move(slice));
        pos = end;
    }
    for (const auto& [rule_id, list] : result.matches) {
        slices.front().matches[rule_id];  // a rule listed without matches stays listed
        for (const MatchPos& m : list) {
            auto it = std::upper_bound(first_lines.begin(), first_lines.end(), m.line);
            std::size_t i = static_cast<std::size_t>(it - first_lines.begin()) - 1;
            slices[i].matches[rule_id].push_back({m.line - first_lines[i], m.start, m.end});
        }
    }
    return slices;
}

}  // namespace corvane
