#pragma once
// Stepping through the matches of one rule in a tab's text. Keeps the table of every rule's
// matches, each rule's in text order; the selected match is painted above every rule and
// centred in the view, and a click or caret move makes the next step start from there.

#include "rules/search_result.hpp"
#include "store/text_store.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

class LogTextView;

class MatchNavigation {
public:
    // Rule id -> its matches, by absolute line, in text order. Lines come in at both ends (a
    // file read from its end, then back to its start).
    using MatchTable = std::map<std::string, std::deque<MatchPos>>;
    struct Selection {
        std::string rule_id;
        std::size_t index = 0;
        bool operator==(const Selection&) const = default;
    };

    // `text` must outlive the navigation.
    explicit MatchNavigation(LogTextView& text);
    MatchNavigation(const MatchNavigation&) = delete;
    MatchNavigation& operator=(const MatchNavigation&) = delete;

    // The rule whose matches the steps go through.
    void set_rule_id(std::string id) { rule_id_ = std::move(id); }
    const std::string& rule_id() const { return rule_id_; }

    // Records the matches of `result`, whose line 0 is line `first_line` of the text.
    void add_matches(const SearchResult& result, std::uint64_t first_line);
    // Lines before `line` went from the front of the text: their matches go too.
    void drop_before(std::uint64_t line);
    // Selects the next (or previous) match of `rule_id`, going round at either end.
    void select_match(const std::string& rule_id, bool forward);
    // Selects the first match of `rule_id` on `line` and shows it; false when it has none there.
    bool select_on_line(const std::string& rule_id, std::uint64_t line);
    // The selected match, if any.
    std::optional<MatchPos> selected_match() const;
    // The caret moved: the next step starts from the first match after it.
    void cursor_moved();
    // Unmarks the selected match and forgets the selection and the matches.
    void clear_result_selection_data();
    // Forgets the selection and the matches of a text that goes away with its colours.
    void forget();

    // The first match of `rule_id` that starts after `pos`, or the last one.
    std::optional<std::size_t> get_next_from_pos(TextPos pos, const std::string& rule_id) const;

    const MatchTable& matches() const { return matches_; }
    const std::optional<Selection>& selection() const { return selection_; }
    std::optional<std::size_t> next_pos() const { return next_pos_; }

private:
    void show_selected(const MatchPos& match);

    LogTextView& text_;
    std::string rule_id_;
    MatchTable matches_;
    std::optional<Selection> selection_;
    std::optional<std::size_t> next_pos_;
};

}  // namespace corvane
