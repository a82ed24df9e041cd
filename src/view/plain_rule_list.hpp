#pragma once
// A tab's rules as a plain list, with the operations of the rule list editor that the tab uses.

#include "rules/highlighter.hpp"

#include <string>
#include <variant>
#include <vector>

namespace corvane {

class PlainRuleList {
public:
    void add_highlighters(const std::vector<Highlighter>& rules) {
        rules_.insert(rules_.end(), rules.begin(), rules.end());
    }
    std::variant<std::vector<Highlighter>, std::string> get_highlighter() const { return rules_; }
    // Sets the search rule's pattern; the empty string leaves it without one.
    void set_regex(const std::string& pattern) {
        for (auto& rule : rules_) {
            if (rule.id != search_rule_id()) continue;
            if (pattern.empty())
                rule.regex.reset();
            else
                rule.regex = pattern;
            return;
        }
    }

private:
    std::vector<Highlighter> rules_;
};

}  // namespace corvane
