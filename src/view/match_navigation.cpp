/*
 * Moves the selection through one rule's matches by asking the text's store for the match after,
 * before, first or last, then marks and centres it in the text. The next step starts from the
 * caret position when a caret move set one, from the selected match when the rule changes, and
 * otherwise from the current selection; each step drops the caret position.
 */
#include "view/match_navigation.hpp"

#include "view/log_text_view.hpp"

#include <algorithm>

namespace corvane {

MatchNavigation::MatchNavigation(LogTextView& text) : text_(text), rule_id_(SEARCH_RULE_ID) {}

void MatchNavigation::cursor_moved() { step_from_ = text_.caret(); }

void MatchNavigation::forget() {
    selection_.reset();
    step_from_.reset();
    text_.set_selected_match(std::nullopt);
}

void MatchNavigation::show_selected(const MatchPos& match) {
    // The 64-bit offsets are clamped to fit SelectedMatch's 32-bit columns, so an end of
    // 5000000000 becomes 4294967295.
    text_.set_selected_match(SelectedMatch{match.line, static_cast<std::uint32_t>(std::min<std::uint64_t>(match.start, UINT32_MAX)),
                                           static_cast<std::uint32_t>(std::min<std::uint64_t>(match.end, UINT32_MAX))});
    text_.scroll_to_centre({match.line, match.start});
}

std::optional<MatchPos> MatchNavigation::next_from(RuleKey key, TextPos pos) const {
    const TextStore& store = text_.store();
    if (auto after = store.match_after(key, pos)) return after;
    return store.last_match(key);
}

void MatchNavigation::select_match(const std::string& rule_id, bool forward) {
    const TextStore& store = text_.store();
    const std::optional<RuleKey> key = store.find_rule_key(rule_id);
    if (!key) return;

    // Switching rules: the step starts from the match selected in the other rule.
    std::optional<TextPos> from = step_from_;
    if (selection_ && selection_->rule_id != rule_id) from = TextPos{selection_->match.line, selection_->match.start};
    std::optional<MatchPos> target;
    // A step from a position ignores `forward`: Prev also goes to the match after it, or to the
    // last match when none follows.
    if (from) {
        target = next_from(*key, *from);
    } else if (selection_) {
        const TextPos at{selection_->match.line, selection_->match.start};
        target = forward ? store.match_after(*key, at) : store.match_before(*key, at);
        // With no match in the step's direction, both Next and Prev fall back to the first match,
        // so Next wraps round and Prev stays at the first.
        if (!target) target = store.first_match(*key);
    } else {
        target = forward ? store.first_match(*key) : store.last_match(*key);
    }
    // A rule without matches changes nothing.
    if (!target) return;
    step_from_.reset();
    show_selected(*target);
    selection_ = Selection{rule_id, *target};
}

bool MatchNavigation::select_on_line(const std::string& rule_id, std::uint64_t line) {
    const std::optional<RuleKey> key = text_.store().find_rule_key(rule_id);
    if (!key) return false;
    const std::optional<MatchPos> match = text_.store().match_on_line(*key, line);
    if (!match) return false;
    show_selected(*match);
    selection_ = Selection{rule_id, *match};
    step_from_.reset();
    return true;
}

std::optional<MatchPos> MatchNavigation::selected_match() const {
    // A selection whose line the store no longer holds reads as none, though it is kept.
    if (!selection_ || !text_.store().has_line(selection_->match.line)) return std::nullopt;
    return selection_->match;
}

void MatchNavigation::clear_result_selection_data() {
    if (selection_) text_.set_selected_match(std::nullopt);
    selection_.reset();
}

}  // namespace corvane
