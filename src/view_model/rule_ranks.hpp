#pragma once
// Which rule's colour shows where matches overlap. The selected match is above everything; a
// system rule joins just below it (above the system rules before it), any other rule joins at
// the bottom (below the rules before it). A rule without a colour paints nothing, so the rule
// below it shows through.

#include "store/chunk_hits.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Paints the selected match; above every rule.
inline constexpr RuleKey SELECTED_MATCH = static_cast<RuleKey>(-1);

class RuleRanks {
public:
    // Adds a rule (a known rule keeps its place and takes the new colour).
    void add(RuleKey rule, bool system, std::optional<std::string> colour);
    void set_colour(RuleKey rule, std::optional<std::string> colour);
    void remove(RuleKey rule);
    bool contains(RuleKey rule) const { return find(rule) != order_.end(); }

    // Higher wins (the selected match highest); nullopt for a rule that is not known or has no
    // colour, which paints nothing.
    std::optional<std::size_t> paint_rank(RuleKey rule) const;
    // The colour a rule paints with (the selected match's is not kept here).
    const std::optional<std::string>& colour(RuleKey rule) const;

private:
    struct Entry {
        RuleKey rule;
        std::optional<std::string> colour;
    };
    std::vector<Entry>::const_iterator find(RuleKey rule) const;
    std::vector<Entry> order_;  // lowest first
};

}  // namespace corvane
