#pragma once
// The text area of a tab: the tab's text store, the widget that draws the lines on screen with
// line numbers, bookmark icons and the rules' colours, and the overview beside it. Shows what it
// is given; what goes in, and when, is up to the tab (ResultFeed, MatchNavigation).

#include "ingest/rules_diff.hpp"
#include "rules/search_result.hpp"
#include "store/text_store.hpp"
#include "view/log_overview.hpp"
#include "view/log_text_widget.hpp"
#include "view_model/rule_ranks.hpp"

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The name the selected match is painted under, above every rule.
inline constexpr const char* CURRENT_CURSOR_TAG = "CURRENT_CURSOR";
// Clearing at least this much text gives the freed memory back to the system.
inline constexpr std::uint64_t TRIM_AFTER_CLEAR_BYTES = 8 * 1024 * 1024;

class LogTextView {
public:
    LogTextView();
    ~LogTextView();
    LogTextView(const LogTextView&) = delete;
    LogTextView& operator=(const LogTextView&) = delete;

    Gtk::Widget& widget() { return container_; }
    LogTextWidget& text() { return text_; }
    LogOverview& overview() { return overview_; }
    TextStore& store() { return store_; }
    const TextStore& store() const { return store_; }

    // Brings the colours in line with an edit of the rules: each rule paints in its colour at its
    // rank; what the changed rules matched comes off the text (the re-search finds it anew).
    void apply_rule_tags(const RulesDiff& diff);
    // The colour a rule paints with; nullopt when it has none or is not shown.
    std::optional<std::string> rule_colour(const std::string& rule_id) const;
    // Where a rule's colour shows when matches overlap: higher wins (CURRENT_CURSOR_TAG, the
    // selected match, above all); nullopt for a rule not shown or without a colour.
    std::optional<std::size_t> paint_rank(const std::string& rule_id) const;

    // Appends whole lines at the end; returns the number of the first of them. Lines over the
    // retention limit go from the front, with their bookmarks.
    std::uint64_t append(std::string&& text);
    // Colours the matches of `result`, whose line 0 is line `first_line` of the text.
    void tag_matches(const SearchResult& result, std::uint64_t first_line);
    // Empties the text; bookmarks stay.
    void clear_text();
    // The whole text kept, lines ended by line feeds.
    std::string all_text() const;

    void set_selected_match(std::optional<SelectedMatch> match);
    // Where the caret is; `on_caret_moved` hears of every click or key that moved it.
    TextPos caret() const { return text_.selection().caret(); }
    void on_caret_moved(std::function<void()> f) { text_.on_caret_moved(std::move(f)); }

    void set_bookmark(std::uint16_t key);
    void goto_bookmark(std::uint16_t key);
    // Keeps the end of the text in view while on.
    void follow_tail(bool on);
    void scroll_to_centre(TextPos pos);

    // Bookmark key -> line.
    const std::map<std::uint16_t, std::uint64_t>& bookmarks() const { return bookmarks_; }
    bool following() const { return following_; }

private:
    void text_changed();
    void bookmarks_changed();
    static void on_size_allocate(GtkWidget*, GdkRectangle*, LogTextView* self);

    TextStore store_;
    RuleRanks ranks_;
    LogTextWidget text_{store_, ranks_};
    LogOverview overview_{store_, ranks_, text_};
    Gtk::ScrolledWindow scrolled_;
    Gtk::Box container_{Gtk::ORIENTATION_HORIZONTAL, 0};
    bool following_ = false;
    gulong size_handler_ = 0;
    std::map<std::uint16_t, std::uint64_t> bookmarks_;
};

}  // namespace corvane
