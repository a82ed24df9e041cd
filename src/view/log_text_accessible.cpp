/*
 * Gives the log text widget an ATK text interface through a subclass of GTK's widget accessible
 * type. Each interface function finds the owning LogTextWidget and answers in character offsets
 * over a text made of every kept line, each followed by a line feed. Offsets are turned into line
 * and byte positions, and back, through the widget's LineProjection; 64-bit counts are clamped to
 * fit ATK's gint. Caret and selection requests change the widget's selection and redraw or scroll
 * it. The functions at the end emit ATK's change signals, so assistive tools follow inserted and
 * removed text and caret moves.
 */
#include "view/log_text_accessible.hpp"

#include "view/log_text_widget.hpp"

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace corvane {

namespace {

// The instance and class structs only embed their parents; their sizes are what GTypeInfo needs.
struct AccessibleInstance {
    GtkWidgetAccessible parent;
};
struct AccessibleClass {
    GtkWidgetAccessibleClass parent_class;
};

// Set at class init, so ref_state_set can chain up to the parent class.
AtkObjectClass* accessible_parent = nullptr;

// Each caller answers with an empty result when this is null.
LogTextWidget* owner_of(AtkText* text) {
    return log_text_widget_of(gtk_accessible_get_widget(GTK_ACCESSIBLE(text)));
}

// ATK offsets are gint: for example, 3,000,000,000 becomes G_MAXINT.
gint clamp_offset(std::uint64_t v) { return static_cast<gint>(std::min<std::uint64_t>(v, G_MAXINT)); }

// The whole text is every kept line followed by a line feed.
std::uint64_t total(const LogTextWidget& w) { return w.lines().char_count(); }

// A negative start means 0, a negative end means the whole text, and both are capped at n. Offset
// n has no position of its own, so the range is read up to offset n-1 and the final line feed is
// added by hand. The string is allocated with GLib, so the caller frees it with g_free.
gchar* text_range(const LogTextWidget& w, gint start, gint end) {
    const std::uint64_t n = total(w);
    const std::uint64_t from = std::min<std::uint64_t>(start < 0 ? 0 : static_cast<std::uint64_t>(start), n);
    const std::uint64_t to = end < 0 ? n : std::min<std::uint64_t>(static_cast<std::uint64_t>(end), n);
    if (from >= to) return g_strdup("");
    const LineProjection& store = w.lines();
    std::string text = store.text(store.pos_at_char(from), store.pos_at_char(std::min(to, n - 1)));
    if (to == n) text.push_back('\n');  // the last line's line feed
    return g_strndup(text.data(), text.size());
}

gchar* get_text(AtkText* text, gint start, gint end) {
    LogTextWidget* w = owner_of(text);
    return w ? text_range(*w, start, end) : g_strdup("");
}

gint get_character_count(AtkText* text) {
    LogTextWidget* w = owner_of(text);
    return w ? clamp_offset(total(*w)) : 0;
}

gunichar get_character_at_offset(AtkText* text, gint offset) {
    LogTextWidget* w = owner_of(text);
    if (!w || offset < 0 || static_cast<std::uint64_t>(offset) >= total(*w)) return 0;
    const TextPos pos = w->lines().pos_at_char(static_cast<std::uint64_t>(offset));
    const std::string_view line = w->lines().line(pos.line);
    // A byte past the line's content is that line's line feed.
    if (pos.byte >= line.size()) return '\n';
    // Invalid UTF-8 yields GLib's negative error codes as the character.
    return g_utf8_get_char_validated(line.data() + pos.byte, static_cast<gssize>(line.size() - pos.byte));
}

gint get_caret_offset(AtkText* text) {
    LogTextWidget* w = owner_of(text);
    return w ? clamp_offset(w->lines().char_offset(w->selection().caret())) : 0;
}

gboolean set_caret_offset(AtkText* text, gint offset) {
    LogTextWidget* w = owner_of(text);
    if (!w) return FALSE;
    // A negative offset goes to 0; `false` moves the caret without extending a selection.
    w->selection().place(w->lines(), w->lines().pos_at_char(static_cast<std::uint64_t>(std::max(offset, 0))), false);
    w->scroll_to_centre(w->selection().caret());
    return TRUE;
}

gint get_n_selections(AtkText* text) {
    LogTextWidget* w = owner_of(text);
    // The widget has at most one selection.
    return w && !w->selection().empty() ? 1 : 0;
}

gchar* get_selection(AtkText* text, gint n, gint* start, gint* end) {
    LogTextWidget* w = owner_of(text);
    *start = *end = 0;
    if (!w || n != 0 || w->selection().empty()) return nullptr;
    // start and end were zeroed above, so they are defined on every early return.
    auto [from, to] = w->selection().bounds();
    *start = clamp_offset(w->lines().char_offset(from));
    *end = clamp_offset(w->lines().char_offset(to));
    return text_range(*w, *start, *end);
}

gboolean set_selection(AtkText* text, gint n, gint start, gint end) {
    LogTextWidget* w = owner_of(text);
    if (!w || n != 0) return FALSE;
    const LineProjection& store = w->lines();
    // The first place call collapses the selection at start; the second, with `true`, extends it
    // to end.
    w->selection().place(store, store.pos_at_char(static_cast<std::uint64_t>(std::max(start, 0))), false);
    w->selection().place(store, store.pos_at_char(static_cast<std::uint64_t>(std::max(end, 0))), true);
    gtk_widget_queue_draw(w->gobj());
    return TRUE;
}

// With one selection at most, adding replaces it.
gboolean add_selection(AtkText* text, gint start, gint end) { return set_selection(text, 0, start, end); }

gboolean remove_selection(AtkText* text, gint n) {
    LogTextWidget* w = owner_of(text);
    if (!w || n != 0) return FALSE;
    // Collapsing at the caret leaves no selection while the caret stays put.
    w->selection().place(w->lines(), w->selection().caret(), false);
    gtk_widget_queue_draw(w->gobj());
    return TRUE;
}

// Where the widget's top left corner is in `coords`.
void widget_origin(GtkWidget* widget, AtkCoordType coords, gint& x, gint& y) {
    x = y = 0;
    // Coordinates are relative to the toplevel; for screen coordinates the toplevel window's
    // origin is added.
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y);
    if (coords == ATK_XY_SCREEN) {
        GdkWindow* window = gtk_widget_get_window(top);
        gint wx = 0, wy = 0;
        if (window) gdk_window_get_origin(window, &wx, &wy);
        x += wx;
        y += wy;
    }
}

// All four outputs start at 0. The width defaults to one character cell, and a line feed keeps
// that width.
void get_character_extents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                           AtkCoordType coords) {
    *x = *y = *width = *height = 0;
    LogTextWidget* w = owner_of(text);
    if (!w || w->lines().empty()) return;
    const TextPos pos = w->lines().pos_at_char(static_cast<std::uint64_t>(std::max(offset, 0)));
    auto [px, py] = w->point_of(pos);
    gint ox = 0, oy = 0;
    widget_origin(w->gobj(), coords, ox, oy);
    *x = ox + static_cast<gint>(std::lround(px));
    *y = oy + static_cast<gint>(std::lround(py));
    *width = w->char_width();
    *height = w->line_height();
    // A tab (or a wide character) is as wide as it is drawn: up to where the next one starts.
    const std::string_view line = w->lines().line(pos.line);
    if (pos.byte < line.size()) {
        const char* next = g_utf8_next_char(line.data() + pos.byte);
        const auto [next_x, next_y] = w->point_of({pos.line, static_cast<std::uint64_t>(next - line.data())});
        // Example: a tab at x 10 whose next character starts at 42 is 32 wide.
        if (next_x > px) *width = static_cast<gint>(std::lround(next_x - px));
    }
}

