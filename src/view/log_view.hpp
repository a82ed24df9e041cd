#pragma once
// One tab: composes its toolbar row, its text, the navigation through its matches and the link
// to its ingestion task, which it starts; keeps its rules and handles its messages.

#include "ingest/ingestion_link.hpp"
#include "ingest/ingestion_task.hpp"
#include "model/log_source.hpp"
#include "model/session.hpp"
#include "model/ui_channel.hpp"
#include "model/ui_message.hpp"
#include "runtime/result.hpp"
#include "view/log_reader_factory.hpp"
#include "view/highlighter_list_view.hpp"
#include "view/log_text_view.hpp"
#include "view/match_navigation.hpp"
#include "view/matches_pane.hpp"
#include "view/result_feed.hpp"
#include "view/rule_sets_menu.hpp"
#include "view/scoped_connection.hpp"
#include "view/stream_list_popover.hpp"
#include "view/tab_info_bar.hpp"
#include "view/text_look_buttons.hpp"
#include "view/toolbar.hpp"

#include <gtkmm/accelgroup.h>
#include <gtkmm/box.h>
#include <gtkmm/dialog.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class LogView {
public:
    // How the tab reads its source: the reader, and the start of the task that reads it (the
    // program's spawns it on the task runtime); tests and benchmarks replace the reader, the
    // task or the cycle. Without a factory the tab has no reader and stays empty.
    struct Options {
        ReaderFactory open_reader;
        TaskStarter start_task;
        std::chrono::milliseconds period = INGEST_PERIOD;
        // The rules kept between runs: a file tab without rules of its own starts with their
        // defaults, and the Rules window can change them. Without it, the built-in rules.
        RuleLibrary* rule_library = nullptr;
    };

    LogView(const TabSpec& tab, TabCallback callback, Glib::RefPtr<Gtk::AccelGroup> accel_group,
            const Options& options);
    ~LogView();
    LogView(const LogView&) = delete;
    LogView& operator=(const LogView&) = delete;

    // The notebook page of the tab.
    Gtk::Widget& root();
    // Tells the tab's ingestion task to stop.
    void close();
    // Handles one message addressed to this tab (main thread, in message order).
    void handle(TabMessage msg);

    // Makes `rules` the tab's rules: the toolbar's rows, the text's tags and the task follow
    // what changed; when matches may differ, the counters start again from 0 and the whole text
    // is searched again.
    void apply_rules(std::vector<Highlighter> rules);

    // Shows in the info bar that the source cannot be read ("Could not read PATH: ERROR"), or
    // hides that message again; for the reader's errors after a successful open.
    void show_read_error(const std::string& error);
    void clear_read_error();

    // Parts and state, for tests.
    LogTextView& text_view() { return text_view_; }
    MatchNavigation& navigation() { return navigation_; }
    ResultFeed& feed() { return feed_; }
    LogViewToolbar& toolbar() { return toolbar_; }
    // The message strip above the text (the source's errors).
    TabInfoBar& info_bar() { return info_bar_; }
    const std::string& search_text() const { return search_text_; }
    const SourceStatus& source_status() const { return source_status_; }
    const LogSource& source() const { return source_; }
    // The tab as the session keeps it (log_view_session.cpp).
    SessionTab session_tab() const;
    StreamListPopover& stream_list() { return stream_list_; }
    const std::string& selected_rule_id() const { return selected_rule_id_; }
    // The rules applied last, ascending by id.
    const std::vector<Highlighter>& applied_rules() const { return rules_; }
    std::vector<Highlighter> current_rules() const;
    HighlighterListView& rule_list() { return rule_list_; }
    MatchesPane& matches_pane() { return pane_; }
    // The Rules window, once ShowRules created it.
    Gtk::Dialog* rules_window() { return rules_window_.get(); }
    // Its row for rules that stay, once the window exists (only with a rule library).
    RuleSetsMenu* rule_sets() { return rule_sets_.get(); }
    TextLookButtons& look_buttons() { return *look_; }
    // JSON-object lines are shown structured.
    bool structured() const { return structured_; }

