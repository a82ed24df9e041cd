/*
 * Builds one log tab: a toolbar, an info bar and a pane stacked over the text view, and a reading
 * task started through `link_`. Every message for the tab comes through `handle`, which first
 * flushes text still being inserted in slices and then hands it to `handle_view` for toolbar and
 * menu actions or `handle_text_view` for what the task reports. Search results go to `feed_` and
 * are counted on the toolbar rows, except lines earlier than a user's clear. Flags such as
 * `opening_`, `cleared_by_user_`, `restart_asked_`, `window_` and `behind_` carry state from one
 * message to the next. `update_info_bar` turns them into the single message the bar shows.
 */
#include "view/log_view.hpp"

#include "ingest/rotated_set.hpp"
#include "ingest/rules_diff.hpp"
#include "view/size_text.hpp"
#include "view/source_description.hpp"

#include <gdk/gdk.h>
#include <glibmm/main.h>
#include <gtkmm/headerbar.h>

#include <algorithm>
#include <utility>
#include <variant>

namespace corvane {

namespace {

// How often at most the toolbar's text size changes while lines come in.
constexpr unsigned TEXT_SIZE_PERIOD_MS = 300;

// Merges several lambdas into one visitor, so that `std::visit` picks the lambda whose parameter
// matches the variant's alternative.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Clang 14 does not deduce aggregate template arguments yet.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The tab's own rules win; otherwise a new tab takes the library's rules for new tabs, and without
// a library the built-in defaults.
std::vector<Highlighter> rules_of(const TabSpec& tab, const RuleLibrary* library) {
    if (tab.rules) return *tab.rules;
    return library ? library->new_tab_rules() : get_default_highlighters();
}

TabMessage to_tab_msg(TextViewMessage msg) { return tab_msg::TextViewMsg{std::move(msg)}; }

// For example, verb "open" with a file source gives "Could not open <path>: <error>"; any other
// source is called "the logs".
std::string source_error_text(const char* verb, const LogSource& source, const std::string& error) {
    if (const auto* file = std::get_if<FileSource>(&source))
        return std::string("Could not ") + verb + " " + display_path(file->path) + ": " + error;
    return std::string("Could not ") + verb + " the logs: " + error;
}

// Ctrl+digit sets a bookmark, Alt+digit goes to it; the key's hardware code names the bookmark.
gboolean on_bookmark_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    // Only keys 1 to 9 count. With both Ctrl and Alt held, both messages are sent. Returning FALSE
    // in every case lets the key go on to the text widget's other handlers.
    if (event->keyval < GDK_KEY_1 || event->keyval > GDK_KEY_9) return FALSE;
    guint16 keycode = 0;
    // An event without a hardware code sends nothing.
    if (!gdk_event_get_keycode(reinterpret_cast<GdkEvent*>(event), &keycode)) return FALSE;
    const TabCallback& callback = *static_cast<TabCallback*>(data);
    if (event->state & GDK_CONTROL_MASK) callback(to_tab_msg(text_view_msg::SetBookmark{keycode}));
    if (event->state & GDK_MOD1_MASK) callback(to_tab_msg(text_view_msg::GotoBookmark{keycode}));
    return FALSE;
}
// GLib calls this when the handler's closure goes away, freeing the heap copy of the callback made
// in `connect_text_view_signals`.
void delete_callback(gpointer data, GClosure*) { delete static_cast<TabCallback*>(data); }

}  // namespace

// Works out the rules once and passes them to the constructor below, which needs them both for the
// toolbar and for `rules_`.
LogView::LogView(const TabSpec& tab, TabCallback callback, Glib::RefPtr<Gtk::AccelGroup> accel_group,
                 const Options& options)
    : LogView(rules_of(tab, options.rule_library), tab, std::move(callback), accel_group, options) {}

