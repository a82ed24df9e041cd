#pragma once
// The text area of a tab: the tab's text store, the widget that draws the lines on screen with
// line numbers, bookmark icons and the rules' colours, and the overview beside it. Shows what it
// is given; what goes in, and when, is up to the tab (ResultFeed, MatchNavigation).

#include "ingest/rules_diff.hpp"
#include "rules/search_result.hpp"
#include "store/line_projection.hpp"
#include "store/text_store.hpp"
#include "view/log_overview.hpp"
#include "view/log_text_widget.hpp"
#include "view/scoped_connection.hpp"
#include "view_model/rule_ranks.hpp"

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvane {

// The name the selected match is painted under, above every rule.
inline constexpr const char* CURRENT_CURSOR_TAG = "CURRENT_CURSOR";
// Clearing at least this much text gives the freed memory back to the system.
inline constexpr std::uint64_t TRIM_AFTER_CLEAR_BYTES = 8 * 1024 * 1024;

// What the matches pane lists: the lines of one rule, of every highlight rule, or the
// bookmarked ones (always only lines the text shows).
struct PaneChoice {
    enum class Kind { Rule, AllHighlights, Bookmarks };
    Kind kind = Kind::Rule;
    std::string rule_id;  // Kind::Rule
    bool operator==(const PaneChoice&) const = default;
};

class LogTextView {
public:
    LogTextView();
    ~LogTextView();
    LogTextView(const LogTextView&) = delete;
    LogTextView& operator=(const LogTextView&) = delete;

    Gtk::Widget& widget() { return container_; }
    LogTextWidget& text() { return text_; }
    const LogTextWidget& text() const { return text_; }
    LogOverview& overview() { return overview_; }
    TextStore& store() { return store_; }
    const TextStore& store() const { return store_; }
    // The lines the text shows: the store's, less those exclude rules hide.
    const LineProjection& shown() const { return shown_; }

    // Brings the colours in line with an edit of the rules: each rule paints in its colour at its
    // rank; what the changed rules matched comes off the text (the re-search finds it anew).
    // Exclude rules paint nothing: the lines they match are hidden.
    void apply_rule_tags(const RulesDiff& diff);
    // The colour a rule paints with; nullopt when it has none or is not shown.
    std::optional<std::string> rule_colour(const std::string& rule_id) const;
    // Where a rule's colour shows when matches overlap: higher wins (CURRENT_CURSOR_TAG, the
    // selected match, above all); nullopt for a rule not shown or without a colour.
    std::optional<std::size_t> paint_rank(const std::string& rule_id) const;

    // Appends whole lines at the end; returns the number of the first of them. Lines over the
    // retention limit go from the front, with their bookmarks. With `matches_follow` the lines
    // are shown once tag_matches has recorded their matches (which decide whether they are).
    // With `source` the text is what those bytes of a file decode to: the store keeps an index
    // of them and lets the text go.
    std::uint64_t append(std::string&& text, bool matches_follow = false,
                         const std::optional<FileSpan>& source = std::nullopt);
    // Puts whole lines that came before the text (a file read back to its start) in front of its
    // first line, as append does at the end; returns the number of the first of them (nullopt
    // when the text has no room before it: it was not started for that).
    std::optional<std::uint64_t> prepend(std::string&& text, bool matches_follow = false,
                                         const std::optional<FileSpan>& source = std::nullopt);
    // The text will start inside its file, lines before it coming in at the front: an empty
    // text numbers its lines so that they fit before it.
    void expect_earlier_lines() {
        if (store_.empty() && store_.origin()) store_.start_numbers_at(EARLIER_LINES_BASE);
    }
    // The text reaches back to its file's first line: line numbers are known from now on.
    void mark_beginning();
    // Colours the matches of `result`, whose line 0 is line `first_line` of the text.
    void tag_matches(const SearchResult& result, std::uint64_t first_line);
    // Records the text's own colours of lines appended or put in front (see TextStore::add_styles).
    void add_styles(const std::vector<LineStyleSpan>& styles, std::uint64_t first_line) {
        store_.add_styles(styles, first_line);
    }
    // Draws the text's own colours, in the text and in the pane, or not.
    void show_colours(bool on) {
        text_.set_show_styles(on);
        pane_text_.set_show_styles(on);
    }
    // Empties the text; bookmarks stay.
    void clear_text();
    // The whole text shown, lines ended by line feeds.
    std::string all_text() const;

    // Positions below are in the store's line numbers.
    void set_selected_match(std::optional<SelectedMatch> match);
    // Where the caret is; `on_caret_moved` hears of every click or key that moved it.
    TextPos caret() const;
    void on_caret_moved(std::function<void()> f) { text_.on_caret_moved(std::move(f)); }

    void set_bookmark(std::uint16_t key);
    void goto_bookmark(std::uint16_t key);
    // Keeps the end of the text in view while on.
    void follow_tail(bool on);
    // A line not shown scrolls to the next one shown.
    void scroll_to_centre(TextPos pos);
    // Puts the caret at `pos` (the next line shown when it is hidden).
    void place_caret(TextPos pos);
    // Scrolls so that `line` (or the next one shown) is the top line.
    void scroll_to_top(std::uint64_t line);
    // A bookmark of the last session, kept while its line is.
    void restore_bookmark(std::uint16_t key, std::uint64_t line);

    // Bookmark key -> line.
    const std::map<std::uint16_t, std::uint64_t>& bookmarks() const { return bookmarks_; }
    bool following() const { return following_; }
    // Whether the end of the text is in view.
    bool at_end();

    // The matches pane's lines: what it lists (nothing while it is hidden), its text widget and
    // its overview-free scrolled window.
    void set_pane_choice(std::optional<PaneChoice> choice);
    const std::optional<PaneChoice>& pane_choice() const { return pane_choice_; }
    const LineProjection& pane_lines() const { return pane_lines_; }
    LogTextWidget& pane_text() { return pane_text_; }
    Gtk::Widget& pane_widget() { return pane_scrolled_; }
    // The store line of the pane's caret line, when it has lines.
    std::optional<std::uint64_t> pane_caret_line() const;
    // Puts the pane's caret on `line` (a store line it lists, or the next one) and shows it.
    void pane_show_line(std::uint64_t line);
    // Lines shown and lines listed changed.
    void on_lines_changed(std::function<void()> f) { lines_changed_ = std::move(f); }

private:
    // The store changed: projections and widgets follow. `rebuild` when matches changed on
    // lines already shown, which may hide or list them anew; without `restyle` only new lines
    // came in, with their own matches, and the lines drawn keep their looks.
    void text_changed(bool rebuild = false, bool restyle = true);
    void bookmarks_changed();
    // Lets go of text decoded from the file beyond the cache's size; gives freed memory back to
    // the system now and then.
    void trim_cache();
    void selected_match_changed();
    LineFilter pane_filter() const;
    std::vector<RuleKey> hidden_rules() const;
    static void on_size_allocate(GtkWidget*, GdkRectangle*, LogTextView* self);

    TextStore store_;
    RuleRanks ranks_;
    LineProjection shown_{store_};
    LineProjection pane_lines_{store_};
    LogTextWidget text_{shown_, ranks_};
    LogOverview overview_{shown_, ranks_, text_};
    LogTextWidget pane_text_{pane_lines_, ranks_};
    Gtk::ScrolledWindow scrolled_;
    Gtk::ScrolledWindow pane_scrolled_;
    Gtk::Box container_{Gtk::ORIENTATION_HORIZONTAL, 0};
    bool following_ = false;
    bool lines_pending_ = false;  // appended, waiting for their matches
    // Store lines in [covered_begin_, covered_end_) are in the projections.
    std::uint64_t covered_begin_ = 0;
    std::uint64_t covered_end_ = 0;
    gulong size_handler_ = 0;
    std::map<std::uint16_t, std::uint64_t> bookmarks_;
    std::optional<SelectedMatch> selected_match_;  // in store lines
    std::set<RuleKey> exclude_keys_;
    std::set<RuleKey> highlight_keys_;
    std::optional<PaneChoice> pane_choice_;
    std::function<void()> lines_changed_;
    ScopedConnection trim_timer_;
    std::uint64_t trimmed_ = 0;  // bytes let go since memory was last given back
};

}  // namespace corvane
