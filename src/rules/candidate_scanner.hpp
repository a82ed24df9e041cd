#pragma once
// Finds the lines of a text where any of a tab's rules may match, in one pass over the whole
// text instead of one engine call per line and rule, and tells for such a line which of the
// covered rules do match, in one more call.
//
// The scanner is the alternation of the covered rules' patterns, compiled so that it never
// matches a line feed. Any match a pattern has inside a line is then also a match of the scanner
// lying in that line, and every scanner match lies within one line, so searching the whole text
// for the scanner's next match skips only lines where no covered rule can match. On a line it
// finds, a set of the same patterns tells which rules match, and those are then matched with
// their own patterns: the scanner never decides a result, it only saves work.
//
// Not covered (and so matched on every line): patterns with text anchors (^, $, \A, \z), whose
// meaning changes between a line and a whole text; \Q...\E quoting, which does not survive being
// wrapped in a group; patterns that match the empty string, which would flag every line; and
// patterns compiled with unusual options.

#include "rules/compiled_rule.hpp"

#include <re2/re2.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace corvane {

class CandidateScanner {
public:
    explicit CandidateScanner(const std::vector<CompiledRule>& rules);

    // False when no rule is covered; then every rule is matched on every line.
    bool active() const { return scanner_ != nullptr; }
    // True when lines without a candidate need not be matched against rules[index].
    bool covers(std::size_t index) const { return index < covered_.size() && covered_[index]; }
    // An offset in the first line at or after `from` (its end included) where a covered rule may
    // match, or npos. `text` must be the whole text, so that the scanner sees the line feed
    // before `from`; `from` must be the start of a line.
    std::size_t next_candidate(std::string_view text, std::size_t from) const;
    // Sets matching[i] for each covered rule i that matches somewhere in line (exact, not a
    // guess); covered rules that do not match are left false. Returns false, leaving matching
    // unspecified, when the engine gave up (out of memory): then treat every rule as possible.
    bool matching_rules(std::string_view line, std::vector<bool>& matching) const;

    struct Compiled;  // the alternation and the set of the covered patterns, shared via a cache

private:
    std::shared_ptr<const Compiled> compiled_;
    const re2::RE2* scanner_ = nullptr;
    std::vector<bool> covered_;
    std::vector<std::size_t> rule_of_set_index_;
};

// True when a pattern can take part in a candidate scan (see above). Exposed for tests.
bool scannable_pattern(const re2::RE2& pattern);

}  // namespace corvane