LogView::LogView(std::vector<Highlighter> rules, const TabSpec& tab, TabCallback callback,
                 const Glib::RefPtr<Gtk::AccelGroup>& accel_group, const Options& options)
    : callback_(std::move(callback)),
      source_(tab.source),
      rules_(rules),
      toolbar_(rules, callback_, accel_group),
      selected_rule_id_(SEARCH_RULE_ID),
      rule_library_(options.rule_library) {
    // `rules_` is kept sorted by id, here and in `apply_rules`, so each `diff_rules` call compares
    // two lists in the same order.
    sort_by_id(rules_);
    connect_text_view_signals();
    // A restored tab takes back its colours, structured view and JSON keys before any widget that
    // shows them is built.
    if (tab.place) {
        colours_ = tab.place->colours;
        structured_ = tab.place->structured;
        json_keys_ = tab.place->json_keys;
        hidden_keys_ = tab.place->hidden_keys;
        // Keys were looked for when the tab was first shown.
        first_lines_seen_ = structured_ || !json_keys_.empty();
    }
    // The first rules reach the task before it has read anything: there is no text to search
    // again. The toolbar already has their rows. With them goes how the tab shows its lines.
    RulesDiff first = diff_rules({}, rules_);
    // Diffed against no rules, every rule is new, so the text view gets a tag for each.
    text_view_.apply_rule_tags(first);
    // The line format goes on the store before the task starts, so the first lines are already
    // shown as records.
    if (structured_) {
        auto format = std::make_shared<const LineFormat>(LineFormat{true, hidden_keys_});
        text_view_.store().set_line_format(format);
        first.update.format = std::move(format);
    }
    // Nothing is sent when the first rules change no matches and no format is set.
    if (first.changes_matches() || first.update.format) feed_.send_rules(std::move(first.update), false);
    // The task starts before the rest of the tab is built. An error is kept so the info bar can
    // report it further down.
    auto error = start_task(options);
    if (const auto* pods = std::get_if<KubernetesSource>(&source_)) {
        toolbar_.add_timestamps_toggle(pods->timestamps);
        // A previous instance's log is one finished stream: nothing to list.
        if (pods->previous.empty()) toolbar_.row().pack_end(stream_list_.button(), Gtk::PACK_SHRINK);
    }
    // Built after the restore above, so the buttons start from the tab's restored choices.
    look_ = std::make_unique<TextLookButtons>(callback_, colours_, structured_, json_keys_, hidden_keys_);
    look_->pack_into(toolbar_.row());
    text_view_.show_colours(colours_);
    // The toolbar, the info bar and the pane go into the root in this order.
    root_.add(toolbar_.row());
    root_.add(info_bar_.widget());
    root_.add(pane_.widget());
    // Runs each time the store's lines change. The timer is connected only when none is pending
    // and returns false, so it fires once: the size text is updated at most once per period.
    text_view_.on_lines_changed([this] {
        if (pane_.shown()) update_pane_header();
        // A big first read goes in in slices, after the message that brought it.
        if (!first_lines_seen_) look_at_first_lines();
        if (!text_size_update_.connected())
            text_size_update_ = Glib::signal_timeout().connect(
                [this] {
                    update_text_size();
                    return false;
                },
                TEXT_SIZE_PERIOD_MS);
    });
    // Without this the tab would just stay empty; the log record alone reaches no user.
    if (error) open_error_ = source_error_text("open", tab.source, error->message);
    // The first tab tells what became of a broken rules file.
    if (rule_library_) notice_ = rule_library_->take_notice();
    // The rotated set is offered only for a file that opened without error and is not already read
    // as a set.
    if (const auto* file = std::get_if<FileSource>(&source_); file && !file->rotated_set && !error)
        rotated_offer_ = rotated_set(file->path);
    // A tab with nothing to report leaves the info bar as it is.
    if (error || notice_ || !rotated_offer_.empty()) update_info_bar();
    rule_list_.add_highlighters(rules);
    // The place is restored last, once the text view, rules and info bar exist.
    if (tab.place) restore_place(*tab.place);
}

LogView::~LogView() = default;

