#include "view/log_text_view.hpp"

#include "ingest/ingestion_task.hpp"
#include "runtime/fatal.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"
#include "rules/sorted_list_compare.hpp"
#include "view/buffer_positions.hpp"
#include "view/result_slices.hpp"

namespace corvane {

namespace {

constexpr const char* LOG_TARGET = "corvane::log_text_view";

// The minimap draws the text in a 1 px font, greyed out.
constexpr const char* MINIMAP_CSS =
    "\n            #minimap {\n                  font: 1px \"Monospace\";\n"
    "                  color: rgba(1,1,1,0.5);\n            }\n        ";
constexpr guint APPLICATION_PRIORITY = 600;
// The map's viewport box ("scrubber") is drawn over the map; the theme's opaque selection colour
// would hide the lines under it.
constexpr const char* SCRUBBER_CSS = "#minimap.scrubber { background-color: rgba(114,159,207,0.25); }";
// Inserting and tagging 64 KiB takes a few milliseconds.
constexpr std::size_t SLICE_BYTES = 64 * 1024;
// Copying the text for a re-search takes about 10 ms per MB.
constexpr int GATHER_CHARS = 1'000'000;
// Applying a tag takes about 7 µs (more while the text is being laid out): a full re-search
// that colours many lines of a large text is applied 2000 matches per main-loop iteration.
constexpr std::size_t SLICE_MATCHES = 2000;
// Above redrawing and layout (120, 125), below input events (0): slices go in back to back,
// each in an iteration of its own.
constexpr int FEED_PRIORITY = G_PRIORITY_HIGH_IDLE + 10;

void set_tag_background(GtkTextTag* tag, const std::optional<std::string>& color) {
    if (color)
        g_object_set(tag, "background", color->c_str(), nullptr);
    else
        g_object_set(tag, "background-set", FALSE, nullptr);
}

bool pattern_or_type_changed(const Highlighter& a, const Highlighter& b) {
    return a.regex != b.regex || a.is_exclude() != b.is_exclude();
}

// Keeps the minimap from pointing at a destroyed view when GTK tears the widgets down first.
void detach_map(GtkWidget*, gpointer map) { gtk_source_map_set_view(GTK_SOURCE_MAP(map), nullptr); }

}  // namespace

void spawn_on_runtime(std::unique_ptr<LogReader> reader, TabCallback callback, RuleReceiver rules,
                      std::chrono::milliseconds period) {
    runtime::Runtime* rt = runtime::current();
    if (rt == nullptr) fatal("No task runtime for the ingestion task");
    spawn_ingestion_task(rt->executor(), std::move(reader), std::move(callback), std::move(rules),
                         period);
}

LogTextView::LogTextView()
    : tag_table_(Gtk::TextTagTable::create()),
      buffer_(Gsv::Buffer::create(tag_table_)),
      view_(buffer_),
      nav_rule_id_(SEARCH_RULE_ID) {
    auto cursor_tag = Gtk::TextTag::create(CURRENT_CURSOR_TAG);
    cursor_tag->property_background() = "rgba(114,159,207,1)";
    tag_table_->add(cursor_tag);
    cursor_tag->set_priority(tag_table_->get_size() - 1);

    GtkSourceMarkAttributes* attributes = gtk_source_mark_attributes_new();
    gtk_source_mark_attributes_set_icon_name(attributes, "pan-end-symbolic");
    gtk_source_view_set_mark_attributes(view_.gobj(), BOOKMARK_CATEGORY, attributes, 10);
    g_object_unref(attributes);

    view_.set_editable(false);
    view_.set_show_line_numbers(true);
    view_.set_child_visible(true);

    GtkSourceMap* map = map_.map_gobj();
    g_object_set(map, "view", view_.gobj(), "buffer", buffer_->gobj(), "width-request", 220,
                 "highlight-current-line", TRUE, "vexpand-set", TRUE, nullptr);
    gtk_widget_set_name(GTK_WIDGET(map), "minimap");
    map_css_ = Gtk::CssProvider::create();
    map_css_->load_from_data(MINIMAP_CSS);
    map_.get_style_context()->add_provider(map_css_, APPLICATION_PRIORITY);
    scrubber_css_ = Gtk::CssProvider::create();
    scrubber_css_->load_from_data(SCRUBBER_CSS);
    // Above the map's own style for its box.
    map_.get_style_context()->add_provider(scrubber_css_, GTK_STYLE_PROVIDER_PRIORITY_USER);
    // The map repaints only its own window where the box was and is: the text window below keeps
    // the old box's pixels, which a translucent box shows as stale lines. The whole map is
    // redrawn instead (from its pixel cache, so it stays cheap).
    view_.get_vadjustment()->signal_value_changed().connect(
        sigc::mem_fun(map_, &Gtk::Widget::queue_draw));
    g_signal_connect_object(view_.gobj(), "destroy", G_CALLBACK(detach_map), map, GConnectFlags(0));

    scrolled_.set_hadjustment(view_.get_hadjustment());
    scrolled_.set_vadjustment(view_.get_vadjustment());
    scrolled_.set_hexpand(true);
    scrolled_.set_vexpand(true);
    scrolled_.add(view_);
    container_.add(scrolled_);
    container_.add(map_);
}

LogTextView::~LogTextView() {
    if (follow_) follow_->disconnect();
    follow_size_.disconnect();
    follow_scroll_.disconnect();
    feeding_.disconnect();
    gathering_.disconnect();
    gtk_source_map_set_view(map_.map_gobj(), nullptr);
}

std::optional<std::string> LogTextView::start(const LogSource& source, std::vector<Highlighter> rules,
                                              TabCallback callback, const ReaderFactory& open_reader,
                                              const TaskStarter& start_task,
                                              std::chrono::milliseconds period) {
    auto [tx, rx] = make_rule_channel();
    rules_tx_.emplace(std::move(tx));
    task_running_ = true;  // the receiver exists until we know better
    apply_rules(std::move(rules));

    ReaderOrError reader = open_reader ? open_reader(source) : ReaderOrError(std::string("no reader"));
    if (auto* error = std::get_if<std::string>(&reader)) {
        logging::get(LOG_TARGET)->error("Could not open file: {}", *error);
        task_running_ = false;  // the receiver and the callback go with `rx` and `callback`
        // A tab built without a reader on purpose has no error to show.
        if (!open_reader) return std::nullopt;
        return *error;
    }
    start_task(std::move(std::get<0>(reader)), std::move(callback), std::move(rx), period);
    return std::nullopt;
}

void LogTextView::stop() {
    if (!rules_tx_) return;
    if (!task_running_) {
        logging::get(LOG_TARGET)->error("Could not send quit msg: the ingestion task is not running");
        return;
    }
    rules_tx_->send_stop();
    task_running_ = false;
}

void LogTextView::restart_source(RestartAt where) {
    if (rules_tx_ && task_running_) rules_tx_->request_restart(where);
}

void LogTextView::send_update(RulesUpdate update) {
    if (!rules_tx_) return;
    if (!task_running_) {
        logging::get(LOG_TARGET)->debug("Could not send apply rules: the ingestion task is not running");
        return;
    }
    rules_tx_->send(std::move(update));
}

bool LogTextView::needs_research(const std::vector<Highlighter>& rules) const {
    if (!rules_applied_) return false;
    std::vector<Highlighter> sorted = rules;
    sort_by_id(sorted);
    for (const ListCompareStep& step : SortedListCompare(rules_, sorted)) {
        if (step.kind != ListCompareStep::Kind::InBoth || pattern_or_type_changed(*step.first, *step.second))
            return true;
    }
    return false;
}

void LogTextView::apply_rules(std::vector<Highlighter> rules) {
    sort_by_id(rules);
    RulesUpdate update;
    bool rules_changed = false;
    GtkTextTagTable* table = tag_table_->gobj();
    GtkTextBuffer* buffer = GTK_TEXT_BUFFER(buffer_->gobj());

    for (const ListCompareStep& step : SortedListCompare(rules_, rules)) {
        switch (step.kind) {
            case ListCompareStep::Kind::OnlyInFirst: {
                std::string id = step.first->id_text();
                update.removed.push_back(id);
                if (GtkTextTag* tag = gtk_text_tag_table_lookup(table, id.c_str()))
                    gtk_text_tag_table_remove(table, tag);
                rules_changed = true;
                break;
            }
            case ListCompareStep::Kind::OnlyInSecond: {
                const Highlighter& new_rule = *step.second;
                update.added.push_back(new_rule);
                std::string id = new_rule.id_text();
                if (gtk_text_tag_table_lookup(table, id.c_str()) == nullptr) {
                    GtkTextTag* tag = gtk_text_tag_new(id.c_str());
                    set_tag_background(tag, new_rule.color);
                    gtk_text_tag_table_add(table, tag);
                    g_object_unref(tag);
                    int size = gtk_text_tag_table_get_size(table);
                    // System rules sit just below the selected-match tag, all others lowest.
                    gtk_text_tag_set_priority(tag, new_rule.isSystem ? size - 2 : 0);
                }
                rules_changed = true;
                break;
            }
            case ListCompareStep::Kind::InBoth: {
                const Highlighter& new_rule = *step.second;
                std::string id = new_rule.id_text();
                GtkTextTag* tag = gtk_text_tag_table_lookup(table, id.c_str());
                if (tag != nullptr) set_tag_background(tag, new_rule.color);
                if (pattern_or_type_changed(*step.first, new_rule)) {
                    update.changed.push_back(new_rule);
                    GtkTextIter start, end;
                    gtk_text_buffer_get_bounds(buffer, &start, &end);
                    gtk_text_buffer_remove_tag_by_name(buffer, id.c_str(), &start, &end);
                    rules_changed = true;
                }
                break;
            }
            case ListCompareStep::Kind::End:
                break;
        }
    }

    // The first application happens before any text exists; every later change of the rule set
    // needs the text searched again, even when the tab had no rules before.
    bool research = rules_changed && rules_applied_;
    rules_ = std::move(rules);
    rules_applied_ = true;
    if (research) {
        clear_result_selection_data();
        update.generation = ++generation_;
        start_research(std::move(update));
    } else if (rules_changed) {
        update.generation = generation_;
        send_update(std::move(update));
    }
}

void LogTextView::request_research() {
    // Text that came while a re-search is being copied is copied with it.
    if (research_) return;
    clear_result_selection_data();
    RulesUpdate update;
    update.generation = ++generation_;
    start_research(std::move(update));
}

void LogTextView::start_research(RulesUpdate update) {
    cancel_research();
    research_ = std::move(update);
    gathered_.clear();
    gathered_chars_ = 0;
    if (gather_next_slice())  // a small text is sent at once
        gathering_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &LogTextView::gather_next_slice),
                                                 FEED_PRIORITY);
}

