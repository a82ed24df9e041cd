/*
 * Cuts a SearchResult into slices that the result feed inserts one per main-loop iteration.
 * split_into_slices cuts the text at newlines near each max_bytes boundary and rebases every match
 * and style span onto the slice holding its line. split_rescan has no text to cut and cuts by
 * match count, keeping absolute line numbers. Both find a match's slice by binary search over the
 * slices' first lines: a line L belongs to the last slice starting at or before L. match_count
 * totals the matches of all rules and decides whether a re-search is sliced at all.
 */
#include "view/result_slices.hpp"

#include <algorithm>

namespace corvane {

std::vector<SearchResult> split_into_slices(SearchResult&& result, std::size_t max_bytes) {
    std::string& text = result.text;
    const std::size_t size = text.size();
    std::vector<SearchResult> slices;
    std::vector<std::uint64_t> first_lines;
    std::uint64_t line = 0;
    // The `slices.empty()` test makes an empty text still give one slice, which carries the rules
    // and styles.
    for (std::size_t pos = 0; pos < size || slices.empty();) {
        std::size_t end = std::min(size, pos + max_bytes);
        if (end < size) {
            // Cuts after the last newline before `end`: with max_bytes 10 and a newline at offset
            // 7, the first slice is bytes 0 to 7 and the next starts at 8.
            std::size_t nl = text.rfind('\n', end - 1);
            // No newline inside this span means one line runs past max_bytes, so the slice
            // stretches to that line's own newline, or to the end of the text.
            if (nl == std::string::npos || nl < pos) nl = text.find('\n', end);
            end = nl == std::string::npos ? size : nl + 1;
        }
        SearchResult slice;
        // A text that stays one slice (one huge line) is moved: a copy would cost the main
        // thread a fresh page for every 4 KiB of it.
        if (pos == 0 && end == size) {
            slice.text = std::move(text);
            slice.source = result.source;  // still all the text those bytes decode to
        } else
            slice.text = text.substr(pos, end - pos);
        // Every slice carries the generation and full_rescan flag, so each is judged current just
        // as the whole result would be.
        slice.full_rescan = result.full_rescan;
        slice.generation = result.generation;
        first_lines.push_back(line);
        // The newlines of this slice give the next slice's first line; the last slice needs no
        // count.
        if (end < size) line += static_cast<std::uint64_t>(std::count(slice.text.begin(), slice.text.end(), '\n'));
        slices.push_back(std::move(slice));
        pos = end;
    }
    for (const auto& [rule_id, list] : result.matches) {
        slices.front().matches[rule_id];  // a rule listed without matches stays listed
        for (const MatchPos& m : list) {
            // upper_bound finds the first slice starting after the match's line, and the one
            // before it holds the line; first_lines[0] is 0, so the index never falls below zero.
            auto it = std::upper_bound(first_lines.begin(), first_lines.end(), m.line);
            std::size_t i = static_cast<std::size_t>(it - first_lines.begin()) - 1;
            // Only the line is rebased; the match's columns stay as they were.
            slices[i].matches[rule_id].push_back({m.line - first_lines[i], m.start, m.end});
        }
    }
    for (LineStyleSpan& span : result.styles) {
        auto it = std::upper_bound(first_lines.begin(), first_lines.end(), span.line);
        std::size_t i = static_cast<std::size_t>(it - first_lines.begin()) - 1;
        // Style spans are rebased the same way, and moved out of `result`, which is spent after
        // this.
        span.line -= first_lines[i];
        slices[i].styles.push_back(std::move(span));
    }
    return slices;
}

std::size_t match_count(const SearchResult& result) {
    std::size_t n = 0;
    for (const auto& [rule_id, list] : result.matches) n += list.size();
    return n;
}

std::vector<SearchResult> split_rescan(const SearchResult& result, std::size_t max_matches) {
    std::vector<std::uint64_t> lines;
    lines.reserve(match_count(result));
    for (const auto& [rule_id, list] : result.matches)
        for (const MatchPos& m : list) lines.push_back(m.line);
    // Sorted across all rules, so the cut points follow line order whichever rule a match belongs
    // to.
    std::sort(lines.begin(), lines.end());

    // A slice starts at the line of every max_matches-th match, unless that line already
    // started one.
    std::vector<std::uint64_t> first_lines{0};
    // A max_matches of 0 is treated as 1, so the loop below always advances.
    const std::size_t step = std::max<std::size_t>(max_matches, 1);
    // With 250,000 matches and a step of 100,000, the candidates are the lines at sorted indexes
    // 100,000 and 200,000. A candidate on the line that already starts a slice is skipped, so one
    // line's matches never split.
    for (std::size_t i = step; i < lines.size(); i += step)
        if (lines[i] > first_lines.back()) first_lines.push_back(lines[i]);

    std::vector<SearchResult> slices(first_lines.size());
    for (SearchResult& slice : slices) {
        slice.full_rescan = result.full_rescan;
        slice.generation = result.generation;
        // The match lines stay absolute, so each slice keeps the whole result's first_line.
        slice.first_line = result.first_line;
    }
    for (const auto& [rule_id, list] : result.matches) {
        slices.front().matches[rule_id];  // a rule listed without matches stays listed
        for (const MatchPos& m : list) {
            auto it = std::upper_bound(first_lines.begin(), first_lines.end(), m.line);
            std::size_t i = static_cast<std::size_t>(it - first_lines.begin()) - 1;
            slices[i].matches[rule_id].push_back(m);
        }
    }
    return slices;
}

}  // namespace corvane
