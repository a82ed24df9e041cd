/*
 * Keeps a compiled rule list in step with a RulesUpdate. Rules are found by id with a linear
 * search, and additions, removals and changes are applied in that order.
 */
#include "ingest/apply_rules_update.hpp"

#include <algorithm>

namespace corvane {

namespace {
std::vector<CompiledRule>::iterator find_rule(std::vector<CompiledRule>& rules, const std::string& id) {
    return std::find_if(rules.begin(), rules.end(), [&](const CompiledRule& r) { return r.id == id; });
}
}  // namespace

void apply_rules_update(std::vector<CompiledRule>& rules, const RulesUpdate& update) {
    for (const auto& rule : update.added) rules.push_back(compile_rule(rule));

    for (const auto& id : update.removed) {
        // Only the first rule with the id is erased; later rules with the same id stay.
        if (auto it = find_rule(rules, id); it != rules.end()) rules.erase(it);
    }

    for (const auto& rule : update.changed) {
        auto it = find_rule(rules, rule.id_text());
        if (it == rules.end()) continue;
        // A new pattern also refreshes the exclude flag, since both come from the edited rule.
        if (rule.regex) {
            it->pattern = compile_pattern(*rule.regex);
            it->exclude = rule.is_exclude();
        } else {
            // A rule whose pattern was cleared keeps its exclude flag: it no longer matches anyway.
            it->pattern.reset();
        }
    }
}

}  // namespace corvane
