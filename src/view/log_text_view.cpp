#include "view/log_text_view.hpp"

#include <malloc.h>

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <set>

namespace corvane {

namespace {

constexpr unsigned TRIM_PERIOD_MS = 500;

// A store position as a position of `lines`: a line it does not show gives the next one shown.
TextPos row_pos(const LineProjection& lines, TextPos pos) {
    const std::uint64_t row = lines.row_at_or_after(StoreLine{pos.line});
    return lines.clamp({row, lines.store_line(row).value == pos.line ? pos.byte : 0});
}

TextPos store_pos(const LineProjection& lines, TextPos pos) {
    if (lines.empty()) return {lines.store().end_line(), 0};
    return {lines.store_line(pos.line).value, pos.byte};
}

bool shows_end(LogTextWidget& text) {
    GtkAdjustment* a = text.vadjustment();
    return a == nullptr ||
           gtk_adjustment_get_value(a) + gtk_adjustment_get_page_size(a) >= gtk_adjustment_get_upper(a) - 1;
}

// What a widget shows before its projection is built anew: kept in store terms.
struct Place {
    TextPos anchor, caret;
    std::uint64_t top = 0;
    bool empty = true;
};

Place place_of(LogTextWidget& text, const LineProjection& lines) {
    if (lines.empty()) return {};
    return {store_pos(lines, text.selection().anchor()), store_pos(lines, text.selection().caret()),
            lines.store_line(text.top_line()).value, false};
}

void restore(LogTextWidget& text, const LineProjection& lines, const Place& place) {
    if (place.empty || lines.empty()) return;
    text.selection().place(lines, row_pos(lines, place.anchor), false);
    text.selection().place(lines, row_pos(lines, place.caret), true);
    text.scroll_to_top(lines.row_at_or_after(StoreLine{place.top}));
}

}  // namespace

LogTextView::LogTextView() {
    scrolled_.set_hexpand(true);
    scrolled_.set_vexpand(true);
    gtk_container_add(GTK_CONTAINER(scrolled_.gobj()), text_.gobj());
    container_.add(scrolled_);
    gtk_container_add(GTK_CONTAINER(container_.gobj()), overview_.gobj());
    size_handler_ = g_signal_connect_after(text_.gobj(), "size-allocate", G_CALLBACK(on_size_allocate), this);
    pane_scrolled_.set_hexpand(true);
    pane_scrolled_.set_vexpand(true);
    gtk_container_add(GTK_CONTAINER(pane_scrolled_.gobj()), pane_text_.gobj());
    atk_object_set_name(gtk_widget_get_accessible(pane_text_.gobj()), "Matching lines");
    // Drawing and reading (scrolling through a big file, the accessible) decode text too.
    trim_timer_ = Glib::signal_timeout().connect(
        [this] {
            trim_cache();
            return true;
        },
        TRIM_PERIOD_MS);
}

void LogTextView::trim_cache() {
    trimmed_ += store_.trim_cache();
    if (trimmed_ >= TRIM_AFTER_CLEAR_BYTES * 8) {
        // Decoded on whichever thread: freed, it would stay with the process.
        ::malloc_trim(0);
        trimmed_ = 0;
    }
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
        exclude_keys_.erase(key);
        highlight_keys_.erase(key);
        text_.set_rule_colour(key, std::nullopt);
        pane_text_.set_rule_colour(key, std::nullopt);
        overview_.set_rule_colour(key, std::nullopt);
    }
    auto paint = [this](const Highlighter& rule, bool added) {
        const RuleKey key = store_.rule_key(rule.id_text());
        // An exclude rule hides its lines: it has no colour to show.
        const std::optional<std::string> colour = rule.is_exclude() ? std::nullopt : rule.color;
        if (added)
            ranks_.add(key, rule.isSystem, colour);
        else
            ranks_.set_colour(key, colour);
        (rule.is_exclude() ? exclude_keys_ : highlight_keys_).insert(key);
        (rule.is_exclude() ? highlight_keys_ : exclude_keys_).erase(key);
        text_.set_rule_colour(key, colour);
        pane_text_.set_rule_colour(key, colour);
        overview_.set_rule_colour(key, colour);
    };
    for (const Highlighter& rule : diff.update.added) paint(rule, true);
    for (const Highlighter& rule : diff.kept) paint(rule, false);
    // What the changed rules matched no longer holds; the re-search finds it anew.
    for (const Highlighter& rule : diff.update.changed) store_.drop_rule(rule.id_text());
    text_changed(true);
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

std::uint64_t LogTextView::append(std::string&& text, bool matches_follow, const std::optional<FileSpan>& source) {
    if (text.empty()) return store_.end_line();
    const std::uint64_t first = store_.adopt(std::move(text), source);
    // Nothing holds a line of the text between messages: what was decoded can go now.
    trim_cache();
    // Bookmarks go with the lines they mark.
    const std::uint64_t kept = store_.first_line();
    std::erase_if(bookmarks_, [kept](const auto& entry) { return entry.second < kept; });
    if (selected_match_ && selected_match_->line < kept) selected_match_.reset();
    lines_pending_ = matches_follow;
    if (!matches_follow) text_changed(false, false);
    return first;
}

std::optional<std::uint64_t> LogTextView::prepend(std::string&& text, bool matches_follow,
                                                  const std::optional<FileSpan>& source) {
    if (text.empty()) return store_.first_line();
    const std::optional<std::uint64_t> first = store_.prepend(std::move(text), source);
    if (!first) return first;
    trim_cache();
    lines_pending_ = matches_follow;
    if (!matches_follow) text_changed(false, false);
    return first;
}

void LogTextView::mark_beginning() {
    if (store_.origin()) return;
    store_.mark_beginning();
    // The gutter shows numbers now.
    text_.text_changed();
    pane_text_.text_changed();
}

void LogTextView::tag_matches(const SearchResult& result, std::uint64_t first_line) {
    // Matches on lines shown already may hide them or list them in the pane: the projections
    // are built anew. New lines are simply taken in.
    bool rebuild = false;
    const LineFilter pane = pane_filter();
    // The store lines the answer has matches on, [from, to].
    std::optional<std::pair<std::uint64_t, std::uint64_t>> span;
    // Only the rules the tab shows: an answer may still name a rule that is gone.
    for (const auto& [rule_id, list] : result.matches) {
        auto key = store_.find_rule_key(rule_id);
        if (!key || !ranks_.contains(*key)) continue;
        store_.add_matches(rule_id, list, first_line);
        if (!list.empty())
            span = {std::min(span ? span->first : UINT64_MAX, first_line + list.front().line),
                    std::max(span ? span->second : 0, first_line + list.back().line)};
        const bool decides = exclude_keys_.count(*key) > 0 ||
                             std::find(pane.rules.begin(), pane.rules.end(), *key) != pane.rules.end();
        if (decides && !list.empty()) {
            // Matches on lines the projections took in already (not lines just put in at
            // either end) change what they show.
            const std::uint64_t from = first_line + list.front().line;
            const std::uint64_t to = first_line + list.back().line;
            if (to >= covered_begin_ && from < covered_end_ && from < store_.end_line()) rebuild = true;
        }
    }
    if (result.matches.empty() && !lines_pending_) return;
    lines_pending_ = false;
    // New text's matches are on its own lines; a search of the text again restyles the lines
    // on screen, but only when it found matches among them: most of its answers are about lines
    // far from them, and laying out and drawing the screen again for each would keep the main
    // loop (and the display server) busy for nothing.
    auto drawn = [&](const LineProjection& lines, const LogTextWidget& text) {
        if (!span || lines.empty()) return false;
        return text.lays_out_any(lines.row_at_or_after(StoreLine{span->first}),
                                 lines.row_at_or_after(StoreLine{span->second + 1}));
    };
    text_changed(rebuild, result.full_rescan && (drawn(shown_, text_) || drawn(pane_lines_, pane_text_)));
}

void LogTextView::clear_text() {
    const bool big = store_.byte_size() >= TRIM_AFTER_CLEAR_BYTES;
    store_.clear();
    selected_match_.reset();
    lines_pending_ = false;
    text_changed();
    // The text was allocated by the ingestion task on whichever worker ran it; freed, it stays
    // in that worker's arena and is reused only by that worker. Hand a big text back at once.
    if (big) ::malloc_trim(0);
}

std::string LogTextView::all_text() const {
    if (shown_.empty()) return {};
    return shown_.text({shown_.first_line(), 0}, {shown_.end_line(), 0}) + "\n";
}

std::vector<RuleKey> LogTextView::hidden_rules() const { return {exclude_keys_.begin(), exclude_keys_.end()}; }

LineFilter LogTextView::pane_filter() const {
    LineFilter filter{LineFilter::Show::Matches, {}, hidden_rules(), {}};
    if (!pane_choice_) return filter;
    switch (pane_choice_->kind) {
        case PaneChoice::Kind::Rule:
            if (auto key = store_.find_rule_key(pane_choice_->rule_id); key && highlight_keys_.count(*key))
                filter.rules.push_back(*key);
            break;
        case PaneChoice::Kind::AllHighlights:
            filter.rules.assign(highlight_keys_.begin(), highlight_keys_.end());
            break;
        case PaneChoice::Kind::Bookmarks:
            filter.show = LineFilter::Show::Bookmarks;
            for (const auto& [key, line] : bookmarks_) filter.bookmarks.insert(line);
            break;
    }
    return filter;
}

void LogTextView::text_changed(bool rebuild, bool restyle) {
    const bool pane_at_end = shows_end(pane_text_);
    const LineFilter shown_filter{LineFilter::Show::All, {}, hidden_rules(), {}};
    const LineFilter pane = pane_filter();
    auto follow = [&](LineProjection& lines, LogTextWidget& text, const LineFilter& filter) {
        if (!rebuild && lines.filter() == filter) {
            lines.sync();
            return;
        }
        const Place place = place_of(text, lines);
        if (lines.filter() == filter)
            lines.rebuild();
        else
            lines.set_filter(filter);
        text.text_changed(lines.take_changed_from());
        restore(text, lines, place);
    };
    follow(shown_, text_, shown_filter);
    follow(pane_lines_, pane_text_, pane);
    covered_begin_ = store_.first_line();
    covered_end_ = store_.end_line();
    bookmarks_changed();
    selected_match_changed();
    text_.text_changed(shown_.take_changed_from(), restyle);
    pane_text_.text_changed(pane_lines_.take_changed_from(), restyle);
    overview_.text_changed();
    if (following_) text_.scroll_to_end();
    if (pane_at_end) pane_text_.scroll_to_end();
    if (lines_changed_) lines_changed_();
}

void LogTextView::set_pane_choice(std::optional<PaneChoice> choice) {
    if (choice == pane_choice_) return;
    pane_choice_ = std::move(choice);
    text_changed();
}

std::optional<std::uint64_t> LogTextView::pane_caret_line() const {
    if (pane_lines_.empty()) return std::nullopt;
    return pane_lines_.store_line(pane_lines_.clamp(pane_text_.selection().caret()).line).value;
}

void LogTextView::pane_show_line(std::uint64_t line) {
    if (pane_lines_.empty()) return;
    const TextPos pos = pane_lines_.clamp({pane_lines_.row_at_or_after(StoreLine{line}), 0});
    pane_text_.place_caret(pos);
    pane_text_.scroll_to_centre(pos);
}

void LogTextView::set_selected_match(std::optional<SelectedMatch> match) {
    selected_match_ = match;
    selected_match_changed();
}

void LogTextView::selected_match_changed() {
    auto in = [this](const LineProjection& lines) -> std::optional<SelectedMatch> {
        if (!selected_match_) return std::nullopt;
        auto row = lines.row_of(StoreLine{selected_match_->line});
        if (!row) return std::nullopt;
        return SelectedMatch{*row, selected_match_->start, selected_match_->end};
    };
    text_.set_selected_match(in(shown_));
    pane_text_.set_selected_match(in(pane_lines_));
}

TextPos LogTextView::caret() const { return store_pos(shown_, shown_.clamp(text_.selection().caret())); }

void LogTextView::set_bookmark(std::uint16_t key) {
    const std::uint64_t line = caret().line;
    bool toggled_off = false;
    if (auto it = bookmarks_.find(key); it != bookmarks_.end()) {
        toggled_off = it->second == line;
        bookmarks_.erase(it);
    }
    if (!toggled_off) bookmarks_[key] = line;
    if (pane_choice_ && pane_choice_->kind == PaneChoice::Kind::Bookmarks)
        text_changed();
    else
        bookmarks_changed();
}

void LogTextView::bookmarks_changed() {
    std::set<std::uint64_t> rows, pane_rows;
    for (const auto& [key, line] : bookmarks_) {
        if (auto row = shown_.row_of(StoreLine{line})) rows.insert(*row);
        if (auto row = pane_lines_.row_of(StoreLine{line})) pane_rows.insert(*row);
    }
    if (rows != text_.bookmarks()) text_.set_bookmarks(rows);
    if (pane_rows != pane_text_.bookmarks()) pane_text_.set_bookmarks(pane_rows);
    overview_.set_bookmarks(std::move(rows));
}

void LogTextView::goto_bookmark(std::uint16_t key) {
    auto it = bookmarks_.find(key);
    if (it == bookmarks_.end()) return;
    // A line that no longer exists (the text was cleared) scrolls to the nearest one.
    scroll_to_centre({it->second, 0});
}

void LogTextView::scroll_to_centre(TextPos pos) { text_.scroll_to_centre(row_pos(shown_, pos)); }

void LogTextView::place_caret(TextPos pos) { text_.place_caret(row_pos(shown_, pos)); }

void LogTextView::scroll_to_top(std::uint64_t line) { text_.scroll_to_top(shown_.row_at_or_after(StoreLine{line})); }

void LogTextView::restore_bookmark(std::uint16_t key, std::uint64_t line) {
    bookmarks_[key] = line;
    bookmarks_changed();
}

bool LogTextView::at_end() { return shows_end(text_); }

void LogTextView::follow_tail(bool on) {
    following_ = on;
    if (on) text_.scroll_to_end();
}

}  // namespace corvane
