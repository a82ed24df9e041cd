#include "view/log_text_view.hpp"

#include "runtime/glib_ptr.hpp"
#include "view/buffer_positions.hpp"

namespace corvane {

namespace {

// The minimap draws the text in a 1 px font, greyed out.
constexpr const char* MINIMAP_CSS =
    "\n            #minimap {\n                  font: 1px \"Monospace\";\n"
    "                  color: rgba(1,1,1,0.5);\n            }\n        ";
constexpr guint APPLICATION_PRIORITY = 600;
// The map's viewport box ("scrubber") is drawn over the map; the theme's opaque selection colour
// would hide the lines under it.
constexpr const char* SCRUBBER_CSS = "#minimap.scrubber { background-color: rgba(114,159,207,0.25); }";

void set_tag_background(GtkTextTag* tag, const std::optional<std::string>& color) {
    if (color)
        g_object_set(tag, "background", color->c_str(), nullptr);
    else
        g_object_set(tag, "background-set", FALSE, nullptr);
}

// Keeps the minimap from pointing at a destroyed view when GTK tears the widgets down first.
void detach_map(GtkWidget*, gpointer map) { gtk_source_map_set_view(GTK_SOURCE_MAP(map), nullptr); }

}  // namespace

LogTextView::LogTextView()
    : tag_table_(Gtk::TextTagTable::create()),
      buffer_(Gsv::Buffer::create(tag_table_)),
      view_(buffer_) {
    auto cursor_tag = Gtk::TextTag::create(CURRENT_CURSOR_TAG);
    cursor_tag->property_background() = "rgba(114,159,207,1)";
    tag_table_->add(cursor_tag);
    cursor_tag->set_priority(tag_table_->get_size() - 1);

    GObjectPtr<GtkSourceMarkAttributes> attributes(gtk_source_mark_attributes_new());
    gtk_source_mark_attributes_set_icon_name(attributes.get(), "pan-end-symbolic");
    gtk_source_view_set_mark_attributes(view_.gobj(), BOOKMARK_CATEGORY, attributes.get(), 10);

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
    gtk_source_map_set_view(map_.map_gobj(), nullptr);
}

void LogTextView::apply_rule_tags(const RulesDiff& diff) {
    GtkTextTagTable* table = tag_table_->gobj();
    for (const std::string& id : diff.update.removed) {
        if (GtkTextTag* tag = gtk_text_tag_table_lookup(table, id.c_str()))
            gtk_text_tag_table_remove(table, tag);
    }
    for (const Highlighter& rule : diff.update.added) {
        std::string id = rule.id_text();
        if (gtk_text_tag_table_lookup(table, id.c_str()) != nullptr) continue;
        GObjectPtr<GtkTextTag> tag(gtk_text_tag_new(id.c_str()));
        set_tag_background(tag.get(), rule.color);
        gtk_text_tag_table_add(table, tag.get());
        int size = gtk_text_tag_table_get_size(table);
        // System rules sit just below the selected-match tag, all others lowest.
        gtk_text_tag_set_priority(tag.get(), rule.isSystem ? size - 2 : 0);
    }
    for (const Highlighter& rule : diff.kept) {
        if (GtkTextTag* tag = gtk_text_tag_table_lookup(table, rule.id_text().c_str()))
            set_tag_background(tag, rule.color);
    }
    // What the changed rules matched no longer holds; the re-search tags it anew.
    GtkTextBuffer* buffer = GTK_TEXT_BUFFER(buffer_->gobj());
    for (const Highlighter& rule : diff.update.changed) {
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gtk_text_buffer_remove_tag_by_name(buffer, rule.id_text().c_str(), &start, &end);
    }
}

std::uint32_t LogTextView::append(const std::string& text) {
    GtkTextBuffer* buffer = GTK_TEXT_BUFFER(buffer_->gobj());
    auto first_line = static_cast<std::uint32_t>(gtk_text_buffer_get_line_count(buffer) - 1);
    if (text.empty()) return first_line;
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, text.data(), static_cast<gint>(text.size()));
    return first_line;
}

void LogTextView::tag_matches(const SearchResult& result, std::uint32_t first_line) {
    GtkTextBuffer* buffer = GTK_TEXT_BUFFER(buffer_->gobj());
    BufferPositions positions(buffer);
    GtkTextTagTable* table = tag_table_->gobj();
    for (const auto& [rule_id, list] : result.matches) {
        GtkTextTag* tag = gtk_text_tag_table_lookup(table, rule_id.c_str());
        if (tag == nullptr) continue;
        for (const MatchPos& match : list) {
            GtkTextIter start = positions.at(match.line + first_line, match.start);
            GtkTextIter end = positions.at(match.line + first_line, match.end);
            gtk_text_buffer_apply_tag(buffer, tag, &start, &end);
        }
    }
}

LogTextView::Lines LogTextView::copy_lines(int from, int max_chars) const {
    GtkTextBuffer* buffer = GTK_TEXT_BUFFER(buffer_->gobj());
    GtkTextIter start, end;
    gtk_text_buffer_get_iter_at_offset(buffer, &start, from);
    gtk_text_buffer_get_iter_at_offset(buffer, &end, from + max_chars);
    // Whole lines: the copy ends at a line start (or at the end of the text).
    if (!gtk_text_iter_starts_line(&end)) gtk_text_iter_forward_line(&end);
    return Lines{take_string(gtk_text_buffer_get_text(buffer, &start, &end, FALSE)), gtk_text_iter_get_offset(&end),
                 static_cast<bool>(gtk_text_iter_is_end(&end))};
}

void LogTextView::clear_text() { buffer_->set_text(""); }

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
        if (follow_.connected()) return;  // already following: one handler, so one "off" stops it
        // Every change of the text's measured height (text appended, lines laid out) and every
        // new allocation keeps the end in view.
        follow_ = view_.get_vadjustment()->signal_changed().connect([this] { schedule_scroll_to_end(); });
        follow_size_ = view_.signal_size_allocate().connect(
            [this](Gtk::Allocation&) { schedule_scroll_to_end(); });
        schedule_scroll_to_end();
    } else {
        follow_.reset();
        follow_size_.reset();
        follow_scroll_.reset();
    }
}

}  // namespace corvane