std::optional<Error> LogView::start_task(const Options& options) {
    // Without an `open_reader` the link is told "no reader", but the tab reports no error.
    ReaderOrError reader = options.open_reader ? options.open_reader(source_) : ReaderOrError(Error{"no reader"});
    if (auto* error = std::get_if<Error>(&reader)) {
        link_.no_task(error->message);
        // A tab built without a reader on purpose has no error to show.
        if (!options.open_reader) return std::nullopt;
        return *error;
    }
    // Reaching here means the variant holds a reader, so `std::get<0>` cannot throw.
    link_.start(std::move(std::get<0>(reader)), callback_, options.start_task, options.period);
    return std::nullopt;
}

Gtk::Widget& LogView::root() { return root_; }

void LogView::close() { link_.stop(); }

// The error replaces any earlier read error; the info bar shows it unless an error above it in the
// order is set.
void LogView::show_read_error(const std::string& error) {
    read_error_ = source_error_text("read", source_, error);
    update_info_bar();
}

void LogView::clear_read_error() {
    // Nothing to clear: the info bar is not rebuilt.
    if (!read_error_) return;
    read_error_.reset();
    update_info_bar();
}

// Shows one message only, the first that applies, in order: save, open and read errors, the
// in-memory warning, source problems, the rules-file notice, the bytes behind, the read progress,
// the structured offer, then the rotated offer. Otherwise the bar is hidden. For example, a read
// error hides the "behind" warning until it is cleared. Button actions capture a copy of
// `callback_`, never `this`.
void LogView::update_info_bar() {
    if (save_error_) {
        info_bar_.show(*save_error_, Gtk::MESSAGE_ERROR);
    } else if (open_error_) {
        info_bar_.show(*open_error_, Gtk::MESSAGE_ERROR);
    } else if (read_error_) {
        info_bar_.show(*read_error_, Gtk::MESSAGE_ERROR);
    } else if (kept_in_memory_) {
        info_bar_.show(*kept_in_memory_, Gtk::MESSAGE_WARNING);
    } else if (!source_status_.problems.empty()) {
        std::string text;
        // Joins the problems with a newline between each two, none before the first.
        for (const auto& line : source_status_.problems) text += (text.empty() ? "" : "\n") + line;
        info_bar_.show(text, Gtk::MESSAGE_WARNING);
    } else if (notice_) {
        TabCallback callback = callback_;
        info_bar_.show(*notice_, Gtk::MESSAGE_WARNING,
                       {{"_Dismiss", [callback] { callback(tab_msg::ViewMsg{view_msg::DismissNotice{}}); }}});
    } else if (behind_ > 0) {
        TabCallback callback = callback_;
        info_bar_.show(megabytes_text(behind_) + " behind the end of the file", Gtk::MESSAGE_WARNING,
                       {{"_Jump to end", [callback] { callback(tab_msg::ViewMsg{view_msg::JumpToEnd{}}); }}});
    } else if (window_) {
        // The fraction is shown over size, e.g. 25 MB of 100 MB gives 0.25. A size of 0 is taken
        // as 1, so the fraction is 0 rather than a division by zero.
        info_bar_.show_progress("Reading " + size_of_text(window_->shown, window_->size),
                                static_cast<double>(window_->shown) / static_cast<double>(std::max<std::uint64_t>(window_->size, 1)),
                                rotated_set_buttons());
    } else if (structured_offer_) {
        TabCallback callback = callback_;
        info_bar_.show("The lines are JSON records: they can be shown as time, level, message and fields",
                       Gtk::MESSAGE_INFO,
                       {{"Show _structured", [callback] { callback(tab_msg::ViewMsg{view_msg::StructuredView{true}}); }},
                        {"_Dismiss", [callback] { callback(tab_msg::ViewMsg{view_msg::StructuredView{false}}); }}});
    } else if (!rotated_offer_.empty()) {
        TabCallback callback = callback_;
        auto buttons = rotated_set_buttons();
        buttons.push_back({"_Dismiss", [callback] { callback(tab_msg::ViewMsg{view_msg::RotatedSet{false}}); }});
        info_bar_.show("Older files of this log, left by log rotation, are beside it", Gtk::MESSAGE_INFO,
                       std::move(buttons));
    } else {
        info_bar_.hide();
    }
}