gint get_offset_at_point(AtkText* text, gint x, gint y, AtkCoordType coords) {
    LogTextWidget* w = owner_of(text);
    if (!w || w->lines().empty()) return -1;
    gint ox = 0, oy = 0;
    widget_origin(w->gobj(), coords, ox, oy);
    const double lx = x - ox, ly = y - oy;
    // Points outside the widget's allocation have no offset, so -1.
    if (lx < 0 || ly < 0 || lx >= gtk_widget_get_allocated_width(w->gobj()) ||
        ly >= gtk_widget_get_allocated_height(w->gobj()))
        return -1;
    TextPos pos = w->pos_at(lx, ly, LogTextWidget::Pick::Character);
    return clamp_offset(w->lines().char_offset(pos));
}

// The attribute is built with g_malloc and g_strdup, so the caller can free it with GLib.
// Prepending reverses the order of the calls.
AtkAttributeSet* add_attribute(AtkAttributeSet* set, const char* name, std::string value) {
    auto* attribute = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
    attribute->name = g_strdup(name);
    attribute->value = g_strdup(value.c_str());
    return g_slist_prepend(set, attribute);
}

AtkAttributeSet* get_run_attributes(AtkText* text, gint offset, gint* start, gint* end) {
    *start = *end = 0;
    LogTextWidget* w = owner_of(text);
    if (!w || offset < 0 || static_cast<std::uint64_t>(offset) >= total(*w)) return nullptr;
    const LineProjection& store = w->lines();
    const TextPos pos = store.pos_at_char(static_cast<std::uint64_t>(offset));
    const std::string_view line = store.line(pos.line);
    if (pos.byte >= line.size()) {  // the line feed: a run of its own
        *start = offset;
        *end = offset + 1;
        return nullptr;
    }
    // The run's byte bounds become offsets on the same line. The colours are 16-bit values joined
    // by commas: 0.5 gives 32768.
    const LogTextWidget::Run run = w->run_at(pos.line, static_cast<std::uint32_t>(pos.byte));
    *start = clamp_offset(store.char_offset({pos.line, run.start}));
    *end = clamp_offset(store.char_offset({pos.line, run.end}));
    auto c16 = [](double v) { return std::to_string(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); };
    auto colour = [&](const GdkRGBA& c) { return c16(c.red) + "," + c16(c.green) + "," + c16(c.blue); };
    AtkAttributeSet* set = nullptr;
    if (run.background)
        set = add_attribute(set, atk_text_attribute_get_name(ATK_TEXT_ATTR_BG_COLOR), colour(*run.background));
    if (run.foreground)
        set = add_attribute(set, atk_text_attribute_get_name(ATK_TEXT_ATTR_FG_COLOR), colour(*run.foreground));
    if (run.bold) set = add_attribute(set, atk_text_attribute_get_name(ATK_TEXT_ATTR_WEIGHT), "700");
    if (run.underline) set = add_attribute(set, atk_text_attribute_get_name(ATK_TEXT_ATTR_UNDERLINE), "single");
    return set;
}

