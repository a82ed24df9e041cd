#pragma once
// Rules as the program keeps them in files: named lists of rules without ids (every use gives
// them fresh ones, so that two tabs never share a rule) and never with the search rule, which
// every tab gets afresh and empty.

#include "rules/highlighter.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct SavedRule {
    std::string type{RULE_TYPE_HIGHLIGHT};  // "highlight" or "exclude"
    std::optional<std::string> name;
    std::optional<std::string> pattern;
    std::optional<std::string> color;

    bool operator==(const SavedRule&) const = default;
};

struct RuleSet {
    std::string name;
    std::vector<SavedRule> rules;

    bool operator==(const RuleSet&) const = default;
};

SavedRule saved_rule_of(const Highlighter& rule);
// The rule with a fresh id.
Highlighter rule_of(const SavedRule& saved);

// The rules to keep of a tab's rules, in their order: system rules (the search rule) left out.
std::vector<SavedRule> saved_rules_of(const std::vector<Highlighter>& rules);

// What a tab starts with for `saved`: the search rule without a pattern, then the saved rules
// with fresh ids, in their order.
std::vector<Highlighter> tab_rules_of(const std::vector<SavedRule>& saved);

// `current`'s system rules (the search rule, as it is), then `saved` with fresh ids: the rules
// of a tab that takes a set in place of its own.
std::vector<Highlighter> replace_keeping_search(const std::vector<Highlighter>& current,
                                                const std::vector<SavedRule>& saved);

// Error and Warning, the rules a new tab has beside the search rule unless the user chose others.
std::vector<SavedRule> builtin_default_rules();

}  // namespace corvane