void LogView::update_text_size() {
    const TextStore& store = text_view_.store();
    // An empty store shows no size text.
    const std::string text = store.empty() ? std::string() : size_and_lines_text(store.byte_size(), store.line_count());
    // The label is set only when its text differs.
    if (toolbar_.text_size().get_text() != text) toolbar_.text_size().set_text(text);
}

std::vector<TabInfoBar::Button> LogView::rotated_set_buttons() const {
    // Gives no button without an offer, else the single button that opens the set.
    if (rotated_offer_.empty()) return {};
    TabCallback callback = callback_;
    return {{rotated_set_button_label(rotated_offer_),
             [callback] { callback(tab_msg::ViewMsg{view_msg::RotatedSet{true}}); }}};
}

void LogView::open_rotated_set() {
    auto* file = std::get_if<FileSource>(&source_);
    // Only a file not already read as a rotated set can be switched.
    if (file == nullptr || file->rotated_set) return;
    // The session keeps the tab as the set from now on.
    file->rotated_set = true;
    rotated_offer_.clear();
    // Marks the restart as asked for, so the `ClearText` that follows clears the match counts.
    restart_asked_ = true;
    link_.request_restart(RestartAt::RotatedSet);
    update_info_bar();
}

std::vector<Highlighter> LogView::current_rules() const {
    // A rule list that does not give a list of highlighters yields no rules.
    auto rules = rule_list_.get_highlighter();
    if (auto* list = std::get_if<std::vector<Highlighter>>(&rules)) return *list;
    return {};
}

void LogView::connect_text_view_signals() {
    TabCallback callback = callback_;
    text_view_.on_caret_moved([callback] { callback(to_tab_msg(text_view_msg::CursorMoved{})); });
    // The key handler gets its own heap copy of the callback, freed by `delete_callback` along
    // with the handler.
    g_signal_connect_data(text_view_.text().gobj(), "key-press-event", G_CALLBACK(on_bookmark_key),
                          new TabCallback(callback_), delete_callback, GConnectFlags(0));
}

void LogView::handle(TabMessage msg) {
    // Text still being inserted in slices goes in first: everything else sees the whole text.
    auto* text_msg = std::get_if<tab_msg::TextViewMsg>(&msg);
    // Every message but `Data` flushes first, so that it sees the whole text.
    if (text_msg == nullptr || !std::holds_alternative<text_view_msg::Data>(text_msg->msg))
        feed_.flush_pending();
    std::visit(Overloaded{
                   [this](tab_msg::ApplyRules&) { apply_tab_rules(); },
                   [this](tab_msg::ViewMsg& m) { handle_view(std::move(m.msg)); },
                   [this](tab_msg::TextViewMsg& m) { handle_text_view(std::move(m.msg)); },
               },
               msg);
}

void LogView::apply_tab_rules() {
    auto rules = rule_list_.get_highlighter();
    auto* list = std::get_if<std::vector<Highlighter>>(&rules);
    // When the rule list gives no list of highlighters, the current rules stay as they are.
    if (list == nullptr) return;
    apply_rules(std::move(*list));
}

void LogView::apply_rules(std::vector<Highlighter> rules) {
    sort_by_id(rules);
    // The diff is taken against the old rules before `rules_` is replaced.
    RulesDiff diff = diff_rules(rules_, rules);
    rules_ = std::move(rules);
    // The matches found so far no longer hold: the whole text is searched again, and the
    // counters start again from 0.
    bool research = diff.changes_matches();
    // Only a change to what matches clears the counts and sends the rules to the task. Other
    // changes still reach the toolbar and the text view's tags.
    if (research) toolbar_.clear_counts();
    toolbar_.apply_rules(diff);
    text_view_.apply_rule_tags(diff);
    if (research) feed_.send_rules(std::move(diff.update), true);
}