// No attributes are shared by the whole text; each run reports its own.
AtkAttributeSet* get_default_attributes(AtkText*) { return nullptr; }

gchar* get_string_at_offset(AtkText* text, gint offset, AtkTextGranularity granularity, gint* start, gint* end) {
    *start = *end = 0;
    LogTextWidget* w = owner_of(text);
    if (!w || offset < 0 || static_cast<std::uint64_t>(offset) >= total(*w)) return g_strdup("");
    const LineProjection& store = w->lines();
    const TextPos pos = store.pos_at_char(static_cast<std::uint64_t>(offset));
    if (granularity == ATK_TEXT_GRANULARITY_CHAR) {
        *start = offset;
        *end = offset + 1;
    } else {
        // Lines (and anything coarser than a character: a log line is the unit read out).
        *start = clamp_offset(store.char_offset({pos.line, 0}));
        *end = clamp_offset(store.char_offset({pos.line, store.line(pos.line).size()}) + 1);
    }
    return text_range(*w, *start, *end);
}

AtkStateSet* ref_state_set(AtkObject* object) {
    // The parent's states are kept. The text is read-only and spans lines, and its text can be
    // selected.
    AtkStateSet* states = accessible_parent->ref_state_set(object);
    atk_state_set_add_state(states, ATK_STATE_MULTI_LINE);
    atk_state_set_add_state(states, ATK_STATE_SELECTABLE_TEXT);
    atk_state_set_remove_state(states, ATK_STATE_EDITABLE);
    atk_state_set_remove_state(states, ATK_STATE_SINGLE_LINE);
    return states;
}

