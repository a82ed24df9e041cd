/*
 * Splits two id-sorted rule lists, in one merge-style pass, into what the ingestion task must add,
 * drop or recompile, plus every surviving rule in its new form.
 */
#include "ingest/rules_diff.hpp"

#include "rules/sorted_list_compare.hpp"

namespace corvane {

RulesDiff diff_rules(const std::vector<Highlighter>& old, const std::vector<Highlighter>& now) {
    RulesDiff diff;
    for (const ListCompareStep& step : SortedListCompare(old, now)) {
        switch (step.kind) {
            case ListCompareStep::Kind::OnlyInFirst:
                // A removed rule is named by its id text alone, since the task needs nothing else
                // to drop it.
                diff.update.removed.push_back(step.first->id_text());
                break;
            case ListCompareStep::Kind::OnlyInSecond:
                diff.update.added.push_back(*step.second);
                break;
            case ListCompareStep::Kind::InBoth:
                // Colour and name are the view's business; the task only sees what matches.
                if (step.first->regex != step.second->regex ||
                    step.first->is_exclude() != step.second->is_exclude())
                    diff.update.changed.push_back(*step.second);
                // Every rule in both lists lands in kept, changed or not, so colour and name edits
                // still reach the view.
                diff.kept.push_back(*step.second);
                break;
            case ListCompareStep::Kind::End:
                break;
        }
    }
    return diff;
}

}  // namespace corvane
