/*
 * Splits text at each LF and, for every non-empty line, runs the exclude rules first and the other
 * rules only when no exclude rule matched. Matches are recorded per rule id against a line number.
 * With full_rescan, lines are numbered as in the text, empty ones counted. Otherwise they are
 * numbered as kept and copied into result.text, each with an LF.
 */
#include "reference/search_reference.hpp"

#include "rules/line_matches.hpp"

namespace corvane {

SearchResult search_reference(std::string_view text, const std::vector<CompiledRule>& rules, bool full_rescan) {
    SearchResult result;
    result.full_rescan = full_rescan;
    std::uint32_t line_no = 0;
    std::size_t pos = 0;
    // The piece after the last LF is still visited; pos then moves past the end and the loop
    // stops.
    while (pos <= text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const bool last = nl == std::string_view::npos;
        const std::string_view line = text.substr(pos, last ? std::string_view::npos : nl - pos);
        pos = last ? text.size() + 1 : nl + 1;
        if (line.empty()) {
            // New text drops empty lines; a full re-search numbers the view's lines, which
            // include them (the piece after a final line feed is no line).
            if (full_rescan && !last) ++line_no;
            continue;
        }
        bool excluded = false;
        for (const auto& rule : rules) {
            if (rule.exclude && rule.pattern && matches_anywhere(*rule.pattern, line)) {
                excluded = true;
                result.matches[rule.id].push_back({line_no, 0, line.size()});
            }
        }
        for (const auto& rule : rules) {
            if (excluded || rule.exclude || !rule.pattern) continue;
            for_each_match(*rule.pattern, line, [&](std::size_t start, std::size_t end) {
                result.matches[rule.id].push_back({line_no, start, end});
            });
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
