#pragma once
// Matching a tab's rules against text: drops empty lines, marks the lines exclude rules hide,
// collects the byte ranges of every highlight rule's matches on the other lines.

#include "rules/candidate_scanner.hpp"
#include "rules/search_result.hpp"
#include "rules/compiled_rule.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Splits text at line feeds. New text (full_rescan false): empty lines are dropped and take no
// number; the kept lines, each ended by a line feed, form the result text. Full re-search
// (full_rescan true): the text is the view's own, so every line keeps its number (the piece after
// a final line feed is no line) and no text is built. A line matched anywhere by an exclude rule
// stays, listed whole (0 to its length) under every exclude rule that matches it, and no
// highlight is looked for on it. Every highlight rule's matches on the other lines are listed per
// rule id, line by line, left to right (see for_each_match). Rules without a pattern take part in
// nothing. The result equals search_reference's; this one first finds the lines where any rule
// may match in one scan over the text (CandidateScanner, with the given engine).
SearchResult search(std::string_view text, const std::vector<CompiledRule>& rules, bool full_rescan,
                    ScanEngine engine = ScanEngine::fastest);

// New text, taken over: when no line is dropped (the usual case) the result text is `text`
// itself, without a copy.
SearchResult search(std::string&& text, const std::vector<CompiledRule>& rules);

}  // namespace corvane