// Installs each interface function in the vtable.
void text_interface_init(gpointer iface, gpointer) {
    auto* t = static_cast<AtkTextIface*>(iface);
    t->get_text = get_text;
    t->get_character_count = get_character_count;
    t->get_character_at_offset = get_character_at_offset;
    t->get_caret_offset = get_caret_offset;
    t->set_caret_offset = set_caret_offset;
    t->get_n_selections = get_n_selections;
    t->get_selection = get_selection;
    t->add_selection = add_selection;
    t->remove_selection = remove_selection;
    t->set_selection = set_selection;
    t->get_character_extents = get_character_extents;
    t->get_offset_at_point = get_offset_at_point;
    t->get_run_attributes = get_run_attributes;
    t->get_default_attributes = get_default_attributes;
    t->get_string_at_offset = get_string_at_offset;
}

void accessible_class_init(gpointer klass, gpointer) {
    accessible_parent = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
    ATK_OBJECT_CLASS(klass)->ref_state_set = ref_state_set;
}

AtkObject* accessible_of(GtkWidget* widget) {
    return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

}  // namespace

// g_once_init_enter registers the type exactly once, even when several threads ask for it.
GType log_text_accessible_get_type() {
    static gsize type_id = 0;
    if (g_once_init_enter(&type_id)) {
        const GTypeInfo info{
            sizeof(AccessibleClass), nullptr, nullptr, accessible_class_init, nullptr, nullptr,
            sizeof(AccessibleInstance), 0, nullptr, nullptr,
        };
        GType type = g_type_register_static(GTK_TYPE_WIDGET_ACCESSIBLE, "CorvaneLogTextAccessible", &info, GTypeFlags(0));
        const GInterfaceInfo text{text_interface_init, nullptr, nullptr};
        g_type_add_interface_static(type, ATK_TYPE_TEXT, &text);
        g_once_init_leave(&type_id, type);
    }
    return type_id;
}

// Does nothing when the widget is null or has no accessible object.
void log_text_accessible_text_inserted(GtkWidget* widget, std::uint64_t offset, std::uint64_t length) {
    if (AtkObject* a = accessible_of(widget))
        g_signal_emit_by_name(a, "text-changed::insert", clamp_offset(offset), clamp_offset(length));
}

void log_text_accessible_text_removed(GtkWidget* widget, std::uint64_t offset, std::uint64_t length) {
    if (AtkObject* a = accessible_of(widget))
        g_signal_emit_by_name(a, "text-changed::delete", clamp_offset(offset), clamp_offset(length));
}

void log_text_accessible_caret_moved(GtkWidget* widget) {
    AtkObject* a = accessible_of(widget);
    LogTextWidget* w = log_text_widget_of(widget);
    if (!a || !w) return;
    // A caret move is also reported as a selection change, because placing the caret changes the
    // selection.
    g_signal_emit_by_name(a, "text-caret-moved", clamp_offset(w->lines().char_offset(w->selection().caret())));
    g_signal_emit_by_name(a, "text-selection-changed");
}

}  // namespace corvane
