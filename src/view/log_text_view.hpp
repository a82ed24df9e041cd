#pragma once
// The text area of a tab: a read-only source view with line numbers and a minimap, one tag per
// rule, the selected-match tag and line bookmarks. Shows what it is given; what goes in, and
// when, is up to the tab (ResultFeed, MatchNavigation).

#include "ingest/rules_diff.hpp"
#include "rules/search_result.hpp"
#include "view/scoped_connection.hpp"

#include <gtksourceview/gtksource.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/scrolledwindow.h>
#include <gtksourceviewmm/buffer.h>
#include <gtksourceviewmm/view.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvane {

inline constexpr const char* CURRENT_CURSOR_TAG = "CURRENT_CURSOR";
inline constexpr const char* BOOKMARK_CATEGORY = "BOOKMARK";

// The minimap: a GtkSourceMap, which gtksourceviewmm does not wrap.
class SourceMap : public Gsv::View {
public:
    SourceMap() : Gsv::View(GTK_SOURCE_VIEW(gtk_source_map_new())) {}
    GtkSourceMap* map_gobj() { return GTK_SOURCE_MAP(gobj()); }
};

class LogTextView {
public:
    struct Bookmark {
        std::uint32_t line = 0;
        Glib::RefPtr<Gtk::TextMark> mark;
    };
    // Whole lines of the text, copied from a character offset on.
    struct Lines {
        std::string text;
        int end = 0;        // the character offset after them
        bool last = false;  // they reach the end of the text
    };

    LogTextView();
    ~LogTextView();
    LogTextView(const LogTextView&) = delete;
    LogTextView& operator=(const LogTextView&) = delete;

    Gtk::Widget& widget() { return container_; }
    Gsv::View& view() { return view_; }
    Glib::RefPtr<Gsv::Buffer> buffer() const { return buffer_; }
    SourceMap& minimap() { return map_; }

    // Brings the tags in line with an edit of the rules: a tag per rule in the rule's colour;
    // the tags of rules that match differently come off the text.
    void apply_rule_tags(const RulesDiff& diff);

    // Appends `text` at the end; returns the line its first line went on (it continues the
    // text's last, empty line).
    std::uint32_t append(const std::string& text);
    // Tags the matches of `result`, whose line 0 is line `first_line` of the text.
    void tag_matches(const SearchResult& result, std::uint32_t first_line);
    // Up to about `max_chars` characters from offset `from`, extended to the end of a line.
    Lines copy_lines(int from, int max_chars) const;
    // Empties the text; bookmarks stay.
    void clear_text();

    void set_bookmark(std::uint16_t key);
    void goto_bookmark(std::uint16_t key);
    // Keeps the end of the text in view while on.
    void follow_tail(bool on);
    void scroll_to_centre(const Gtk::TextIter& iter);

    const std::map<std::uint16_t, Bookmark>& bookmarks() const { return bookmarks_; }
    bool following() const { return follow_.connected(); }

private:
    void scroll_to_end();
    void schedule_scroll_to_end();

    Glib::RefPtr<Gtk::TextTagTable> tag_table_;
    Glib::RefPtr<Gsv::Buffer> buffer_;
    Gsv::View view_;
    SourceMap map_;
    Glib::RefPtr<Gtk::CssProvider> map_css_;
    Glib::RefPtr<Gtk::CssProvider> scrubber_css_;
    Gtk::ScrolledWindow scrolled_;
    Gtk::Box container_{Gtk::ORIENTATION_HORIZONTAL, 0};

    ScopedConnection follow_;
    ScopedConnection follow_size_;
    ScopedConnection follow_scroll_;  // a pending scroll to the end
    std::map<std::uint16_t, Bookmark> bookmarks_;
};

}  // namespace corvane
