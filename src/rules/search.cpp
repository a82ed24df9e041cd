#include "rules/search.hpp"

#include "rules/candidate_scanner.hpp"
#include "rules/line_matches.hpp"

#include <algorithm>
#include <cstring>

namespace corvane {

namespace {

// `owned`, when given, is the buffer `text` views: as long as the kept lines are one run from its
// start, nothing is copied and the buffer becomes the result text at the end.
SearchResult search_text(std::string_view text, const std::vector<CompiledRule>& rules, bool full_rescan,
                         std::string* owned, ScanEngine engine) {
    constexpr std::size_t npos = std::string_view::npos;
    SearchResult result;
    result.full_rescan = full_rescan;
    if (full_rescan) owned = nullptr;
    if (!full_rescan && !owned) result.text.reserve(text.size() + 1);

    const CandidateScanner scanner(rules, engine);
    std::size_t candidate = 0;  // a position in the next line where a covered rule may match; stale when < line start
    bool candidate_known = false;
    std::vector<bool> matching(rules.size(), false);  // per rule, on the current candidate line

    // Each rule's match list, looked up once at its first match (map nodes never move).
    std::vector<std::vector<MatchPos>*> lists(rules.size(), nullptr);

    // Kept lines are copied in runs: [run_start, run_end) of text, each line with its line feed.
    std::size_t run_start = 0;
    std::size_t run_end = 0;
    auto flush_run = [&](bool final) {
        if (owned) {
            if (final && run_start == 0) {
                owned->resize(run_end);
                result.text = std::move(*owned);
                owned = nullptr;
                run_start = run_end = 0;
                return;
            }
            // A line was dropped: the kept ones are copied from here on.
            result.text.reserve(text.size() + 1);
            owned = nullptr;
        }
        result.text.append(text.data() + run_start, run_end - run_start);
        run_start = run_end = 0;
    };

    std::uint32_t line_no = 0;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        const std::size_t line_start = pos;
        const void* nl_ptr = text.empty() ? nullptr : std::memchr(text.data() + pos, '\n', text.size() - pos);
        const bool last = nl_ptr == nullptr;
        const std::size_t line_end = last ? text.size() : static_cast<std::size_t>(static_cast<const char*>(nl_ptr) - text.data());
        const std::string_view line = text.substr(line_start, line_end - line_start);
        pos = last ? text.size() + 1 : line_end + 1;

        if (line.empty()) {
            if (full_rescan && !last) ++line_no;
            continue;
        }

        // Covered rules can only match on a candidate line, and there the set says which do.
        bool is_candidate = false;
        bool known = false;
        if (scanner.active()) {
            if (!candidate_known || (candidate != npos && candidate < line_start)) {
                candidate = scanner.next_candidate(text, line_start);
                candidate_known = true;
            }
            is_candidate = candidate != npos && candidate <= line_end;
            if (is_candidate) {
                std::fill(matching.begin(), matching.end(), false);
                known = scanner.matching_rules(line, matching);
            }
        }
        auto may_match = [&](std::size_t i) {
            if (!scanner.covers(i)) return true;
            return is_candidate && (!known || matching[i]);
        };

        // An excluded line stays in the text, marked whole by every exclude rule that matches it
        // (the view hides it, and shows it again when those rules go); its highlights are not
        // looked for, so counts count the lines shown.
        bool excluded = false;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            const auto& rule = rules[i];
            if (!rule.exclude || !rule.pattern || !may_match(i) || !matches_anywhere(*rule.pattern, line)) continue;
            excluded = true;
            if (!lists[i]) lists[i] = &result.matches[rule.id];
            lists[i]->push_back({line_no, 0, line.size()});
        }

        for (std::size_t i = 0; i < rules.size() && !excluded; ++i) {
            const auto& rule = rules[i];
            if (rule.exclude || !rule.pattern || !may_match(i)) continue;
            for_each_match(*rule.pattern, line, [&](std::size_t start, std::size_t end) {
                if (!lists[i]) lists[i] = &result.matches[rule.id];
                lists[i]->push_back({line_no, start, end});
            });
        }

        if (!full_rescan) {
            if (run_end != line_start) {
                flush_run(false);
                run_start = line_start;
            }
            run_end = last ? line_end : line_end + 1;
            if (last) {
                flush_run(true);
                result.text.push_back('\n');
            }
        }
        ++line_no;
    }
    if (!full_rescan) flush_run(true);
    return result;
}

}  // namespace

SearchResult search(std::string_view text, const std::vector<CompiledRule>& rules, bool full_rescan,
                    ScanEngine engine) {
    return search_text(text, rules, full_rescan, nullptr, engine);
}

SearchResult search(std::string&& text, const std::vector<CompiledRule>& rules) {
    const std::string_view view(text);
    return search_text(view, rules, false, &text, ScanEngine::fastest);
}

}  // namespace corvane
