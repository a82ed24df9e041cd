#pragma once
// One rule of a tab: a pattern with a colour (highlight) or a pattern that drops lines (exclude).
// Rules are plain values; every holder keeps its own copy.

#include <boost/uuid/uuid.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

using RuleId = boost::uuids::uuid;

inline constexpr std::string_view SEARCH_RULE_ID = "ba5b70bb-57b9-4f5c-95c9-e80953ae113e";
inline constexpr std::string_view RULE_TYPE_HIGHLIGHT = "highlight";
inline constexpr std::string_view RULE_TYPE_EXCLUDE = "exclude";

struct Highlighter {
    RuleId id{};
    std::optional<std::string> name;
    std::optional<std::string> color;
    std::optional<std::string> regex;
    bool isSystem = false;
    std::string ruleType{RULE_TYPE_HIGHLIGHT};

    // True exactly when the type is "exclude" (case-sensitive).
    bool is_exclude() const { return ruleType == RULE_TYPE_EXCLUDE; }
    // Canonical lower-case 36-character text of the id.
    std::string id_text() const;

    bool operator==(const Highlighter&) const = default;
};

// Random version-4 id.
RuleId new_rule_id();
// Parses canonical id text; nullopt when the text is not a UUID.
std::optional<RuleId> parse_rule_id(std::string_view text);
std::string rule_id_text(const RuleId& id);
RuleId search_rule_id();

// Sorts by the 16 id bytes, ascending (same order as the id texts).
void sort_by_id(std::vector<Highlighter>& rules);

// The search rule as a tab starts with it: a system rule without a pattern.
Highlighter search_rule();

// Search, Error and Warning; Error and Warning get fresh ids on every call.
std::vector<Highlighter> get_default_highlighters();

}  // namespace corvane