bool LogTextView::gather_next_slice() {
    GtkTextBuffer* buffer = GTK_TEXT_BUFFER(buffer_->gobj());
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, gathered_chars_);
    gtk_text_buffer_get_iter_at_offset(buffer, &end, gathered_chars_ + GATHER_CHARS);
    // Whole lines: the slice ends at a line start (or at the end of the text).
    if (!gtk_text_iter_starts_line(&end)) gtk_text_iter_forward_line(&end);
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    gathered_ += text;
    g_free(text);
    gathered_chars_ = gtk_text_iter_get_offset(&end);
    if (!gtk_text_iter_is_end(&end)) return true;

    RulesUpdate update = std::move(*research_);
    research_.reset();
    update.text = std::move(gathered_);
    gathered_ = std::string();
    send_update(std::move(update));
    return false;
}

void LogTextView::cancel_research() {
    gathering_.disconnect();
    if (!research_) return;
    RulesUpdate update = std::move(*research_);
    research_.reset();
    gathered_ = std::string();
    send_update(std::move(update));
}

bool LogTextView::append_data(SearchResult result) {
    bool current = is_current(result);
    if (!current && result.full_rescan) {  // superseded by a later re-search
        data_taken(1);
        return false;
    }

    bool large_text = !result.full_rescan && result.text.size() > SLICE_BYTES;
    bool many_matches = result.full_rescan && match_count(result) > SLICE_MATCHES;
    if (current && (large_text || many_matches)) {
        // Large chunks go in slice by slice, one slice per main-loop iteration, so that no
        // iteration spends long inserting and tagging; so do the matches of a re-search that
        // colours much of the text. The task hears that it was taken in once the last slice
        // is in.
        auto slices = large_text ? split_into_slices(result, SLICE_BYTES)
                                 : split_rescan(result, SLICE_MATCHES);
        for (auto& slice : slices) pending_.push_back(std::move(slice));
        ++untaken_;
        if (!feeding_.connected())
            feeding_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &LogTextView::insert_next_slice),
                                                   FEED_PRIORITY);
        return false;
    }

    flush_pending();
    data_taken(1);
    if (!current) {
        // Computed with rules the view no longer shows: its matches would be wrong or missing.
        insert(result);
        request_research();
        return true;
    }
    insert(result);
    tag(result);
    return false;
}