private:
    LogView(std::vector<Highlighter> rules, const TabSpec& tab, TabCallback callback,
            const Glib::RefPtr<Gtk::AccelGroup>& accel_group, const Options& options);
    // Opens the source and starts the task on it; the error text when the source cannot be opened.
    std::optional<Error> start_task(const Options& options);
    void handle_view(ViewMessage msg);
    void handle_text_view(TextViewMessage msg);
    void on_data(SearchResult result);
    // Applies the rule list of the Rules window.
    void apply_tab_rules();
    void connect_text_view_signals();
    void show_rules();
    // Shows the most important of what the tab has to say about its source.
    void update_info_bar();
    // The button that shows the file's rotated set, while it is offered.
    std::vector<TabInfoBar::Button> rotated_set_buttons() const;
    // Switches the tab to its file's rotated set.
    void open_rotated_set();
    // The pane lists what its header and the toolbar's rule choose, or nothing while hidden.
    void update_pane();
    void update_pane_header();
    // The toolbar says how big the text is now.
    void update_text_size();
    void save_lines_of(const LineProjection& lines, const char* title);
    // Puts the tab where a session left it: its widgets send what they would on a click.
    void restore_place(const TabPlace& place);
    // Restored bookmarks and top line (lines of the file, counted from its first) wait until the
    // text reaches back to the file's first line and holds them.
    void apply_restored_place();
    // Shows the pane's caret line in the text, with the chosen rule's first match on it selected.
    void jump_to_pane_line();
    // Prev/Next moved the selected match: the pane's caret follows.
    void match_selected();
    // Once the first lines are in: whether they are mostly JSON records (the tab then offers its
    // structured view), and the keys they use.
    void look_at_first_lines();
    // Asks for a file and saves the tab's text there, off the main thread (log_view_save.cpp).
    void save_as();
    // The same for the lines the matches pane lists.
    void save_pane_lines();

    TabCallback callback_;
    LogSource source_;
    // Coalesces the text size's updates while lines come in.
    ScopedConnection text_size_update_;
    // What the info bar can say, most important first.
    std::optional<std::string> save_error_;  // of the last save, until one succeeds
    std::optional<std::string> open_error_;
    std::optional<std::string> read_error_;
    std::optional<std::string> kept_in_memory_;  // writing the tab's temporary file fails
    std::optional<std::string> notice_;  // what reading the kept rules found, until dismissed
    // The older files rotation left beside the tab's file (oldest first), while the tab offers
    // to show them.
    std::vector<std::string> rotated_offer_;
    std::uint64_t behind_ = 0;
    SourceStatus source_status_;  // of a pod tab's streams
    std::optional<text_view_msg::Window> window_;
    bool restart_asked_ = false;  // until the text is cleared for it
    bool cleared_by_user_ = false;  // until the text starts over
    bool opening_ = true;  // until the first reads caught up with the source's end
    bool colours_ = true;  // the text's own colours are drawn
    bool structured_ = false;  // JSON-object lines are shown structured
    bool first_lines_seen_ = false;
    bool structured_offer_ = false;  // while the tab offers its structured view
    std::vector<std::string> json_keys_;  // seen in the first lines
    std::vector<std::string> hidden_keys_;
    Gtk::Box root_{Gtk::ORIENTATION_VERTICAL, 0};
    HighlighterListView rule_list_;
    IngestionLink link_;
    LogTextView text_view_;
    MatchNavigation navigation_{text_view_};
    ResultFeed feed_{text_view_, navigation_, link_};
    MatchesPane pane_{text_view_, callback_};
    std::string search_text_;
    std::optional<std::uint64_t> restored_top_line_;
    std::map<std::uint16_t, std::uint64_t> restored_bookmarks_;  // key -> line of the file
    bool search_regex_ = true;  // the search text is a pattern, not text looked for as it is
    std::vector<Highlighter> rules_;  // ascending by id
    LogViewToolbar toolbar_;
    TabInfoBar info_bar_;
    StreamListPopover stream_list_{callback_};  // in the toolbar of pod tabs only
    std::unique_ptr<TextLookButtons> look_;
    std::string selected_rule_id_;
    RuleLibrary* rule_library_;
    // Declared after the rule list: it is destroyed first, while the editor it shows still exists.
    std::unique_ptr<Gtk::Dialog> rules_window_;
    // In the Rules window; declared after it, so it goes first.
    std::unique_ptr<RuleSetsMenu> rule_sets_;
};

}  // namespace corvane
