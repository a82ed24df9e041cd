#include "rules/search.hpp"

namespace corvane {

// Straightforward per-line algorithm.
SearchResult search(std::string_view text, const std::vector<CompiledRule>& rules, bool full_rescan) {
    SearchResult result;
    result.full_rescan = full_rescan;
    std::uint32_t line_no = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        bool last = nl == std::string_view::npos;
        std::string_view line = text.substr(pos, last ? std::string_view::npos : nl - pos);
        pos = last ? text.size() + 1 : nl + 1;
        if (line.empty()) {
            if (full_rescan && !last) ++line_no;
            continue;
        }
        bool excluded = false;
        for (const auto& r : rules) {
            if (r.exclude && r.pattern && re2::RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), *r.pattern)) {
                excluded = true;
                break;
            }
        }
        if (excluded) {
            if (full_rescan) ++line_no;
            continue;
        }
        for (const auto& r : rules) {
            if (r.exclude || !r.pattern) continue;
            std::size_t at = 0;
            std::size_t prev_end = std::string_view::npos;
            while (at <= line.size()) {
                re2::StringPiece m;
                if (!r.pattern->Match(re2::StringPiece(line.data(), line.size()), at, line.size(), re2::RE2::UNANCHORED, &m, 1)) break;
                std::size_t s = static_cast<std::size_t>(m.data() - line.data());
                std::size_t e = s + m.size();
                if (m.empty()) {
                    if (e != prev_end) result.matches[r.id].push_back({line_no, s, e});
                    // resume one code point further
                    std::size_t step = 1;
                    if (s < line.size()) {
                        unsigned char c = static_cast<unsigned char>(line[s]);
                        step = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                    }
                    at = s + step;
                } else {
                    result.matches[r.id].push_back({line_no, s, e});
                    at = e;
                }
                prev_end = e;
            }
        }
        if (!full_rescan) {
            result.text.append(line);
            result.text.push_back('\n');
        }
        ++line_no;
    }
    return result;
}

}  // namespace corvane
