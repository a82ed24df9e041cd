#pragma once
// Every match of one pattern within one line, as the rules report them.

#include "rules/utf8.hpp"

#include <re2/re2.h>

#include <cstddef>
#include <string_view>

namespace corvane {

// Calls on_match(start, end) for each match of re in line, leftmost first and non-overlapping.
// Each search starts where the previous match ended; after an empty match it resumes one
// character further, and an empty match ending where the previous match ended is not reported
// (so "a*" on "baa" gives 0..0 and 1..3, nothing at 3). The whole line stays the search context,
// so anchors and word boundaries see the real neighbours of a resumed search.
template <class OnMatch>
void for_each_match(const re2::RE2& re, std::string_view line, OnMatch&& on_match) {
    const re2::StringPiece text(line.data(), line.size());
    std::size_t at = 0;
    bool have_prev = false;
    std::size_t prev_end = 0;
    while (at <= line.size()) {
        re2::StringPiece m;
        if (!re.Match(text, at, line.size(), re2::RE2::UNANCHORED, &m, 1)) break;
        const auto start = static_cast<std::size_t>(m.data() - line.data());
        const std::size_t end = start + m.size();
        if (m.empty()) {
            if (!have_prev || end != prev_end) on_match(start, end);
            at = start + (start < line.size() ? utf8::step_length(static_cast<unsigned char>(line[start])) : 1);
        } else {
            on_match(start, end);
            // From the end of the line only an empty match at that same end could follow, and
            // such a match is never reported: spare the engine call.
            if (end == line.size()) break;
            at = end;
        }
        have_prev = true;
        prev_end = end;
    }
}

// True when re matches anywhere in line.
inline bool matches_anywhere(const re2::RE2& re, std::string_view line) {
    return re.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), re2::RE2::UNANCHORED,
                    nullptr, 0);
}

}  // namespace corvane
