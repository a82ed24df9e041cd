#pragma once
// Stepping through the matches of one rule in a tab's text, as the store keeps them (in text
// order, per chunk); the selected match is painted above every rule and centred in the view,
// and a click or caret move makes the next step start from there.

#include "rules/search_result.hpp"
#include "store/text_store.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

class LogTextView;

class MatchNavigation {
public:
    struct Selection {
        std::string rule_id;
        MatchPos match;  // absolute line
        bool operator==(const Selection&) const = default;
    };

    // `text` must outlive the navigation.
    explicit MatchNavigation(LogTextView& text);
    MatchNavigation(const MatchNavigation&) = delete;
    MatchNavigation& operator=(const MatchNavigation&) = delete;

    // The rule whose matches the steps go through.
    void set_rule_id(std::string id) { rule_id_ = std::move(id); }
    const std::string& rule_id() const { return rule_id_; }

    // Selects the next (or previous) match of `rule_id`: Next goes round from the last to the
    // first, Prev stops at the first.
    void select_match(const std::string& rule_id, bool forward);
    // Selects the first match of `rule_id` on `line` and shows it; false when it has none there.
    bool select_on_line(const std::string& rule_id, std::uint64_t line);
    // The selected match, if any.
    std::optional<MatchPos> selected_match() const;
    // The caret moved: the next step starts from the first match after it.
    void cursor_moved();
    // Unmarks the selected match and forgets the selection (the matches are about to change).
    void clear_result_selection_data();
    // Forgets the selection of a text that goes away with its colours.
    void forget();

    const std::optional<Selection>& selection() const { return selection_; }

private:
    void show_selected(const MatchPos& match);
    // The first match of `key` that starts after `pos`, or the last one.
    std::optional<MatchPos> next_from(RuleKey key, TextPos pos) const;

    LogTextView& text_;
    std::string rule_id_;
    std::optional<Selection> selection_;
    // Where the caret was put: the next step goes to the first match after it.
    std::optional<TextPos> step_from_;
};

}  // namespace corvane
