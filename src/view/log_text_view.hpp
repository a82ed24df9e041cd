#pragma once
// The text area of a tab: a read-only source view with line numbers and a minimap, one tag per
// rule, the selected-match tag and line bookmarks. Keeps the match table and talks to the tab's
// ingestion task through the rule channel.

#include "ingest/rule_channel.hpp"
#include "model/search_result.hpp"
#include "model/ui_channel.hpp"
#include "rules/highlighter.hpp"
#include "view/log_reader_factory.hpp"

#include <gtksourceview/gtksource.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/scrolledwindow.h>
#include <gtksourceviewmm/buffer.h>
#include <gtksourceviewmm/view.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

inline constexpr const char* CURRENT_CURSOR_TAG = "CURRENT_CURSOR";
inline constexpr const char* BOOKMARK_CATEGORY = "BOOKMARK";

// Starts a tab's ingestion task; the program spawns it on the task runtime.
using TaskStarter = std::function<void(std::unique_ptr<LogReader>, TabCallback, RuleReceiver,
                                       std::chrono::milliseconds)>;
void spawn_on_runtime(std::unique_ptr<LogReader> reader, TabCallback callback, RuleReceiver rules,
                      std::chrono::milliseconds period);

// The minimap: a GtkSourceMap, which gtksourceviewmm does not wrap.
class SourceMap : public Gsv::View {
public:
    SourceMap() : Gsv::View(GTK_SOURCE_VIEW(gtk_source_map_new())) {}
    GtkSourceMap* map_gobj() { return GTK_SOURCE_MAP(gobj()); }
};

class LogTextView {
public:
    using MatchTable = std::map<std::string, std::vector<MatchPos>>;
    struct Selection {
        std::string rule_id;
        std::size_t index = 0;
        bool operator==(const Selection&) const = default;
    };
    struct Bookmark {
        std::uint32_t line = 0;
        Glib::RefPtr<Gtk::TextMark> mark;
    };

    LogTextView();
    ~LogTextView();
    LogTextView(const LogTextView&) = delete;
    LogTextView& operator=(const LogTextView&) = delete;

    Gtk::Widget& widget() { return container_; }
    Gsv::View& view() { return view_; }
    Glib::RefPtr<Gsv::Buffer> buffer() const { return buffer_; }
    SourceMap& minimap() { return map_; }

    // Creates the rule channel, applies the initial rules (the first RulesUpdate) and starts the
    // ingestion task with a reader for `source`. Without a reader the tab stays empty; when the
    // factory could not open the source, its error text is returned.
    std::optional<std::string> start(const LogSource& source, std::vector<Highlighter> rules,
                                     TabCallback callback, const ReaderFactory& open_reader,
                                     const TaskStarter& start_task, std::chrono::milliseconds period);
    // Asks the ingestion task to stop.
    void stop();
    // Asks the ingestion task to start its source over; it clears the text when it does.
    void restart_source(RestartAt where);

    // True when applying `rules` would make the task search the whole text again.
    bool needs_research(const std::vector<Highlighter>& rules) const;
    // Brings tags in line with `rules` and tells the task what changed.
    void apply_rules(std::vector<Highlighter> rules);
    const std::vector<Highlighter>& rules() const { return rules_; }

    // True when the result was computed with the rules this view shows now; only then do its
    // matches count.
    bool is_current(const SearchResult& result) const { return result.generation >= generation_; }
    // Appends the text of a Data message and colours and records its matches. A result computed
    // with older rules only appends its text and asks for a fresh search of the whole text;
    // returns true then, and the tab's counters must start again from 0.
    // Large texts, and re-searches with many matches, go in in slices over the next main-loop
    // iterations.
    bool append_data(SearchResult result);
    // Inserts every slice still waiting. Any message that reads or changes the buffer is
    // handled after this.
    void flush_pending();
    bool has_pending() const { return !pending_.empty(); }
    // Empties the text and forgets the matches (the task's file was truncated).
    void clear_text();
    // Empties the text, the match table and the selection; bookmarks stay.
    void clear();

