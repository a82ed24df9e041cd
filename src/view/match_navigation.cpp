// Stepping through the matches of one rule: the selected match carries the CURRENT_CURSOR tag
// and is centred in the view; a click or cursor move makes the next step start from there.

#include "view/buffer_positions.hpp"
#include "view/log_text_view.hpp"

namespace corvane {

std::pair<Gtk::TextIter, Gtk::TextIter> LogTextView::get_bounds_for_match(const MatchPos& match) const {
    BufferPositions positions(GTK_TEXT_BUFFER(buffer_->gobj()));
    GtkTextIter start = positions.at(match.line, match.start);
    GtkTextIter end = positions.at(match.line, match.end);
    return {Gtk::TextIter(&start), Gtk::TextIter(&end)};
}

void LogTextView::set_or_remove_selected_match(const MatchPos& match, bool on) {
    auto [start, end] = get_bounds_for_match(match);
    if (on) {
        buffer_->apply_tag_by_name(CURRENT_CURSOR_TAG, start, end);
        scroll_to_centre(start);
    } else {
        buffer_->remove_tag_by_name(CURRENT_CURSOR_TAG, start, end);
    }
}

std::optional<std::size_t> LogTextView::get_next_from_pos(const Gtk::TextIter& pos,
                                                          const std::string& rule_id) const {
    auto it = matches_.find(rule_id);
    if (it == matches_.end() || it->second.empty()) return std::nullopt;
    const auto& list = it->second;
    BufferPositions positions(GTK_TEXT_BUFFER(buffer_->gobj()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        GtkTextIter start = positions.at(list[i].line, list[i].start);
        if (gtk_text_iter_compare(&start, pos.gobj()) > 0) return i;
    }
    return list.size() - 1;
}

void LogTextView::select_match(const std::string& rule_id, bool forward) {
    auto it = matches_.find(rule_id);
    if (it == matches_.end()) return;
    const std::vector<MatchPos>& list = it->second;

    if (selection_) {
        auto [selected_rule, i] = *selection_;
        if (selected_rule != rule_id) {
            auto other = matches_.find(selected_rule);
            if (other != matches_.end() && i < other->second.size()) {
                MatchPos previous = other->second[i];
                next_pos_ = get_next_from_pos(get_bounds_for_match(previous).first, rule_id);
                set_or_remove_selected_match(previous, false);
            }
        }
        std::size_t next;
        if (next_pos_)
            next = *next_pos_;
        else if (forward)
            next = i + 1 < list.size() ? i + 1 : 0;
        else
            next = i > 0 ? i - 1 : 0;
        next_pos_.reset();
        if (selected_rule == rule_id && i < list.size()) set_or_remove_selected_match(list[i], false);
        if (next < list.size()) set_or_remove_selected_match(list[next], true);
        selection_ = Selection{rule_id, next};
        return;
    }

    std::size_t index;
    if (next_pos_)
        index = *next_pos_;
    else
        index = forward || list.empty() ? 0 : list.size() - 1;
    next_pos_.reset();
    if (index < list.size()) {
        set_or_remove_selected_match(list[index], true);
        selection_ = Selection{rule_id, index};
    }
}

void LogTextView::clear_result_selection_data() {
    if (selection_) {
        auto it = matches_.find(selection_->rule_id);
        if (it != matches_.end() && selection_->index < it->second.size())
            set_or_remove_selected_match(it->second[selection_->index], false);
    }
    selection_.reset();
    matches_.clear();
}

}  // namespace corvane
