#pragma once
// Where the rules matched within one chunk of text: per rule, its matches ordered by line and
// then by the order they were added. Unlike the chunk's text this changes (rules change, a
// re-search colours the text anew), so it stays with the main thread's store.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

using RuleKey = std::uint32_t;

// A chunk's end, for a range of its lines that reaches it.
inline constexpr std::uint32_t CHUNK_END = UINT32_MAX;

// A match of a rule on one line: the line's index in its chunk and a byte range in the line.
struct Hit {
    std::uint32_t line = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const Hit&) const = default;
};

class ChunkHits {
public:
    struct RuleHits {
        RuleKey rule = 0;
        std::vector<Hit> hits;  // ascending by line
    };

    // Adds a match unless the rule already has this very match (a re-search finds again what
    // an unchanged rule matched before).
    void add(RuleKey rule, Hit hit);
    void drop_rule(RuleKey rule);
    void clear() { rules_.clear(); }

    // Calls f(rule, hit) for every match on line `line`, rule by rule.
    template <class F>
    void for_line(std::uint32_t line, F&& f) const;
    // True when `rule` matched somewhere in lines [first, last) (`last` CHUNK_END: to the end).
    // A whole chunk is answered without reading its matches.
    bool rule_in_lines(RuleKey rule, std::uint32_t first, std::uint32_t last) const;
    const std::vector<RuleHits>& rules() const { return rules_; }
    // The hits of `rule`, or nullptr when it has none here.
    const std::vector<Hit>* of(RuleKey rule) const;

private:
    std::vector<RuleHits> rules_;
};

// The first hit of `hits` (ascending by line) on line `line` or after it.
std::vector<Hit>::const_iterator first_hit_from(const std::vector<Hit>& hits, std::uint32_t line);

template <class F>
void ChunkHits::for_line(std::uint32_t line, F&& f) const {
    for (const RuleHits& r : rules_)
        for (auto it = first_hit_from(r.hits, line); it != r.hits.end() && it->line == line; ++it) f(r.rule, *it);
}

}  // namespace corvane