    void cursor_moved();
    void set_bookmark(std::uint16_t key);
    void goto_bookmark(std::uint16_t key);
    void follow_tail(bool on);

    // Match navigation.
    void set_nav_rule_id(std::string id) { nav_rule_id_ = std::move(id); }
    const std::string& nav_rule_id() const { return nav_rule_id_; }
    std::pair<Gtk::TextIter, Gtk::TextIter> get_bounds_for_match(const MatchPos& match) const;
    void set_or_remove_selected_match(const MatchPos& match, bool on);
    std::optional<std::size_t> get_next_from_pos(const Gtk::TextIter& pos,
                                                 const std::string& rule_id) const;
    void select_match(const std::string& rule_id, bool forward);
    void clear_result_selection_data();

    // State, for the tab and for tests.
    const MatchTable& matches() const { return matches_; }
    const std::optional<Selection>& selection() const { return selection_; }
    std::optional<std::size_t> next_pos() const { return next_pos_; }
    const std::map<std::uint16_t, Bookmark>& bookmarks() const { return bookmarks_; }
    bool following() const { return follow_.has_value(); }
    std::uint64_t generation() const { return generation_; }

private:
    void scroll_to_centre(const Gtk::TextIter& iter);
    void scroll_to_end();
    void schedule_scroll_to_end();
    void send_update(RulesUpdate update);
    // Clears the matches and sends the whole text to be searched again with the current rules.
    void request_research();
    // Sends `update` with the whole text, which is copied a slice per main-loop iteration:
    // a copy of a big text in one go would stall the window. Text appended meanwhile is part of
    // what is copied.
    void start_research(RulesUpdate update);
    bool gather_next_slice();
    // Sends the update being gathered without its text (the text went away or a newer
    // re-search replaces it); its rule changes must still reach the task.
    void cancel_research();
    void insert(SearchResult& result);
    void tag(const SearchResult& result);
    bool insert_next_slice();
    void drop_pending();
    // Tells the ingestion task that `count` Data messages have been taken in.
    void data_taken(std::uint32_t count);
    void all_slices_taken();

    Glib::RefPtr<Gtk::TextTagTable> tag_table_;
    Glib::RefPtr<Gsv::Buffer> buffer_;
    Gsv::View view_;
    SourceMap map_;
    Glib::RefPtr<Gtk::CssProvider> map_css_;
    Glib::RefPtr<Gtk::CssProvider> scrubber_css_;
    Gtk::ScrolledWindow scrolled_;
    Gtk::Box container_{Gtk::ORIENTATION_HORIZONTAL, 0};

    std::optional<sigc::connection> follow_;
    sigc::connection follow_size_;
    sigc::connection follow_scroll_;  // a pending scroll to the end
    std::vector<Highlighter> rules_;
    bool rules_applied_ = false;
    std::string nav_rule_id_;
    std::optional<RuleSender> rules_tx_;
    bool task_running_ = false;
    // Increases with every update that carries text (see RulesUpdate::generation).
    std::uint64_t generation_ = 0;
    MatchTable matches_;
    std::optional<Selection> selection_;
    std::optional<std::size_t> next_pos_;
    std::map<std::uint16_t, Bookmark> bookmarks_;
    // Slices of appended text not inserted yet, and the idle that inserts them.
    std::deque<SearchResult> pending_;
    sigc::connection feeding_;
    std::uint32_t untaken_ = 0;  // Data whose slices are still waiting
    // The re-search whose text is being copied, the text so far, and up to which character.
    std::optional<RulesUpdate> research_;
    std::string gathered_;
    int gathered_chars_ = 0;
    sigc::connection gathering_;
    std::uint32_t result_offset_ = 0;  // line offset of the result being inserted
};

}  // namespace corvane