void LogView::handle_view(ViewMessage msg) {
    std::visit(Overloaded{
                   [this](view_msg::SearchTextChanged& m) { search_text_ = std::move(m.text); },
                   [this](view_msg::Search&) {
                       // A search with no pattern sets an empty regex, which clears the search
                       // rule.
                       rule_list_.set_regex(search_pattern(search_text_, search_regex_).value_or(std::string()));
                       apply_tab_rules();
                   },
                   [this](view_msg::SearchRegexChanged& m) {
                       search_regex_ = m.on;
                       // A search in effect is done again, its text now taken the other way.
                       auto search = std::find_if(rules_.begin(), rules_.end(),
                                                  [](const Highlighter& r) { return r.id_text() == SEARCH_RULE_ID; });
                       // Searching again only when the search rule holds a non-empty pattern: an
                       // empty search stays empty.
                       if (search != rules_.end() && search->regex.value_or("") != "") handle_view(view_msg::Search{});
                   },
                   [this](view_msg::SaveAs&) { save_as(); },
                   [this](view_msg::ClearSearch&) {
                       rule_list_.set_regex("");
                       apply_tab_rules();
                   },
                   [this](view_msg::ShowRules&) { show_rules(); },
                   [this](view_msg::FollowTail& m) { text_view_.follow_tail(m.on); },
                   [this](view_msg::NextMatch&) {
                       // Next and Previous select a match of the selected rule, which the pane
                       // then shows when it is open.
                       navigation_.select_match(selected_rule_id_, true);
                       match_selected();
                   },
                   [this](view_msg::PrevMatch&) {
                       navigation_.select_match(selected_rule_id_, false);
                       match_selected();
                   },
                   [this](view_msg::SelectRule& m) {
                       // The chosen rule drives both navigation and the pane when it lists that
                       // rule's matches.
                       selected_rule_id_ = m.rule_id;
                       navigation_.set_rule_id(std::move(m.rule_id));
                       update_pane();
                   },
                   [this](view_msg::ShowMatches& m) {
                       pane_.set_shown(m.on);
                       update_pane();
                   },
                   [this](view_msg::PaneSource&) { update_pane(); },
                   [this](view_msg::PaneJump&) { jump_to_pane_line(); },
                   [this](view_msg::SavePaneLines&) { save_pane_lines(); },
                   // The dispatcher opens the tab again with the other choice.
                   [](view_msg::ShowTimestamps&) {},
                   [](view_msg::OpenPreviousLog&) {},
                   [this](view_msg::ShowColours& m) {
                       colours_ = m.on;
                       text_view_.show_colours(m.on);
                   },
                   // The dispatcher opens the tab again for a change; what reaches the tab is the
                   // offer declined.
                   [this](view_msg::StructuredView&) {
                       structured_offer_ = false;
                       update_info_bar();
                   },
                   [](view_msg::JsonFields&) {},
                   [this](view_msg::DismissNotice&) {
                       notice_.reset();
                       update_info_bar();
                   },
                   [this](view_msg::RotatedSet& m) {
                       if (m.open) {
                           open_rotated_set();
                       } else {
                           rotated_offer_.clear();
                           update_info_bar();
                       }
                   },
                   [this](view_msg::Clear&) {
                       // The cleared text stays empty of earlier lines: `cleared_by_user_` keeps
                       // them out until a `ClearText` resets it.
                       toolbar_.clear_counts();
                       feed_.clear();
                       cleared_by_user_ = true;
                       window_.reset();
                       update_info_bar();
                   },
                   [this](view_msg::JumpToEnd&) {
                       // Set so that the `ClearText` the restart brings clears the match counts.
                       restart_asked_ = true;
                       link_.request_restart(RestartAt::LastWindow);
                   },
               },
               msg);
}