void LogTextView::data_taken(std::uint32_t count) {
    if (!rules_tx_) return;
    for (std::uint32_t i = 0; i < count; ++i) rules_tx_->data_taken();
}

void LogTextView::all_slices_taken() {
    data_taken(untaken_);
    untaken_ = 0;
}

bool LogTextView::insert_next_slice() {
    if (pending_.empty()) return false;
    SearchResult slice = std::move(pending_.front());
    pending_.pop_front();
    insert(slice);
    tag(slice);
    if (pending_.empty()) all_slices_taken();
    return !pending_.empty();
}

void LogTextView::flush_pending() {
    while (insert_next_slice()) {
    }
    feeding_.disconnect();
}

void LogTextView::drop_pending() {
    pending_.clear();
    feeding_.disconnect();
    all_slices_taken();
}

void LogTextView::insert(SearchResult& result) {
    GtkTextBuffer* buffer = GTK_TEXT_BUFFER(buffer_->gobj());
    // The first line of the text continues the buffer's last (empty) line.
    result_offset_ = result.full_rescan ? 0 : static_cast<std::uint32_t>(gtk_text_buffer_get_line_count(buffer) - 1);
    if (result.text.empty()) return;
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, result.text.data(), static_cast<gint>(result.text.size()));
}

void LogTextView::tag(const SearchResult& result) {
    GtkTextBuffer* buffer = GTK_TEXT_BUFFER(buffer_->gobj());
    BufferPositions positions(buffer);
    GtkTextTagTable* table = tag_table_->gobj();
    for (const auto& [rule_id, list] : result.matches) {
        auto& recorded = matches_[rule_id];
        recorded.reserve(recorded.size() + list.size());
        GtkTextTag* tag = gtk_text_tag_table_lookup(table, rule_id.c_str());
        for (const MatchPos& match : list) {
            MatchPos absolute{match.line + result_offset_, match.start, match.end};
            if (tag != nullptr) {
                GtkTextIter start = positions.at(absolute.line, absolute.start);
                GtkTextIter end = positions.at(absolute.line, absolute.end);
                gtk_text_buffer_apply_tag(buffer, tag, &start, &end);
            }
            recorded.push_back(absolute);
        }
    }
}

