#include "view/log_text_view.hpp"

#include <malloc.h>

#include <set>

namespace corvane {

LogTextView::LogTextView() {
    scrolled_.set_hexpand(true);
    scrolled_.set_vexpand(true);
    gtk_container_add(GTK_CONTAINER(scrolled_.gobj()), text_.gobj());
    container_.add(scrolled_);
    gtk_container_add(GTK_CONTAINER(container_.gobj()), overview_.gobj());
    size_handler_ = g_signal_connect_after(text_.gobj(), "size-allocate", G_CALLBACK(on_size_allocate), this);
}

LogTextView::~LogTextView() { g_signal_handler_disconnect(text_.gobj(), size_handler_); }

void LogTextView::on_size_allocate(GtkWidget*, GdkRectangle*, LogTextView* self) {
    if (self->following_) self->text_.scroll_to_end();
}

void LogTextView::apply_rule_tags(const RulesDiff& diff) {
    for (const std::string& id : diff.update.removed) {
        const RuleKey key = store_.rule_key(id);
        ranks_.remove(key);
        store_.drop_rule(id);
        text_.set_rule_colour(key, std::nullopt);
        overview_.set_rule_colour(key, std::nullopt);
    }
    auto paint = [this](const Highlighter& rule, bool added) {
        const RuleKey key = store_.rule_key(rule.id_text());
        if (added)
            ranks_.add(key, rule.isSystem, rule.color);
        else
            ranks_.set_colour(key, rule.color);
        text_.set_rule_colour(key, rule.color);
        overview_.set_rule_colour(key, rule.color);
    };
    for (const Highlighter& rule : diff.update.added) paint(rule, true);
    for (const Highlighter& rule : diff.kept) paint(rule, false);
    // What the changed rules matched no longer holds; the re-search finds it anew.
    for (const Highlighter& rule : diff.update.changed) store_.drop_rule(rule.id_text());
    text_changed();
}

std::optional<std::string> LogTextView::rule_colour(const std::string& rule_id) const {
    auto key = store_.find_rule_key(rule_id);
    return key ? ranks_.colour(*key) : std::nullopt;
}

std::optional<std::size_t> LogTextView::paint_rank(const std::string& rule_id) const {
    if (rule_id == CURRENT_CURSOR_TAG) return ranks_.paint_rank(SELECTED_MATCH);
    auto key = store_.find_rule_key(rule_id);
    return key ? ranks_.paint_rank(*key) : std::nullopt;
}

std::uint64_t LogTextView::append(std::string&& text) {
    if (text.empty()) return store_.end_line();
    const std::uint64_t first = store_.adopt(std::move(text));
    // Bookmarks go with the lines they mark.
    const std::uint64_t kept = store_.first_line();
    if (std::erase_if(bookmarks_, [kept](const auto& entry) { return entry.second < kept; }) > 0)
        bookmarks_changed();
    text_changed();
    return first;
}

void LogTextView::tag_matches(const SearchResult& result, std::uint64_t first_line) {
    if (result.matches.empty()) return;
    // Only the rules the tab shows: an answer may still name a rule that is gone.
    for (const auto& [rule_id, list] : result.matches) {
        auto key = store_.find_rule_key(rule_id);
        if (key && ranks_.contains(*key)) store_.add_matches(rule_id, list, first_line);
    }
    text_changed();
}

void LogTextView::clear_text() {
    const bool big = store_.byte_size() >= TRIM_AFTER_CLEAR_BYTES;
    store_.clear();
    text_.set_selected_match(std::nullopt);
    text_changed();
    // The text was allocated by the ingestion task on whichever worker ran it; freed, it stays
    // in that worker's arena and is reused only by that worker. Hand a big text back at once.
    if (big) ::malloc_trim(0);
}

std::string LogTextView::all_text() const {
    if (store_.empty()) return {};
    return store_.text({store_.first_line(), 0}, {store_.end_line(), 0}) + "\n";
}

void LogTextView::text_changed() {
    text_.text_changed();
    overview_.text_changed();
    if (following_) text_.scroll_to_end();
}

void LogTextView::set_selected_match(std::optional<SelectedMatch> match) { text_.set_selected_match(match); }

void LogTextView::set_bookmark(std::uint16_t key) {
    const std::uint64_t line = caret().line;
    bool toggled_off = false;
    if (auto it = bookmarks_.find(key); it != bookmarks_.end()) {
        toggled_off = it->second == line;
        bookmarks_.erase(it);
    }
    if (!toggled_off) bookmarks_[key] = line;
    bookmarks_changed();
}

void LogTextView::bookmarks_changed() {
    std::set<std::uint64_t> lines;
    for (const auto& [key, line] : bookmarks_) lines.insert(line);
    text_.set_bookmarks(lines);
    overview_.set_bookmarks(std::move(lines));
}

void LogTextView::goto_bookmark(std::uint16_t key) {
    auto it = bookmarks_.find(key);
    if (it == bookmarks_.end()) return;
    // A line that no longer exists (the text was cleared) scrolls to the nearest one.
    scroll_to_centre({it->second, 0});
}

void LogTextView::scroll_to_centre(TextPos pos) { text_.scroll_to_centre(pos); }

void LogTextView::follow_tail(bool on) {
    following_ = on;
    if (on) text_.scroll_to_end();
}

}  // namespace corvane
