#pragma once
// Where a tab was left, beyond its source and rules: what a restored tab starts with.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct TabPlace {
    // Bookmark digit (1..9) -> the line it marks (a store line).
    std::map<int, std::uint64_t> bookmarks;
    bool follow = false;
    // The rule chosen in the toolbar (an id among the tab's rules).
    std::string chosen_rule_id;
    bool pane_shown = false;
    int pane_source = 0;  // 0 the chosen rule, 1 every highlight rule, 2 bookmarks
    bool search_regex = true;
    // What the search field held.
    std::string search_text;
    // The line at the top of the view when it did not follow.
    std::optional<std::uint64_t> top_line;
    // The text's own colours are drawn.
    bool colours = true;
    // JSON-object lines are shown structured, without the members of the hidden keys; the keys
    // seen in the first lines are offered to choose from.
    bool structured = false;
    std::vector<std::string> json_keys{};
    std::vector<std::string> hidden_keys{};
    bool operator==(const TabPlace&) const = default;
};

}  // namespace corvane
