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
// With Hyperscan (when the build has it, the processor can run it and the patterns suit it, see
// ScanEngine) the candidate lines of the whole text come from one pass of a database of all
// covered patterns instead, in prefilter mode:
// for a line it names, the rules it names may match and are matched with their own patterns;
// a pattern it refuses is not covered. It also covers patterns with ^ and $, which it takes to
// match at line feeds as on a line alone.
//
// Not covered (and so matched on every line): patterns with text anchors (^, $, \A, \z), whose
// meaning changes between a line and a whole text; \Q...\E quoting, which does not survive being
// wrapped in a group; patterns that match the empty string, which would flag every line; and
// patterns compiled with unusual options.

#include "rules/compiled_rule.hpp"
#include "rules/hyperscan_prefilter.hpp"

#include <re2/re2.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace corvane {

// Which engine finds the candidate lines. `fastest`: Hyperscan when it takes every pattern and
// each has a literal of three characters or more that every match contains (where it scans at
// more than twice RE2's speed; on patterns made of classes, such as [0-9a-f]{8}, it is slower
// than RE2), else RE2. `re2` and `hyperscan` (what it takes; RE2 matches the rest line by line)
// are there to compare them.
enum class ScanEngine { fastest, re2, hyperscan };

// Whether this build has Hyperscan and this processor can run it.
bool hyperscan_available();

class CandidateScanner {
public:
    explicit CandidateScanner(const std::vector<CompiledRule>& rules, ScanEngine engine = ScanEngine::fastest);

    // False when no rule is covered; then every rule is matched on every line.
    bool active() const { return scanner_ != nullptr || prefilter_ != nullptr; }
    // Whether Hyperscan finds the candidates (else RE2, if active).
    bool uses_hyperscan() const { return prefilter_ != nullptr; }
    // True when lines without a candidate need not be matched against rules[index].
    bool covers(std::size_t index) const { return index < covered_.size() && covered_[index]; }
    // An offset in the first line at or after `from` (its end included) where a covered rule may
    // match, or npos. `text` must be the whole text, so that the scanner sees the line feed
    // before `from`; `from` must be the start of a line.
    std::size_t next_candidate(std::string_view text, std::size_t from) const;
    // Sets matching[i] for each covered rule i that may match somewhere in line, a line of the
    // text last given to next_candidate (exact with RE2, a superset with Hyperscan); other covered
    // rules are left false. Returns false, leaving matching unspecified, when the engine gave up
    // (out of memory): then treat every rule as possible.
    bool matching_rules(std::string_view line, std::vector<bool>& matching) const;

    struct Compiled;  // the engine's form of the covered patterns, shared via a cache

private:
    std::size_t next_hyperscan_candidate(std::string_view text, std::size_t from) const;

    std::shared_ptr<const Compiled> compiled_;
    const re2::RE2* scanner_ = nullptr;
    std::vector<bool> covered_;
    std::vector<std::size_t> rule_of_set_index_;
    // Hyperscan: the candidate lines of the text scanned last, and the one next_candidate found.
    const HyperscanPrefilter* prefilter_ = nullptr;
    mutable HyperscanPrefilter::Lines lines_;
    mutable std::string_view scanned_;
    mutable std::size_t scanned_from_ = 0;
    mutable bool scan_failed_ = false;
    mutable std::size_t cursor_ = 0;
};

// True when a pattern can take part in a candidate scan (see above); with line_anchors_ok also
// when it has ^ or $, as Hyperscan's scan can take them. Exposed for tests.
bool scannable_pattern(const re2::RE2& pattern, bool line_anchors_ok = false);

}  // namespace corvane
