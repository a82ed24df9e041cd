/*
 * Keeps the rules in one vector, lowest rank first, so a rule's rank is its index, and each add at
 * the front or removal shifts the ranks of the rules above it. Every lookup goes through a linear
 * search by key. paint_rank answers the selected match without a lookup, with the list's size, one
 * above the highest index.
 */
#include "view_model/rule_ranks.hpp"

#include <algorithm>

namespace corvane {

std::vector<RuleRanks::Entry>::const_iterator RuleRanks::find(RuleKey rule) const {
    return std::find_if(order_.begin(), order_.end(), [rule](const Entry& e) { return e.rule == rule; });
}

void RuleRanks::add(RuleKey rule, bool system, std::optional<std::string> colour) {
    if (find(rule) != order_.end()) {
        set_colour(rule, std::move(colour));
        return;
    }
    Entry entry{rule, std::move(colour)};
    if (system)
        order_.push_back(std::move(entry));
    else
        order_.insert(order_.begin(), std::move(entry));
}

void RuleRanks::set_colour(RuleKey rule, std::optional<std::string> colour) {
    auto it = find(rule);
    if (it != order_.end()) order_[static_cast<std::size_t>(it - order_.begin())].colour = std::move(colour);
}

void RuleRanks::remove(RuleKey rule) {
    std::erase_if(order_, [rule](const Entry& e) { return e.rule == rule; });
}

std::optional<std::size_t> RuleRanks::paint_rank(RuleKey rule) const {
    if (rule == SELECTED_MATCH) return order_.size();
    auto it = find(rule);
    if (it == order_.end() || !it->colour) return std::nullopt;
    return static_cast<std::size_t>(it - order_.begin());
}

const std::optional<std::string>& RuleRanks::colour(RuleKey rule) const {
    static const std::optional<std::string> none;
    auto it = find(rule);
    return it == order_.end() ? none : it->colour;
}

}  // namespace corvane
