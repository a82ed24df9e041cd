#include "view/match_navigation.hpp"

#include "view/buffer_positions.hpp"
#include "view/log_text_view.hpp"

namespace corvane {

MatchNavigation::MatchNavigation(LogTextView& text) : text_(text), rule_id_(SEARCH_RULE_ID) {}

void MatchNavigation::add_matches(const SearchResult& result, std::uint32_t first_line) {
    for (const auto& [rule_id, list] : result.matches) {
        auto& recorded = matches_[rule_id];
        recorded.reserve(recorded.size() + list.size());
        for (const MatchPos& match : list)
            recorded.push_back({match.line + first_line, match.start, match.end});
    }
}

void MatchNavigation::cursor_moved() {
    auto buffer = text_.buffer();
    int offset = buffer->property_cursor_position();
    next_pos_ = get_next_from_pos(buffer->get_iter_at_offset(offset), rule_id_);
}

void MatchNavigation::forget() {
    matches_.clear();
    selection_.reset();
}

std::pair<Gtk::TextIter, Gtk::TextIter> MatchNavigation::get_bounds_for_match(const MatchPos& match) const {
    BufferPositions positions(GTK_TEXT_BUFFER(text_.buffer()->gobj()));
    GtkTextIter start = positions.at(match.line, match.start);
    GtkTextIter end = positions.at(match.line, match.end);
    return {Gtk::TextIter(&start), Gtk::TextIter(&end)};
}

void MatchNavigation::set_or_remove_selected_match(const MatchPos& match, bool on) {
    auto [start, end] = get_bounds_for_match(match);
    if (on) {
        text_.buffer()->apply_tag_by_name(CURRENT_CURSOR_TAG, start, end);
        text_.scroll_to_centre(start);
    } else {
        text_.buffer()->remove_tag_by_name(CURRENT_CURSOR_TAG, start, end);
    }
}

std::optional<std::size_t> MatchNavigation::get_next_from_pos(const Gtk::TextIter& pos,
                                                          const std::string& rule_id) const {
    auto it = matches_.find(rule_id);
    if (it == matches_.end() || it->second.empty()) return std::nullopt;
    const auto& list = it->second;
    BufferPositions positions(GTK_TEXT_BUFFER(text_.buffer()->gobj()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        GtkTextIter start = positions.at(list[i].line, list[i].start);
        if (gtk_text_iter_compare(&start, pos.gobj()) > 0) return i;
    }
    return list.size() - 1;
}

void MatchNavigation::select_match(const std::string& rule_id, bool forward) {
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

void MatchNavigation::clear_result_selection_data() {
    if (selection_) {
        auto it = matches_.find(selection_->rule_id);
        if (it != matches_.end() && selection_->index < it->second.size())
            set_or_remove_selected_match(it->second[selection_->index], false);
    }
    selection_.reset();
    matches_.clear();
}

}  // namespace corvane