// The tab's Rules window: created once, only ever hidden. Closing it re-applies the edited
// rules through the channel, so the apply runs after the message being handled now.
void LogView::show_rules() {
    // The dialog and the rule-sets menu are built on the first call only; later calls just show
    // the dialog again.
    if (!rules_window_) {
        rules_window_ = std::make_unique<Gtk::Dialog>();
        Gtk::Dialog& dialog = *rules_window_;
        dialog.set_modal(true);
        dialog.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
        dialog.set_default_size(400, 200);
        auto* header = Gtk::manage(new Gtk::HeaderBar());
        header->set_title("Rules");
        header->set_show_close_button(true);
        dialog.set_titlebar(*header);
        if (rule_library_) {
            rule_sets_ = std::make_unique<RuleSetsMenu>(dialog, rule_list_, *rule_library_);
            dialog.get_content_area()->pack_start(rule_sets_->widget(), false, false);
        }
        dialog.get_content_area()->pack_start(rule_list_.widget(), true, true);
        TabCallback callback = callback_;
        // Returning true stops the default handling, so the dialog is hidden rather than
        // destroyed. Connected with `after = false`, this runs before the default handler.
        // `dialog` is captured by reference and lives as long as `rules_window_`.
        dialog.signal_delete_event().connect(
            [callback, &dialog](GdkEventAny*) {
                callback(tab_msg::ApplyRules{});
                dialog.hide();
                return true;
            },
            false);
    }
    rules_window_->show_all();
}

void LogView::handle_text_view(TextViewMessage msg) {
    std::visit(Overloaded{
                   [this](text_view_msg::Data& m) { on_data(std::move(m.result)); },
                   [this](text_view_msg::ClearText&) {
                       // A start over that the user asked for counts the text it shows anew.
                       if (std::exchange(restart_asked_, false)) toolbar_.clear_counts();
                       // The text is cleared for a fresh read: the user's clear no longer holds,
                       // and `opening_` makes the next reads keep to the end.
                       feed_.clear_text();
                       cleared_by_user_ = false;
                       opening_ = true;
                       window_.reset();
                       behind_ = 0;
                       update_info_bar();
                   },
                   [this](text_view_msg::CursorMoved&) { navigation_.cursor_moved(); },
                   [this](text_view_msg::SetBookmark& m) { text_view_.set_bookmark(m.key); },
                   [this](text_view_msg::GotoBookmark& m) { text_view_.goto_bookmark(m.key); },
                   [this](text_view_msg::Window& m) {
                       // Emptied by the user: the lines before what it showed stay out.
                       if (cleared_by_user_) return;
                       // Fewer bytes shown than the file holds means it is read from its end, with
                       // earlier lines still to come.
                       if (m.shown < m.size) {
                           // Read from its end first: the lines before come in at the front.
                           text_view_.expect_earlier_lines();
                           window_ = m;
                       } else {
                           text_view_.mark_beginning();
                           window_.reset();
                           // With the whole file in, the saved place can be applied.
                           apply_restored_place();
                       }
                       update_info_bar();
                   },
                   [this](text_view_msg::Behind& m) {
                       behind_ = m.bytes;
                       update_info_bar();
                   },
                   [this](text_view_msg::ReadFailed& m) { show_read_error(m.error); },
                   [this](text_view_msg::ReadRecovered&) { clear_read_error(); },
                   [this](text_view_msg::KeptInMemory& m) {
                       // An empty error clears the warning; otherwise the message is set anew.
                       kept_in_memory_.reset();
                       if (!m.error.empty())
                           kept_in_memory_ = "New lines are kept in memory, not on disk: " + m.error;
                       update_info_bar();
                   },
                   [this](text_view_msg::Status& m) {
                       source_status_ = std::move(m.status);
                       stream_list_.update(source_status_);
                       update_info_bar();
                   },
               },
               msg);
}

void LogView::update_pane() {
    // A hidden pane lists nothing.
    if (!pane_.shown()) {
        text_view_.set_pane_choice(std::nullopt);
        return;
    }
    PaneChoice choice;
    // Pane source 1 lists all highlights and 2 the bookmarks; any other value lists the selected
    // rule's matches.
    switch (pane_.source()) {
        case 1: choice.kind = PaneChoice::Kind::AllHighlights; break;
        case 2: choice.kind = PaneChoice::Kind::Bookmarks; break;
        default: choice.rule_id = selected_rule_id_; break;
    }
    text_view_.set_pane_choice(choice);
    update_pane_header();
}

void LogView::update_pane_header() {
    switch (pane_.source()) {
        case 1: pane_.update_header("All highlight rules"); return;
        case 2: pane_.update_header("Bookmarked lines"); return;
        default: break;
    }
    std::string name = "No rule";
    // A rule with no toolbar row is shown as "No rule".
    if (auto row = toolbar_.get_rule_iter(selected_rule_id_))
        name = Glib::ustring((**row)[toolbar_.columns().name]);
    pane_.update_header(name);
}

