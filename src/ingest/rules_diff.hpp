#pragma once
// What one edit of a tab's rule list changes, worked out once for everything that follows the
// rules: the ingestion task (which rules to compile again), the text's tags and the toolbar's
// rows each take their part of it.

#include "model/rules_update.hpp"
#include "rules/highlighter.hpp"

#include <vector>

namespace corvane {

struct RulesDiff {
    // For the task: rules only in the new list, ids only in the old one and rules in both whose
    // pattern or type changed, each ascending by id. Neither text nor generation is set.
    RulesUpdate update;
    // The new version of every rule in both lists, ascending by id: its colour or name may
    // differ from the old one.
    std::vector<Highlighter> kept;

    // True when a rule came, went or matches differently: the matches found so far no longer
    // hold.
    bool changes_matches() const {
        return !update.added.empty() || !update.removed.empty() || !update.changed.empty();
    }
};

// Both lists ascending by id (sort_by_id), without repeated ids.
RulesDiff diff_rules(const std::vector<Highlighter>& old, const std::vector<Highlighter>& now);

}  // namespace corvane