void LogTextView::clear_text() {
    cancel_research();
    drop_pending();
    buffer_->set_text("");
    clear_result_selection_data();
}

void LogTextView::clear() {
    cancel_research();
    drop_pending();
    matches_.clear();
    selection_.reset();
    buffer_->set_text("");
}

void LogTextView::cursor_moved() {
    int offset = buffer_->property_cursor_position();
    next_pos_ = get_next_from_pos(buffer_->get_iter_at_offset(offset), nav_rule_id_);
}

void LogTextView::set_bookmark(std::uint16_t key) {
    int offset = buffer_->property_cursor_position();
    int line = buffer_->get_iter_at_offset(offset).get_line();
    Gtk::TextIter line_start = buffer_->get_iter_at_line(line);

    bool toggled_off = false;
    if (auto it = bookmarks_.find(key); it != bookmarks_.end()) {
        toggled_off = it->second.line == static_cast<std::uint32_t>(line);
        buffer_->delete_mark(it->second.mark);
        bookmarks_.erase(it);
    }
    if (!toggled_off) {
        // The C function: the C++ wrapper of create_source_mark drops a reference it does not own.
        GtkSourceMark* mark = gtk_source_buffer_create_source_mark(buffer_->gobj(), nullptr,
                                                                   BOOKMARK_CATEGORY, line_start.gobj());
        bookmarks_[key] = Bookmark{static_cast<std::uint32_t>(line),
                                   Glib::wrap(GTK_TEXT_MARK(mark), true)};
    }
    view_.set_show_line_marks(!bookmarks_.empty());
}