void LogView::jump_to_pane_line() {
    const auto line = text_view_.pane_caret_line();
    if (!line) return;
    // The caret goes to the start of the chosen line.
    text_view_.place_caret({*line, 0});
    // The chosen rule's match on it is selected, as Next selects one; otherwise the line is
    // centred.
    if (pane_.source() != 0 || !navigation_.select_on_line(selected_rule_id_, *line))
        text_view_.scroll_to_centre({*line, 0});
}

void LogView::match_selected() {
    // Only with the pane shown and a match selected does the pane follow the selection.
    if (!pane_.shown() || !navigation_.selection()) return;
    if (auto match = navigation_.selected_match()) text_view_.pane_show_line(match->line);
}

void LogView::on_data(SearchResult result) {
    // Lines before a text the user emptied are not taken in: nor counted.
    if (feed_.is_current(result) && !(result.earlier && cleared_by_user_)) {
        for (const auto& [rule_id, list] : result.matches) {
            if (list.empty()) continue;
            // An exclude rule's matches are the lines it hides: nothing to count.
            const bool exclude = std::any_of(rules_.begin(), rules_.end(), [&](const Highlighter& rule) {
                return rule.is_exclude() && rule.id_text() == rule_id;
            });
            if (exclude) continue;
            // Rules without a toolbar row are not counted.
            if (auto row = toolbar_.get_rule_iter(rule_id)) toolbar_.add_cnt(*row, list.size());
        }
    }
    // A file opens at its end: while its first reads come in, the view stays on the last lines
    // unless the user moved away from them (or a session put it elsewhere).
    const bool new_text = !result.full_rescan && !result.earlier;
    // Computed before `append_data`, since after appending, the view would no longer be at the
    // end.
    const bool stick = opening_ && new_text && !restored_top_line_ &&
                       (text_view_.store().empty() || text_view_.at_end());
    // A read that is earlier lines, has no source, or is shorter than `READ_CHUNK_LIMIT` means the
    // reader has caught up. A full chunk means more may follow, so `opening_` stays on.
    if (opening_ && !result.full_rescan &&
        (result.earlier || !result.source || result.source->size() < READ_CHUNK_LIMIT))
        opening_ = false;  // caught up with the end
    feed_.append_data(std::move(result));
    if (!first_lines_seen_) look_at_first_lines();
    // Scrolls after the lines are in, so the end scrolled to includes them.
    if (stick) text_view_.text().scroll_to_end();
    // The saved top line and bookmarks are tried again after each read until they are applied.
    if (restored_top_line_ || !restored_bookmarks_.empty()) apply_restored_place();
}

void LogView::look_at_first_lines() {
    // Runs once per tab, the first time the store has lines. It samples up to 100 lines and
    // collects at most 64 distinct JSON keys in the order first seen. The structured offer is made
    // only when the sample is mostly JSON objects.
    constexpr std::uint64_t SAMPLE_LINES = 100;
    constexpr std::size_t MAX_KEYS = 64;
    const TextStore& store = text_view_.store();
    if (store.empty()) return;
    // Set before the JSON check, so a sample that is not JSON is not looked at again.
    first_lines_seen_ = true;
    std::vector<std::string> lines;
    // The sample stops at the store's end: a store of 30 lines gives 30.
    for (std::uint64_t l = store.first_line(); l < std::min(store.end_line(), store.first_line() + SAMPLE_LINES); ++l)
        lines.emplace_back(store.line(l));
    for (const std::string& line : lines)
        for (std::string& key : json_keys(line))
            if (json_keys_.size() < MAX_KEYS && std::find(json_keys_.begin(), json_keys_.end(), key) == json_keys_.end())
                json_keys_.push_back(std::move(key));
    // The string views point into `lines`, which outlives the call.
    if (!mostly_json_objects(std::vector<std::string_view>(lines.begin(), lines.end()))) return;
    structured_offer_ = true;
    update_info_bar();
}

}  // namespace corvane
