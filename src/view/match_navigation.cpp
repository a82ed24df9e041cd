#include "view/match_navigation.hpp"

#include "view/log_text_view.hpp"

#include <algorithm>

namespace corvane {

namespace {

bool before(const MatchPos& a, const MatchPos& b) { return a.line != b.line ? a.line < b.line : a.start < b.start; }

}  // namespace

MatchNavigation::MatchNavigation(LogTextView& text) : text_(text), rule_id_(SEARCH_RULE_ID) {}

void MatchNavigation::add_matches(const SearchResult& result, std::uint64_t first_line) {
    for (const auto& [rule_id, list] : result.matches) {
        auto& recorded = matches_[rule_id];
        if (list.empty()) continue;
        const MatchPos last{list.back().line + first_line, list.back().start, list.back().end};
        if (!recorded.empty() && before(last, recorded.front())) {
            // Lines that came in before the first ones: their matches go in front at once.
            std::vector<MatchPos> block;
            block.reserve(list.size());
            for (const MatchPos& m : list) block.push_back({m.line + first_line, m.start, m.end});
            recorded.insert(recorded.begin(), block.begin(), block.end());
            if (selection_ && selection_->rule_id == rule_id) selection_->index += block.size();
            if (rule_id == rule_id_ && next_pos_) *next_pos_ += block.size();
            continue;
        }
        for (const MatchPos& m : list) {
            const MatchPos match{m.line + first_line, m.start, m.end};
            // Text arrives in order; only a re-search of a few lines comes after later ones.
            if (recorded.empty() || !before(match, recorded.back())) {
                recorded.push_back(match);
                continue;
            }
            auto at = std::upper_bound(recorded.begin(), recorded.end(), match, before);
            const auto index = static_cast<std::size_t>(at - recorded.begin());
            recorded.insert(at, match);
            if (selection_ && selection_->rule_id == rule_id && selection_->index >= index) ++selection_->index;
        }
    }
}

void MatchNavigation::drop_before(std::uint64_t line) {
    for (auto& [rule_id, list] : matches_) {
        auto keep = std::lower_bound(list.begin(), list.end(), line,
                                     [](const MatchPos& m, std::uint64_t l) { return m.line < l; });
        const auto gone = static_cast<std::size_t>(keep - list.begin());
        if (gone == 0) continue;
        list.erase(list.begin(), keep);
        if (selection_ && selection_->rule_id == rule_id) {
            if (selection_->index < gone)
                selection_.reset();
            else
                selection_->index -= gone;
        }
        if (rule_id == rule_id_ && next_pos_) next_pos_ = *next_pos_ >= gone ? *next_pos_ - gone : 0;
    }
}

void MatchNavigation::cursor_moved() { next_pos_ = get_next_from_pos(text_.caret(), rule_id_); }

void MatchNavigation::forget() {
    matches_.clear();
    selection_.reset();
    text_.set_selected_match(std::nullopt);
}

void MatchNavigation::show_selected(const MatchPos& match) {
    text_.set_selected_match(SelectedMatch{match.line, static_cast<std::uint32_t>(std::min<std::uint64_t>(match.start, UINT32_MAX)),
                                           static_cast<std::uint32_t>(std::min<std::uint64_t>(match.end, UINT32_MAX))});
    text_.scroll_to_centre({match.line, match.start});
}

std::optional<std::size_t> MatchNavigation::get_next_from_pos(TextPos pos, const std::string& rule_id) const {
    auto it = matches_.find(rule_id);
    if (it == matches_.end() || it->second.empty()) return std::nullopt;
    const auto& list = it->second;
    auto after = std::upper_bound(list.begin(), list.end(), pos, [](const TextPos& p, const MatchPos& m) {
        return p.line != m.line ? p.line < m.line : p.byte < m.start;
    });
    if (after == list.end()) return list.size() - 1;
    return static_cast<std::size_t>(after - list.begin());
}

void MatchNavigation::select_match(const std::string& rule_id, bool forward) {
    auto it = matches_.find(rule_id);
    if (it == matches_.end()) return;
    const auto& list = it->second;

    if (selection_) {
        auto [selected_rule, i] = *selection_;
        if (selected_rule != rule_id) {
            // Switching rules: the step starts from the match selected in the other rule.
            auto other = matches_.find(selected_rule);
            if (other != matches_.end() && i < other->second.size()) {
                const MatchPos& previous = other->second[i];
                next_pos_ = get_next_from_pos({previous.line, previous.start}, rule_id);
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
        if (next < list.size()) {
            show_selected(list[next]);
        } else {
            text_.set_selected_match(std::nullopt);
        }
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
        show_selected(list[index]);
        selection_ = Selection{rule_id, index};
    }
}

bool MatchNavigation::select_on_line(const std::string& rule_id, std::uint64_t line) {
    auto it = matches_.find(rule_id);
    if (it == matches_.end()) return false;
    const auto& list = it->second;
    auto at = std::lower_bound(list.begin(), list.end(), line, [](const MatchPos& m, std::uint64_t l) { return m.line < l; });
    if (at == list.end() || at->line != line) return false;
    show_selected(*at);
    selection_ = Selection{rule_id, static_cast<std::size_t>(at - list.begin())};
    next_pos_.reset();
    return true;
}

std::optional<MatchPos> MatchNavigation::selected_match() const {
    if (!selection_) return std::nullopt;
    auto it = matches_.find(selection_->rule_id);
    if (it == matches_.end() || selection_->index >= it->second.size()) return std::nullopt;
    return it->second[selection_->index];
}

void MatchNavigation::clear_result_selection_data() {
    if (selection_) text_.set_selected_match(std::nullopt);
    selection_.reset();
    matches_.clear();
}

}  // namespace corvane