void LogTextView::goto_bookmark(std::uint16_t key) {
    auto it = bookmarks_.find(key);
    if (it == bookmarks_.end()) return;
    // Lines that no longer exist (the text was cleared) scroll to the end.
    scroll_to_centre(buffer_->get_iter_at_line(static_cast<int>(it->second.line)));
}

void LogTextView::scroll_to_centre(const Gtk::TextIter& iter) {
    gtk_text_view_scroll_to_iter(GTK_TEXT_VIEW(view_.gobj()), const_cast<GtkTextIter*>(iter.gobj()),
                                 0.0, TRUE, 0.5, 0.5);
}

void LogTextView::scroll_to_end() {
    auto adjustment = view_.get_vadjustment();
    double bottom = adjustment->get_upper() - adjustment->get_page_size();
    if (adjustment->get_value() < bottom) adjustment->set_value(bottom);
}

void LogTextView::schedule_scroll_to_end() {
    // Scrolling while GTK still lays out a large backlog is what freezes the interface:
    // scrolling to the end iterator lays out every line before it in one iteration (seconds
    // for a large file), and even moving to the bottom of what is measured so far re-draws
    // view and minimap at every step. So the scroll waits at idle priority, below GTK's
    // layout, and runs once the lines are measured; steady tailing of a few lines scrolls
    // within a frame, a large load ends at the bottom.
    if (follow_scroll_.connected()) return;
    follow_scroll_ = Glib::signal_idle().connect(
        [this] {
            scroll_to_end();
            return false;
        },
        Glib::PRIORITY_DEFAULT_IDLE);
}

void LogTextView::follow_tail(bool on) {
    if (on) {
        if (follow_) return;  // already following: one handler, so one "off" stops it
        // Every change of the text's measured height (text appended, lines laid out) and every
        // new allocation keeps the end in view.
        follow_ = view_.get_vadjustment()->signal_changed().connect([this] { schedule_scroll_to_end(); });
        follow_size_ = view_.signal_size_allocate().connect(
            [this](Gtk::Allocation&) { schedule_scroll_to_end(); });
        schedule_scroll_to_end();
    } else if (follow_) {
        follow_->disconnect();
        follow_size_.disconnect();
        follow_scroll_.disconnect();
        follow_.reset();
    }
}

}  // namespace corvane
