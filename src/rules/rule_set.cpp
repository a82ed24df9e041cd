/*
 * Converts between a tab's Highlighter rules, which carry ids and a system flag, and the SavedRule
 * records kept in files. Saving drops system rules and the search rule. Loading gives each saved
 * rule a fresh id and places kept system rules first.
 */
#include "rules/rule_set.hpp"

namespace corvane {

SavedRule saved_rule_of(const Highlighter& rule) {
    return SavedRule{rule.ruleType, rule.name, rule.regex, rule.color};
}

Highlighter rule_of(const SavedRule& saved) {
    Highlighter rule;
    // Each call draws a new id, so loading one SavedRule into two tabs gives two distinct rules.
    rule.id = new_rule_id();
    rule.ruleType = saved.type;
    rule.name = saved.name;
    rule.regex = saved.pattern;
    rule.color = saved.color;
    return rule;
}

std::vector<SavedRule> saved_rules_of(const std::vector<Highlighter>& rules) {
    std::vector<SavedRule> out;
    // A rule is dropped if either test holds, so the search rule is left out by its id even
    // without the system flag.
    for (const Highlighter& rule : rules)
        if (!rule.isSystem && rule.id != search_rule_id()) out.push_back(saved_rule_of(rule));
    return out;
}

std::vector<Highlighter> tab_rules_of(const std::vector<SavedRule>& saved) {
    // Starting from search_rule() alone makes it the one kept rule, ahead of the saved ones.
    return replace_keeping_search({search_rule()}, saved);
}

std::vector<Highlighter> replace_keeping_search(const std::vector<Highlighter>& current,
                                                const std::vector<SavedRule>& saved) {
    std::vector<Highlighter> out;
    // Kept rules are copied whole, id and pattern included, so the tab's current search survives.
    for (const Highlighter& rule : current)
        if (rule.isSystem || rule.id == search_rule_id()) out.push_back(rule);
    for (const SavedRule& rule : saved) out.push_back(rule_of(rule));
    return out;
}

std::vector<SavedRule> builtin_default_rules() { return saved_rules_of(get_default_highlighters()); }

}  // namespace corvane
