/*
 * Implements the scrollable log text area as its own GTK drawing-area type, whose C instance
 * points back at its LogTextWidget owner; the draw, input and size callbacks forward to that owner
 * while it is set. The owner draws only the rows in view of a LineProjection. Each visible line,
 * or a column slice of a long one, is laid out with Pango and cached by row, keyed by the text's
 * pointer and size, the slice and a style stamp that colour, selection and caret changes bump.
 * Rule paint runs, the text's own styles and the selection are stacked as Pango attributes in that
 * order. The two GtkAdjustments hold the scroll state that drawing, hit testing, caret moves and
 * scrolling share, and announce_changes tells the accessible of text changes in pieces.
 */
#include "view/log_text_widget.hpp"

#include "view/log_text_accessible.hpp"
#include "view_model/line_slice.hpp"
#include "view_model/paint_runs.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace corvane {

namespace {

// The instance of our GTK widget type: a drawing area that is scrollable.
struct LogTextInstance {
    GtkDrawingArea parent;
    // Null until the LogTextWidget constructor sets it, and null again from its destructor on;
    // every forwarding callback checks it first.
    LogTextWidget* owner;
    // Kept only to answer the GtkScrollable scroll-policy properties; nothing else in this file
    // reads them.
    GtkScrollablePolicy hpolicy;
    GtkScrollablePolicy vpolicy;
};
struct LogTextClass {
    GtkDrawingAreaClass parent_class;
};

// Ids of the four GtkScrollable properties overridden at class init; PROP_0 takes 0, an id GObject
// does not allow for a property.
enum { PROP_0, PROP_HADJUSTMENT, PROP_VADJUSTMENT, PROP_HSCROLL_POLICY, PROP_VSCROLL_POLICY };

// The drawing-area parent class, taken at class init, so the overrides below can chain to its
// size_allocate, style_updated and key_press_event.
GtkWidgetClass* widget_parent = nullptr;
constexpr const char* TYPE_NAME = "CorvaneLogText";
constexpr const char* SELECTED_MATCH_COLOUR = "rgba(114,159,207,1)";
// Pixels on each side of the line numbers in the gutter.
constexpr int GUTTER_PADDING = 6;
// Pixels for the bookmark icon column, reserved in the gutter only while the widget has bookmarks.
constexpr int MARK_WIDTH = 16;
// 1 << 20 = 1,048,576 characters: the most told to the accessible in one insertion, and how far
// behind the text it may fall before text_changed tells it at once rather than on idle.
constexpr std::uint64_t ANNOUNCE_CHARS = 1 << 20;

// Declared ahead because instance_of and the class functions need the type before its definition
// below.
GType log_text_get_type();

// Casts a GObject of this type to its instance struct through GLib's checked cast.
LogTextInstance* instance_of(gpointer p) {
    return G_TYPE_CHECK_INSTANCE_CAST(p, log_text_get_type(), LogTextInstance);
}

// A scrolled window hands its adjustments over through these properties; each one goes to
// set_adjustments with the other adjustment kept as it is. Before the owner is set or after it is
// cleared, the adjustment is not taken.
void set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    LogTextInstance* self = instance_of(object);
    LogTextWidget* owner = self->owner;
    switch (id) {
        case PROP_HADJUSTMENT:
            if (owner) owner->set_adjustments(GTK_ADJUSTMENT(g_value_get_object(value)), owner->vadjustment());
            break;
        case PROP_VADJUSTMENT:
            if (owner) owner->set_adjustments(owner->hadjustment(), GTK_ADJUSTMENT(g_value_get_object(value)));
            break;
        case PROP_HSCROLL_POLICY:
            self->hpolicy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
            break;
        case PROP_VSCROLL_POLICY:
            self->vpolicy = static_cast<GtkScrollablePolicy>(g_value_get_enum(value));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

// Reports the owner's current adjustments, or null without an owner; the policies come from the
// instance itself.
void get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    LogTextInstance* self = instance_of(object);
    switch (id) {
        case PROP_HADJUSTMENT:
            g_value_set_object(value, self->owner ? self->owner->hadjustment() : nullptr);
            break;
        case PROP_VADJUSTMENT:
            g_value_set_object(value, self->owner ? self->owner->vadjustment() : nullptr);
            break;
        case PROP_HSCROLL_POLICY:
            g_value_set_enum(value, self->hpolicy);
            break;
        case PROP_VSCROLL_POLICY:
            g_value_set_enum(value, self->vpolicy);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

// Returns TRUE even when there is no owner, so no further draw handler runs.
gboolean on_draw(GtkWidget* widget, cairo_t* cr) {
    if (LogTextWidget* owner = instance_of(widget)->owner) owner->draw(cr);
    return TRUE;
}
// Returns false without an owner, so the event goes on to other handlers.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event) {
    LogTextWidget* owner = instance_of(widget)->owner;
    return owner && owner->button_press(event);
}
gboolean on_button_release(GtkWidget* widget, GdkEventButton* event) {
    LogTextWidget* owner = instance_of(widget)->owner;
    return owner && owner->button_release(event);
}
gboolean on_motion(GtkWidget* widget, GdkEventMotion* event) {
    LogTextWidget* owner = instance_of(widget)->owner;
    return owner && owner->motion(event);
}
// Keys the owner does not handle (any with Alt, or not a copy, select-all or caret key) go to the
// parent class's handler.
gboolean on_key_press(GtkWidget* widget, GdkEventKey* event) {
    LogTextWidget* owner = instance_of(widget)->owner;
    if (owner && owner->key_press(event)) return TRUE;
    return widget_parent->key_press_event(widget, event);
}
// Chains first so the new allocation is in place before size_changed reads the allocated size for
// the ranges.
void on_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
    widget_parent->size_allocate(widget, allocation);
    if (LogTextWidget* owner = instance_of(widget)->owner) owner->size_changed();
}
// A theme change can change the font: size_changed measures it anew and drops the cached layouts.
void on_style_updated(GtkWidget* widget) {
    widget_parent->style_updated(widget);
    if (LogTextWidget* owner = instance_of(widget)->owner) owner->size_changed();
}

// Overrides the scrollable properties and the draw, input and size vfuncs, and sets the accessible
// type and text role so the widget's accessible is the log text accessible.
void log_text_class_init(gpointer klass, gpointer) {
    widget_parent = GTK_WIDGET_CLASS(g_type_class_peek_parent(klass));
    auto* object_class = G_OBJECT_CLASS(klass);
    object_class->set_property = set_property;
    object_class->get_property = get_property;
    g_object_class_override_property(object_class, PROP_HADJUSTMENT, "hadjustment");
    g_object_class_override_property(object_class, PROP_VADJUSTMENT, "vadjustment");
    g_object_class_override_property(object_class, PROP_HSCROLL_POLICY, "hscroll-policy");
    g_object_class_override_property(object_class, PROP_VSCROLL_POLICY, "vscroll-policy");
    auto* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->draw = on_draw;
    widget_class->button_press_event = on_button_press;
    widget_class->button_release_event = on_button_release;
    widget_class->motion_notify_event = on_motion;
    widget_class->key_press_event = on_key_press;
    widget_class->size_allocate = on_size_allocate;
    widget_class->style_updated = on_style_updated;
    gtk_widget_class_set_accessible_type(widget_class, log_text_accessible_get_type());
    gtk_widget_class_set_accessible_role(widget_class, ATK_ROLE_TEXT);
}

// Both policies start at minimum; the owner is set by the LogTextWidget constructor right after
// g_object_new.
void log_text_instance_init(GTypeInstance* instance, gpointer) {
    auto* self = reinterpret_cast<LogTextInstance*>(instance);
    self->owner = nullptr;
    self->hpolicy = GTK_SCROLL_MINIMUM;
    self->vpolicy = GTK_SCROLL_MINIMUM;
}

// Registers the type once, guarded by g_once_init_enter and g_once_init_leave so concurrent first
// calls still register it only once.
GType log_text_get_type() {
    static gsize type_id = 0;
    if (g_once_init_enter(&type_id)) {
        const GTypeInfo info{
            sizeof(LogTextClass), nullptr, nullptr, log_text_class_init, nullptr, nullptr,
            sizeof(LogTextInstance), 0, log_text_instance_init, nullptr,
        };
        GType type = g_type_register_static(GTK_TYPE_DRAWING_AREA, TYPE_NAME, &info, GTypeFlags(0));
        // GtkScrollable has no methods to fill in, only the four properties overridden at class
        // init, so its interface info is empty.
        const GInterfaceInfo scrollable{nullptr, nullptr, nullptr};
        g_type_add_interface_static(type, GTK_TYPE_SCROLLABLE, &scrollable);
        g_once_init_leave(&type_id, type);
    }
    return type_id;
}

// Parses a constant colour string into a zero-initialised GdkRGBA; the parse result is not
// checked.
GdkRGBA parse_colour(const char* text) {
    GdkRGBA c{};
    gdk_rgba_parse(&c, text);
    return c;
}

// Text style colours are 0 to 255 per channel and always opaque: r = 255 gives red 1.0, r = 51
// gives 0.2.
GdkRGBA rgba_of(const Rgb& c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, 1.0}; }

// [a, b) less the ranges (ascending, not overlapping), as the stretches that remain.
std::vector<std::pair<std::uint32_t, std::uint32_t>> less_ranges(
    std::uint32_t a, std::uint32_t b, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
    // Walks the sorted ranges once, keeping the gaps: [0, 10) less (2, 4) and (6, 12) gives (0,
    // 2), then a = 4, then (4, 6), then a = 12 ends the walk, so the result is (0, 2) and (4, 6).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (const auto& [ra, rb] : ranges) {
        // A range ending at or before a has nothing to take away; one starting at or past b ends
        // the walk, since every later range starts later still.
        if (rb <= a) continue;
        if (ra >= b) break;
        if (ra > a) out.emplace_back(a, ra);
        // max keeps a from going back when a range ends inside stretch already passed.
        a = std::max(a, rb);
        if (a >= b) break;
    }
    if (a < b) out.emplace_back(a, b);
    return out;
}

// Pango attribute indices are byte offsets into the layout's own text; the list takes ownership of
// attr.
void insert_colour(PangoAttrList* attrs, PangoAttribute* attr, std::uint32_t start, std::uint32_t end) {
    attr->start_index = start;
    attr->end_index = end;
    pango_attr_list_insert(attrs, attr);
}

// GdkRGBA channels run 0 to 1 and Pango's 0 to 65535: 0.5 gives 32767.5, rounded to 32768; values
// out of range are clamped first.
std::uint16_t to16(double v) { return static_cast<std::uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

}  // namespace

// One row's Pango layout and what it was built from; layout_for reuses the layout only while the
// stamp, the slice bounds and the text pointer and size all match.
struct LogTextWidget::CachedLine {
    PangoLayout* layout = nullptr;
    // Column where the laid-out slice begins; draw places the layout at that column's x.
    std::uint64_t start_column = 0;
    // Byte range [start_byte, end_byte) of the line that the layout holds, so layout indices are
    // offsets from start_byte.
    std::uint64_t start_byte = 0;
    std::uint64_t end_byte = 0;
    // The widget's style_stamp_ when the attributes were last built; a lower stamp forces a
    // rebuild.
    std::uint64_t stamp = 0;
    std::unique_ptr<ColumnIndex> columns;  // long lines only
    // The text laid out: a cleared store numbers new lines from 0 again.
    const char* text_data = nullptr;
    // drawn_line and layout_for compare this pair with the line's current view; either one
    // differing makes the cached layout unusable.
    std::size_t text_size = 0;
    // The entry owns its layout, so erasing it from layouts_ releases the layout as well.
    ~CachedLine() {
        if (layout) g_object_unref(layout);
    }
};

// Maps a GTK widget back to its LogTextWidget for callbacks given only a GObject, such as the
// clipboard providers; null for any other widget type or once the owner is cleared.
LogTextWidget* log_text_widget_of(GtkWidget* widget) {
    if (widget == nullptr || !G_TYPE_CHECK_INSTANCE_TYPE(widget, log_text_get_type())) return nullptr;
    return instance_of(widget)->owner;
}

LogTextWidget::LogTextWidget(const LineProjection& lines, const RuleRanks& ranks)
    : widget_(GTK_WIDGET(g_object_new(log_text_get_type(), nullptr))), lines_(lines), ranks_(ranks) {
    // Sinks the floating reference so this object owns the widget alongside any container; the
    // destructor drops that reference.
    g_object_ref_sink(widget_);
    // Set before set_adjustments, which creates placeholder adjustments only when it sees this
    // object as the owner.
    instance_of(widget_)->owner = this;
    gtk_widget_set_can_focus(widget_, TRUE);
    // Press, release and motion masks feed selection by mouse; key presses arrive because the
    // widget can take the focus.
    gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_BUTTON1_MOTION_MASK | GDK_KEY_PRESS_MASK | GDK_SCROLL_MASK |
                                       GDK_SMOOTH_SCROLL_MASK);
    gtk_widget_set_hexpand(widget_, TRUE);
    gtk_widget_set_vexpand(widget_, TRUE);
    // A first description only: measure_font below replaces it with the context's font forced to
    // the Monospace family.
    font_ = pango_font_description_from_string("Monospace");
    // Null for both gives two empty adjustments, so drawing and the getters never meet a null
    // adjustment before a scrolled window supplies its own.
    set_adjustments(nullptr, nullptr);
    measure_font();
}

LogTextWidget::~LogTextWidget() {
    // The pending idle announcement holds this pointer, so it is removed before anything else
    // goes.
    if (announce_source_ != 0) g_source_remove(announce_source_);
    layouts_.clear();
    // Without an owner the GTK widget draws nothing and gives its adjustments up.
    instance_of(widget_)->owner = nullptr;
    // With the owner cleared, swap makes no placeholder: both adjustments are disconnected and
    // released, and no range update or notify follows.
    set_adjustments(nullptr, nullptr);
    pango_font_description_free(font_);
    g_object_unref(widget_);
}

void LogTextWidget::set_adjustments(GtkAdjustment* h, GtkAdjustment* v) {
    // Replaces one adjustment slot: a null next becomes a new empty adjustment while this object
    // owns the widget; the old one is disconnected and released, and the new one is sunk and
    // connected so that any scroll reaches adjustments_changed.
    auto swap = [this](GtkAdjustment*& slot, GtkAdjustment* next, gulong& handler) {
        if (next == nullptr && widget_ != nullptr && instance_of(widget_)->owner == this)
            next = gtk_adjustment_new(0, 0, 0, 0, 0, 0);
        if (slot == next) return;
        if (slot) {
            g_signal_handler_disconnect(slot, handler);
            g_object_unref(slot);
        }
        slot = next;
        handler = 0;
        if (slot) {
            // ref_sink owns a floating new adjustment, or adds a reference to one supplied by the
            // scrolled window.
            g_object_ref_sink(slot);
            handler = g_signal_connect_swapped(slot, "value-changed", G_CALLBACK(+[](LogTextWidget* self) {
                                                   self->adjustments_changed();
                                               }),
                                               this);
        }
    };
    // A slot is swapped when its adjustment differs or is still null; setting one property passes
    // the other's current adjustment, which swap then leaves alone since slot equals next.
    const bool h_new = h != hadjustment_, v_new = v != vadjustment_;
    if (h_new || hadjustment_ == nullptr) swap(hadjustment_, h, hchanged_);
    if (v_new || vadjustment_ == nullptr) swap(vadjustment_, v, vchanged_);
    // Fits the ranges to the text for the new adjustments and notifies the properties' listeners.
    if (widget_ && instance_of(widget_)->owner == this) {
        update_adjustments();
        g_object_notify(G_OBJECT(widget_), "hadjustment");
        g_object_notify(G_OBJECT(widget_), "vadjustment");
    }
}

// Takes the context's font, with the theme's size, but forces the Monospace family so each
// character is about one column; line height (ascent plus descent) and char width are kept at 1
// pixel or more because scroll values are divided by them.
void LogTextWidget::measure_font() {
    PangoContext* context = gtk_widget_get_pango_context(widget_);
    PangoFontDescription* desc = pango_font_description_copy(pango_context_get_font_description(context));
    pango_font_description_set_family(desc, "Monospace");
    pango_font_description_free(font_);
    font_ = desc;
    PangoFontMetrics* metrics = pango_context_get_metrics(context, font_, nullptr);
    ascent_ = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics));
    line_height_ = std::max(1, ascent_ + PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics)));
    char_width_ = std::max(1, PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(metrics)));
    pango_font_metrics_unref(metrics);
    // The cached layouts were built with the old font description, so they all go.
    layouts_.clear();
}

// Sized for the widest line number: last_number 12345 gives 5 digits, so 5 × char_width plus 12
// padding pixels, plus 16 more with bookmarks; never fewer than one digit.
int LogTextWidget::gutter_width() const {
    const std::string widest = std::to_string(std::max<std::uint64_t>(lines_.last_number(), 1));
    return static_cast<int>(widest.size()) * char_width_ + 2 * GUTTER_PADDING + (bookmarks_.empty() ? 0 : MARK_WIDTH);
}

void LogTextWidget::update_adjustments() {
    if (widget_ == nullptr) return;
    const double height = gtk_widget_get_allocated_height(widget_);
    // The text area is the allocated width less the gutter, never below 0.
    const double width = std::max(0, gtk_widget_get_allocated_width(widget_) - gutter_width());
    const double text_height = static_cast<double>(lines_.line_count()) * line_height_;
    // The longest line in bytes plus one column, or the widest line drawn so far plus one column,
    // whichever is larger: 80 bytes at 8 pixels a character gives 648.
    const double text_width = std::max(static_cast<double>(max_columns_ + 1) * char_width_, widest_drawn_ + char_width_);
    auto set = [](GtkAdjustment* a, double upper, double page, double step) {
        // The value is clamped to [0, upper − page] before upper is raised to at least a page, so
        // a text shorter than the view scrolls back to 0.
        const double value = std::clamp(gtk_adjustment_get_value(a), 0.0, std::max(0.0, upper - page));
        upper = std::max(upper, page);
        // Configuring always tells the scrolled window of a change, which then lays out and
        // draws the whole view again: most calls (a re-search's answers, lines read in
        // elsewhere) change nothing here.
        if (value == gtk_adjustment_get_value(a) && gtk_adjustment_get_lower(a) == 0 &&
            upper == gtk_adjustment_get_upper(a) && step == gtk_adjustment_get_step_increment(a) &&
            page * 0.9 == gtk_adjustment_get_page_increment(a) && page == gtk_adjustment_get_page_size(a))
            return;
        // The page increment is 90% of a page, so a page scroll keeps a tenth of the old view in
        // sight.
        gtk_adjustment_configure(a, value, 0, upper, step, page * 0.9, page);
    };
    set(vadjustment_, text_height, height, line_height_);
    set(hadjustment_, text_width, width, char_width_ * 4.0);
}

// Runs after each allocation and style change: the font first, since the ranges depend on line
// height and char width.
void LogTextWidget::size_changed() {
    measure_font();
    update_adjustments();
}

// A scroll changes the view key, so a redraw follows unless the key matches what was drawn last.
void LogTextWidget::adjustments_changed() { queue_redraw(); }

// Collects everything the drawn image depends on; queue_redraw skips a redraw while it equals
// drawn_key_. A vvalue of 250 with 20-pixel lines gives first row 12, 10 pixels into that row.
LogTextWidget::ViewKey LogTextWidget::view_key() const {
    ViewKey key;
    const double vvalue = gtk_adjustment_get_value(vadjustment_);
    const auto first_row = static_cast<std::uint64_t>(vvalue / line_height_);
    key.height = gtk_widget_get_allocated_height(widget_);
    key.width = gtk_widget_get_allocated_width(widget_);
    key.first = lines_.first_line() + first_row;
    // Two rows more than fit the height, for rows cut at the top and the bottom, capped at the
    // projection's end.
    key.last = std::min(lines_.end_line(), key.first + static_cast<std::uint64_t>(key.height / line_height_) + 2);
    key.vvalue_in_row = vvalue - static_cast<double>(first_row) * line_height_;
    key.hvalue = gtk_adjustment_get_value(hadjustment_);
    key.gutter = gutter_width();
    key.style_stamp = style_stamp_;
    key.numbered = lines_.store().origin().has_value();
    return key;
}

void LogTextWidget::queue_redraw() {
    if (widget_ == nullptr) return;
    if (drawn_key_ && *drawn_key_ == view_key()) return;
    gtk_widget_queue_draw(widget_);
}

// A colour that fails to parse drops the rule's colour just as nullopt does; the stamp is bumped
// either way so every cached layout rebuilds its attributes.
void LogTextWidget::set_rule_colour(RuleKey rule, const std::optional<std::string>& colour) {
    GdkRGBA c;
    if (colour && gdk_rgba_parse(&c, colour->c_str()))
        colours_[rule] = c;
    else
        colours_.erase(rule);
    ++style_stamp_;
    if (widget_) gtk_widget_queue_draw(widget_);
}

void LogTextWidget::set_show_styles(bool on) {
    if (show_styles_ == on) return;
    show_styles_ = on;
    ++style_stamp_;
    if (widget_) gtk_widget_queue_draw(widget_);
}

// Turns the projection's style spans for one row into drawing colours; empty while showing styles
// is off.
std::vector<LogTextWidget::DrawnStyle> LogTextWidget::drawn_styles(std::uint64_t line) const {
    std::vector<DrawnStyle> out;
    if (!show_styles_) return out;
    const std::vector<StyleSpan> spans = lines_.line_styles(line);
    if (spans.empty()) return out;
    // Reverse swaps the text's colours, the view's own where the text has none.
    GdkRGBA text_colour{0, 0, 0, 1};
    GdkRGBA base_colour{1, 1, 1, 1};
    if (widget_) {
        GtkStyleContext* style = gtk_widget_get_style_context(widget_);
        gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text_colour);
        // White when the theme has no base colour.
        if (!gtk_style_context_lookup_color(style, "theme_base_color", &base_colour)) base_colour = {1, 1, 1, 1};
    }
    for (const StyleSpan& span : spans) {
        DrawnStyle drawn{static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end)};
        const TextStyle& style = span.style;
        if (style.foreground) drawn.foreground = rgba_of(*style.foreground);
        if (style.background) drawn.background = rgba_of(*style.background);
        // A reverse span with only a red foreground draws a red background, with the theme's base
        // colour as its foreground.
        if (style.reverse) {
            std::optional<GdkRGBA> fg = drawn.background ? drawn.background : base_colour;
            drawn.background = drawn.foreground ? drawn.foreground : text_colour;
            drawn.foreground = fg;
        }
        drawn.bold = style.bold;
        drawn.underline = style.underline;
        out.push_back(drawn);
    }
    return out;
}

void LogTextWidget::text_changed(std::optional<std::uint64_t> changed_from, bool restyle) {
    // Keeps the lowest changed offset until announce_changes takes it, so several changes between
    // announcements are told from the earliest one.
    if (changed_from) changed_from_ = changed_from_ ? std::min(*changed_from_, *changed_from) : *changed_from;
    // The widest line sets the horizontal range (columns counted as bytes: never too narrow,
    // and free of a count of every character).
    max_columns_ = lines_.max_line_bytes();
    // Changed rows or a restyle bump the stamp, making every cached layout rebuild its attributes
    // when next drawn.
    if (restyle || changed_from) ++style_stamp_;
    // An empty projection keeps no layouts and forgets the widest line, so the horizontal range
    // can shrink back.
    if (lines_.empty()) {
        layouts_.clear();
        widest_drawn_ = 0;
    }
    // Layouts of rows that no longer exist go; rows that remain still have their text pointer
    // checked when used.
    std::erase_if(layouts_, [this](const auto& entry) { return !lines_.has_line(entry.first); });
    selection_.clamp(lines_);
    // Lines that came in before the first one (a file read back to its start) push the text
    // down: what is on screen stays where it is.
    const double value = gtk_adjustment_get_value(vadjustment_);
    // Only when no clear came in between does a lower first line mean lines arrived in front: 100
    // new rows at 20 pixels move the value down by 2000.
    const bool grew_at_front = lines_.clears() == first_row_clears_ && lines_.first_line() < first_row_;
    const double grown = grew_at_front ? static_cast<double>(first_row_ - lines_.first_line()) * line_height_ : 0;
    first_row_ = lines_.first_line();
    first_row_clears_ = lines_.clears();
    // The ranges are refitted before the value moves, because the adjustment clamps a value to its
    // current upper bound.
    update_adjustments();
    if (grown > 0) gtk_adjustment_set_value(vadjustment_, value + grown);
    queue_redraw();
    // The accessibility bridge copies every inserted range into its event: appended text is
    // told in pieces of about a megabyte, one per main-loop iteration (a 50 MB line as fifty),
    // and at once while it arrives faster than the idle tells it.
    if (widget_ && lines_.char_count() > announced_chars_ + ANNOUNCE_CHARS) announce_changes();
    // At most one idle source at a time; it repeats while announce_changes returns true and clears
    // announce_source_ on its last run, so a later change adds a new one.
    if (announce_source_ == 0 && widget_)
        announce_source_ = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE,
                                           +[](gpointer self) -> gboolean {
                                               auto* me = static_cast<LogTextWidget*>(self);
                                               if (me->announce_changes()) return G_SOURCE_CONTINUE;
                                               me->announce_source_ = 0;
                                               return G_SOURCE_REMOVE;
                                           },
                                           this, nullptr);
}

// The cache holds only the rows last drawn, so this answers whether any row in [first, end) is
// laid out on screen now.
bool LogTextWidget::lays_out_any(std::uint64_t first, std::uint64_t end) const {
    auto it = layouts_.lower_bound(first);
    return it != layouts_.end() && it->first < end;
}

// Brings the accessible's view of the text, announced_chars_ characters, toward the projection's:
// at most one kind of removal and one insertion per call; returns true while characters remain
// untold.
bool LogTextWidget::announce_changes() {
    if (widget_ == nullptr) return false;
    const std::uint64_t chars = lines_.char_count();
    const std::uint64_t dropped = lines_.chars_dropped();
    // A cleared text, or lines dropped from the front: the accessible hears of the removal
    // first, then of what was appended.
    // Lines that came in at the front are told as inserted at 0; together with a change further
    // on (its offset counted before or after them), the whole text is told anew.
    const bool grew_at_front = lines_.clears() == announced_clears_ && dropped < announced_dropped_;
    // A clear, or lines in front together with a later change: everything told is removed, and the
    // insertion below starts the whole text again from 0.
    if (lines_.clears() != announced_clears_ || (grew_at_front && changed_from_)) {
        if (announced_chars_ > 0) log_text_accessible_text_removed(widget_, 0, announced_chars_);
        announced_chars_ = 0;
        announced_clears_ = lines_.clears();
    } else if (grew_at_front) {
        // Lines in front show as a fall in chars_dropped: 500 down to 200 tells 300 characters
        // inserted at 0, capped at the text's size.
        const std::uint64_t added = std::min(announced_dropped_ - dropped, chars);
        log_text_accessible_text_inserted(widget_, 0, added);
        announced_chars_ += added;
    } else if (changed_from_ && *changed_from_ < announced_chars_) {
        // Lines were hidden or shown again after this point: what follows it is told anew.
        log_text_accessible_text_removed(widget_, *changed_from_, announced_chars_ - *changed_from_);
        announced_chars_ = *changed_from_;
    } else if (dropped > announced_dropped_) {
        // Lines dropped from the front since the last call remove that many characters at 0, never
        // more than have been told.
        const std::uint64_t gone = std::min(dropped - announced_dropped_, announced_chars_);
        if (gone > 0) log_text_accessible_text_removed(widget_, 0, gone);
        announced_chars_ -= gone;
    }
    changed_from_.reset();
    // Recorded on every path, so the next call measures front changes from this point.
    announced_dropped_ = dropped;
    // Nothing more to insert: the count follows the text's size and the idle source stops.
    if (chars <= announced_chars_) {
        announced_chars_ = chars;
        return false;
    }
    // At most ANNOUNCE_CHARS each call: 3,000,000 untold characters take three calls, of
    // 1,048,576, 1,048,576 and 902,848.
    const std::uint64_t piece = std::min(chars - announced_chars_, ANNOUNCE_CHARS);
    log_text_accessible_text_inserted(widget_, announced_chars_, piece);
    announced_chars_ += piece;
    return announced_chars_ < chars;
}

// Rows of this projection; going from none to some, or back, changes the gutter width by
// MARK_WIDTH, so the ranges are refitted.
void LogTextWidget::set_bookmarks(std::set<std::uint64_t> lines) {
    bookmarks_ = std::move(lines);
    update_adjustments();
    if (widget_) gtk_widget_queue_draw(widget_);
}

// An equal match changes nothing; otherwise the stamp rebuilds the layouts, since the old and the
// new match rows both change looks.
void LogTextWidget::set_selected_match(std::optional<SelectedMatch> match) {
    if (match == selected_match_) return;
    selected_match_ = match;
    ++style_stamp_;
    if (widget_) gtk_widget_queue_draw(widget_);
}

// The row at the top edge: a value of 250 with 20-pixel lines is first_line + 12.
std::uint64_t LogTextWidget::top_line() const {
    return lines_.first_line() + static_cast<std::uint64_t>(gtk_adjustment_get_value(vadjustment_) / line_height_);
}

// Whole rows in a page, at least 1, for page-key moves.
std::uint64_t LogTextWidget::page_lines() const {
    return static_cast<std::uint64_t>(std::max(1.0, gtk_adjustment_get_page_size(vadjustment_) / line_height_));
}

// Centres the row vertically: with a 400-pixel page, row 30 at 20-pixel lines sets 600 + 10 − 200
// = 410, which the adjustment clamps to its range.
void LogTextWidget::scroll_to_centre(TextPos pos) {
    pos = lines_.clamp(pos);
    // Refitted first so a row just added lies within the upper bound.
    update_adjustments();
    const double page = gtk_adjustment_get_page_size(vadjustment_);
    const double y = static_cast<double>(pos.line - lines_.first_line()) * line_height_;
    gtk_adjustment_set_value(vadjustment_, y + line_height_ / 2.0 - page / 2.0);
    // The column in view as well: centred when it is off screen.
    const double hpage = gtk_adjustment_get_page_size(hadjustment_);
    // The column counts one per character, as for rows that are not laid out.
    const double x = static_cast<double>(count_chars(lines_.line(pos.line).substr(0, pos.byte))) * char_width_;
    const double hvalue = gtk_adjustment_get_value(hadjustment_);
    if (x < hvalue || x + char_width_ > hvalue + hpage) gtk_adjustment_set_value(hadjustment_, x - hpage / 2.0);
}

void LogTextWidget::scroll_to_end() {
    update_adjustments();
    gtk_adjustment_set_value(vadjustment_,
                             gtk_adjustment_get_upper(vadjustment_) - gtk_adjustment_get_page_size(vadjustment_));
}

// A line before the projection's first scrolls to the very top.
void LogTextWidget::scroll_to_top(std::uint64_t line) {
    update_adjustments();
    const std::uint64_t first = lines_.first_line();
    gtk_adjustment_set_value(vadjustment_, static_cast<double>(line > first ? line - first : 0) * line_height_);
}

// Collapses the selection at pos, scrolls it into view and tells the accessible; unlike a click it
// does not offer PRIMARY or call the caret listener.
void LogTextWidget::place_caret(TextPos pos) {
    selection_.place(lines_, pos, false);
    ++style_stamp_;
    ensure_visible(selection_.caret());
    if (widget_) {
        gtk_widget_queue_draw(widget_);
        log_text_accessible_caret_moved(widget_);
    }
}

// The cached layout of a row as last built, or null when the row has none, no longer exists or its
// text changed; point_of and pos_at then fall back to one column per character.
const LogTextWidget::CachedLine* LogTextWidget::drawn_line(std::uint64_t line) const {
    auto it = layouts_.find(line);
    if (it == layouts_.end() || !it->second->layout || !lines_.has_line(line)) return nullptr;
    const std::string_view text = lines_.line(line);
    const CachedLine& cached = *it->second;
    if (cached.text_data != text.data() || cached.text_size != text.size()) return nullptr;
    return &cached;
}

double LogTextWidget::slice_x(const CachedLine& cached) const {
    return gutter_width() + static_cast<double>(cached.start_column) * char_width_ -
           gtk_adjustment_get_value(hadjustment_);
}

// On a line on screen the layout says where a character is: a tab or a wide character takes
// more than one column. Elsewhere every character counts one column.
std::pair<double, double> LogTextWidget::point_of(TextPos pos) const {
    // The y of the row relative to the top edge of the view; x comes from the layout when the byte
    // lies in its slice.
    pos = lines_.clamp(pos);
    const double y = static_cast<double>(pos.line - lines_.first_line()) * line_height_ - gtk_adjustment_get_value(vadjustment_);
    // A long line's layout covers only [start_byte, end_byte]; a byte outside that slice is placed
    // by counting characters.
    if (const CachedLine* cached = drawn_line(pos.line);
        cached && pos.byte >= cached->start_byte && pos.byte <= cached->end_byte) {
        PangoRectangle where;
        // The layout's index is relative to the slice's text, hence the subtraction of start_byte.
        pango_layout_index_to_pos(cached->layout, static_cast<int>(pos.byte - cached->start_byte), &where);
        return {slice_x(*cached) + static_cast<double>(where.x) / PANGO_SCALE, y};
    }
    const double column = static_cast<double>(count_chars(lines_.line(pos.line).substr(0, pos.byte)));
    return {gutter_width() + column * char_width_ - gtk_adjustment_get_value(hadjustment_), y};
}

// Maps widget pixels to a text position: a point above the first row gives the first row and one
// below the last gives the last.
TextPos LogTextWidget::pos_at(double x, double y, Pick pick) const {
    if (lines_.empty()) return lines_.clamp({0, 0});
    const double row = std::floor((y + gtk_adjustment_get_value(vadjustment_)) / line_height_);
    std::uint64_t line = row <= 0 ? lines_.first_line() : lines_.first_line() + static_cast<std::uint64_t>(row);
    line = std::min(line, lines_.end_line() - 1);
    // A point left of the slice, in the gutter or in columns scrolled past, falls back to counting
    // columns.
    if (const CachedLine* cached = drawn_line(line); cached && x >= slice_x(*cached)) {
        int index = 0;
        int trailing = 0;
        const bool inside = pango_layout_xy_to_index(
            cached->layout, static_cast<int>((x - slice_x(*cached)) * PANGO_SCALE), 0, &index, &trailing);
        // In the right half of a character, the gap nearest to the point is the one after it;
        // past the end of the line, the end.
        const char* text = pango_layout_get_text(cached->layout);
        const char* at = text + index;
        // NearestGap, or a point past the line's end, steps over the trailing characters to the
        // gap after them; otherwise the position stays on the character hit.
        if (pick == Pick::NearestGap || !inside)
            for (; trailing > 0 && *at != '\0'; --trailing) at = g_utf8_next_char(at);
        return {line, cached->start_byte + static_cast<std::uint64_t>(at - text)};
    }
    // One column per character: x = 104 with a 36-pixel gutter, no scroll and 8-pixel characters
    // gives 8.5, rounded to 9 for NearestGap and floored to 8 otherwise.
    const double columns = (x - gutter_width() + gtk_adjustment_get_value(hadjustment_)) / char_width_;
    const double column = pick == Pick::NearestGap ? std::round(columns) : std::floor(columns);
    return {line, byte_at_column(lines_.line(line), column <= 0 ? 0 : static_cast<std::uint64_t>(column))};
}

// The stretch around byte that is painted alike, with its colours: narrowed first by the rule
// paint runs, then by the text's own styles, whose background counts only where no rule paints.
LogTextWidget::Run LogTextWidget::run_at(std::uint64_t line, std::uint32_t byte) const {
    std::vector<LineSpan> spans = lines_.line_spans(line);
    if (selected_match_ && selected_match_->line == line)
        spans.push_back({SELECTED_MATCH, selected_match_->start, selected_match_->end});
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(lines_.line(line).size(), UINT32_MAX));
    // Starts as the whole line, its length capped at UINT32_MAX since span offsets are 32-bit.
    Run run{0, length, std::nullopt};
    for (const PaintRun& r : paint_runs(spans, ranks_)) {
        // Runs ending at or before byte raise the start, and the first run starting past it lowers
        // the end: runs [0, 5) and [9, 12) with byte 7 give the unpainted stretch [5, 9).
        if (byte >= r.end) {
            run.start = std::max(run.start, r.end);
            continue;
        }
        if (byte < r.start) {
            run.end = std::min(run.end, r.start);
            break;
        }
        run.start = r.start;
        run.end = r.end;
        // A run whose rule has no colour in colours_ keeps the stretch but leaves the background
        // empty.
        if (r.rule == SELECTED_MATCH)
            run.background = parse_colour(SELECTED_MATCH_COLOUR);
        else if (auto it = colours_.find(r.rule); it != colours_.end())
            run.background = it->second;
        break;
    }
    // Within the text's own colours: the stretch in one style, or between two.
    for (const DrawnStyle& style : drawn_styles(line)) {
        if (byte >= style.end) {
            run.start = std::max(run.start, style.end);
            continue;
        }
        if (byte < style.start) {
            run.end = std::min(run.end, style.start);
            break;
        }
        // Intersected with the rule run, so the whole stretch looks alike in both respects.
        run.start = std::max(run.start, style.start);
        run.end = std::min(run.end, style.end);
        run.foreground = style.foreground;
        if (!run.background) run.background = style.background;
        run.bold = style.bold;
        run.underline = style.underline;
        break;
    }
    return run;
}

// Returns the row's layout for the columns in view, rebuilding it only when the text, the slice or
// the style stamp changed, and passes back the slice's first column for drawing.
PangoLayout* LogTextWidget::layout_for(std::uint64_t line, std::uint64_t first_column, std::uint64_t columns,
                                       std::uint64_t& start_column) {
    // operator[] adds an entry for a row seen for the first time; draw trims the cache back to the
    // rows on screen.
    auto& cached = layouts_[line];
    if (!cached) cached = std::make_unique<CachedLine>();
    const std::string_view text = lines_.line(line);
    if (cached->text_data != text.data() || cached->text_size != text.size()) {
        cached->columns.reset();
        // A stamp one below the current one forces the rebuild below.
        cached->stamp = style_stamp_ - 1;  // lay it out again
        cached->text_data = text.data();
        cached->text_size = text.size();
    }
    // Lines over WHOLE_LINE_BYTES get a column index for slice_for_view, built once and kept while
    // the text pointer and size stay the same.
    if (text.size() > WHOLE_LINE_BYTES && !cached->columns) cached->columns = std::make_unique<ColumnIndex>(text);
    const LineSlice slice = slice_for_view(text, cached->columns.get(), first_column, columns);
    if (cached->layout == nullptr || cached->stamp != style_stamp_ || cached->start_byte != slice.start_byte ||
        cached->end_byte != slice.end_byte) {
        if (cached->layout == nullptr) {
            cached->layout = gtk_widget_create_pango_layout(widget_, nullptr);
            pango_layout_set_font_description(cached->layout, font_);
        }
        const std::string_view shown = text.substr(slice.start_byte, slice.end_byte - slice.start_byte);
        // Most changes (text arriving elsewhere, a rule that matches none of these lines) leave a
        // line's text and colours as they were: its layout then stays, and Pango does not shape
        // the line again, which costs the most for coloured text with its many runs.
        const bool same_text = std::string_view(pango_layout_get_text(cached->layout)) == shown;
        if (!same_text) pango_layout_set_text(cached->layout, shown.data(), static_cast<int>(shown.size()));
        PangoAttrList* attrs = pango_attr_list_new();
        std::vector<LineSpan> spans = lines_.line_spans(line);
        if (selected_match_ && selected_match_->line == line)
            spans.push_back({SELECTED_MATCH, selected_match_->start, selected_match_->end});
        // Paint runs are clipped to the slice in 32-bit store bytes; subtracting from turns them
        // into offsets in the layout's text.
        const auto from = static_cast<std::uint32_t>(std::min<std::uint64_t>(slice.start_byte, UINT32_MAX));
        const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(slice.end_byte, UINT32_MAX));
        // Records where a rule colour went, so the text's own background keeps out of those bytes.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> painted;  // by rules, ascending
        for (const PaintRun& r : paint_runs(spans, ranks_, from, to)) {
            GdkRGBA c;
            if (r.rule == SELECTED_MATCH)
                c = parse_colour(SELECTED_MATCH_COLOUR);
            else if (auto it = colours_.find(r.rule); it != colours_.end())
                c = it->second;
            else
                continue;
            PangoAttribute* bg = pango_attr_background_new(to16(c.red), to16(c.green), to16(c.blue));
            bg->start_index = r.start - from;
            bg->end_index = r.end - from;
            pango_attr_list_insert(attrs, bg);
            painted.emplace_back(r.start, r.end);
        }
        auto [sel_from, sel_to] = selection_.bounds();
        // The text's own colours: its background only where no rule paints, and neither where
        // the selection is drawn.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> selected;
        // The selection on this row: from its start byte (0 on a later row) to its end byte (the
        // line's end on an earlier row).
        if (!selection_.empty() && sel_from.line <= line && line <= sel_to.line)
            selected.emplace_back(
                static_cast<std::uint32_t>(std::min<std::uint64_t>(sel_from.line == line ? sel_from.byte : 0, UINT32_MAX)),
                static_cast<std::uint32_t>(std::min<std::uint64_t>(sel_to.line == line ? sel_to.byte : text.size(), UINT32_MAX)));
        for (const DrawnStyle& style : drawn_styles(line)) {
            const std::uint32_t a = std::max(style.start, from);
            const std::uint32_t b = std::min(style.end, to);
            if (a >= b) continue;
            // The foreground keeps out of the selection, and the background out of both the
            // selection and rule paint: a style [0, 20) with selection [5, 10) and a rule at [12,
            // 15) gets foreground on [0, 5) and [10, 20), background on [0, 5), [10, 12) and [15,
            // 20).
            for (const auto& [x, y] : less_ranges(a, b, selected)) {
                if (style.foreground) {
                    const GdkRGBA& c = *style.foreground;
                    insert_colour(attrs, pango_attr_foreground_new(to16(c.red), to16(c.green), to16(c.blue)), x - from, y - from);
                }
                if (style.background)
                    for (const auto& [u, v] : less_ranges(x, y, painted)) {
                        const GdkRGBA& c = *style.background;
                        insert_colour(attrs, pango_attr_background_new(to16(c.red), to16(c.green), to16(c.blue)), u - from, v - from);
                    }
            }
            // Bold and underline cover the whole stretch, selection included.
            if (style.bold) insert_colour(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD), a - from, b - from);
            if (style.underline) insert_colour(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), a - from, b - from);
        }
        // The selection on top.
        if (!selection_.empty() && sel_from.line <= line && line <= sel_to.line) {
            std::uint64_t a = sel_from.line == line ? sel_from.byte : 0;
            std::uint64_t b = sel_to.line == line ? sel_to.byte : text.size();
            // Clamped to the slice and made slice-relative; a selection outside the slice gives a
            // == b, and nothing is added.
            a = std::clamp(a, slice.start_byte, slice.end_byte) - slice.start_byte;
            b = std::clamp(b, slice.start_byte, slice.end_byte) - slice.start_byte;
            if (a < b) {
                PangoAttribute* bg = pango_attr_background_new(0x3584, 0xe4e4, 0xffff / 2 + 0x5000);
                bg->start_index = static_cast<guint>(a);
                bg->end_index = static_cast<guint>(b);
                pango_attr_list_insert(attrs, bg);
                PangoAttribute* fg = pango_attr_foreground_new(0xffff, 0xffff, 0xffff);
                fg->start_index = static_cast<guint>(a);
                fg->end_index = static_cast<guint>(b);
                pango_attr_list_insert(attrs, fg);
            }
        }
        PangoAttrList* laid_out = pango_layout_get_attributes(cached->layout);
        // Set only when the text or the attributes differ, so an unchanged row keeps its shaped
        // layout; the local list's reference is released below either way.
        if (!same_text || laid_out == nullptr || !pango_attr_list_equal(attrs, laid_out))
            pango_layout_set_attributes(cached->layout, attrs);
        pango_attr_list_unref(attrs);
        cached->start_byte = slice.start_byte;
        cached->end_byte = slice.end_byte;
        cached->start_column = slice.start_column;
        cached->stamp = style_stamp_;
    }
    start_column = cached->start_column;
    return cached->layout;
}

// Paints the base colour, then the rows in view clipped right of the gutter, the caret, and last
// the gutter over the text's left edge.
void LogTextWidget::draw(cairo_t* cr) {
    GtkStyleContext* style = gtk_widget_get_style_context(widget_);
    const int width = gtk_widget_get_allocated_width(widget_);
    const int height = gtk_widget_get_allocated_height(widget_);
    GdkRGBA base;
    // White when the theme has no base colour.
    if (!gtk_style_context_lookup_color(style, "theme_base_color", &base)) base = parse_colour("white");
    GdkRGBA text_colour;
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &text_colour);
    gdk_cairo_set_source_rgba(cr, &base);
    cairo_paint(cr);

    const int gutter = gutter_width();
    const double vvalue = gtk_adjustment_get_value(vadjustment_);
    const double hvalue = gtk_adjustment_get_value(hadjustment_);
    // Recorded before anything is drawn, so queue_redraw can skip a redraw of this same view.
    drawn_key_ = view_key();
    if (lines_.empty()) return;
    // Rows from the one under the top edge, two more than fit the height, capped at the
    // projection's end.
    const auto first_row = static_cast<std::uint64_t>(vvalue / line_height_);
    const std::uint64_t first = lines_.first_line() + first_row;
    const std::uint64_t rows = static_cast<std::uint64_t>(height / line_height_) + 2;
    const std::uint64_t last = std::min(lines_.end_line(), first + rows);
    const auto first_column = static_cast<std::uint64_t>(hvalue / char_width_);
    // One column more than fit: 800 pixels at 8 pixels a character lays out 101 columns.
    const auto columns = static_cast<std::uint64_t>(width / char_width_) + 1;

    // Text, clipped to the right of the gutter.
    cairo_save(cr);
    // Text scrolled left stays under the gutter's clip, which is painted over afterwards anyway.
    cairo_rectangle(cr, gutter, 0, width - gutter, height);
    cairo_clip(cr);
    gdk_cairo_set_source_rgba(cr, &text_colour);
    double widest = 0;  // the widest line drawn, tabs and wide characters included
    for (std::uint64_t line = first; line < last; ++line) {
        std::uint64_t start_column = 0;
        PangoLayout* layout = layout_for(line, first_column, columns, start_column);
        const double y = static_cast<double>(line - lines_.first_line()) * line_height_ - vvalue;
        // x of the slice's first column, so a long line's slice starts where its columns would be.
        const double x = gutter + static_cast<double>(start_column) * char_width_ - hvalue;
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
        int drawn_width = 0;
        pango_layout_get_pixel_size(layout, &drawn_width, nullptr);
        widest = std::max(widest, static_cast<double>(start_column) * char_width_ + drawn_width);
    }
    // The caret, when the widget has the focus.
    if (gtk_widget_has_focus(widget_)) {
        // point_of finds the layouts just built for rows on screen, so the caret sits on the glyph
        // edge even after tabs.
        auto [cx, cy] = point_of(selection_.caret());
        // A caret scrolled left into the gutter is not drawn.
        if (cx >= gutter) {
            cairo_rectangle(cr, std::floor(cx), cy, 1, line_height_);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
    // A byte per column is too narrow for a line of tabs: such a line, once seen, widens the
    // horizontal range so that its end can be scrolled to.
    if (widest > widest_drawn_) {
        widest_drawn_ = widest;
        update_adjustments();
    }
    // Keep the cache to the lines on screen.
    std::erase_if(layouts_, [&](const auto& entry) { return entry.first < first || entry.first >= last; });

    // The gutter: line numbers from 1, right-aligned, and the bookmark icons.
    GdkRGBA gutter_bg = base;
    // The gutter is the base colour 6% darker.
    gutter_bg.red *= 0.94, gutter_bg.green *= 0.94, gutter_bg.blue *= 0.94;
    gdk_cairo_set_source_rgba(cr, &gutter_bg);
    cairo_rectangle(cr, 0, 0, gutter, height);
    cairo_fill(cr);
    // One layout, reused for every line number and released at the end.
    PangoLayout* numbers = gtk_widget_create_pango_layout(widget_, nullptr);
    pango_layout_set_font_description(numbers, font_);
    GdkRGBA dim = text_colour;
    dim.alpha *= 0.6;
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    // The icon is loaded only when there are bookmarks, no taller than a line.
    GdkPixbuf* mark = bookmarks_.empty() ? nullptr
                                         : gtk_icon_theme_load_icon(theme, "pan-end-symbolic", std::min(MARK_WIDTH, line_height_),
                                                                    GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
    for (std::uint64_t line = first; line < last; ++line) {
        const double y = static_cast<double>(line - lines_.first_line()) * line_height_ - vvalue;
        // The store's number: lines left out show as gaps. While the text does not reach back
        // to the file's first line yet, no number is known: a dot says so.
        const auto known = lines_.store().line_number(lines_.store_line(line).value);
        const std::string number = known ? std::to_string(*known) : "\u00b7";
        pango_layout_set_text(numbers, number.c_str(), -1);
        int w = 0, h = 0;
        pango_layout_get_pixel_size(numbers, &w, &h);
        gdk_cairo_set_source_rgba(cr, &dim);
        // Numbers are right-aligned at the padding, left of the mark column while it exists.
        cairo_move_to(cr, gutter - GUTTER_PADDING - (bookmarks_.empty() ? 0 : MARK_WIDTH) - w, y);
        pango_cairo_show_layout(cr, numbers);
        // bookmarks_ holds rows of this projection, compared with the row drawn.
        if (mark && bookmarks_.count(line)) {
            gdk_cairo_set_source_pixbuf(cr, mark, gutter - GUTTER_PADDING - MARK_WIDTH + 1, y);
            cairo_paint(cr);
        }
    }
    if (mark) g_object_unref(mark);
    g_object_unref(numbers);
}

// Scrolls as little as puts pos fully in view: a row above the view goes to the top, one below to
// the bottom, and the column likewise.
void LogTextWidget::ensure_visible(TextPos pos) {
    const double y = static_cast<double>(pos.line - lines_.first_line()) * line_height_;
    const double value = gtk_adjustment_get_value(vadjustment_);
    const double page = gtk_adjustment_get_page_size(vadjustment_);
    if (y < value)
        gtk_adjustment_set_value(vadjustment_, y);
    else if (y + line_height_ > value + page)
        gtk_adjustment_set_value(vadjustment_, y + line_height_ - page);
    // One column per character, as for rows not laid out.
    const double x = static_cast<double>(count_chars(lines_.line(pos.line).substr(0, pos.byte))) * char_width_;
    const double hvalue = gtk_adjustment_get_value(hadjustment_);
    const double hpage = gtk_adjustment_get_page_size(hadjustment_);
    if (x < hvalue)
        gtk_adjustment_set_value(hadjustment_, x);
    else if (x + char_width_ > hvalue + hpage)
        gtk_adjustment_set_value(hadjustment_, x + char_width_ - hpage);
}

// Common end of each caret change by the user: the stamp redraws the selection, a non-empty
// selection is offered as PRIMARY, then the accessible and the caret listener hear of it.
void LogTextWidget::caret_moved(bool scroll) {
    ++style_stamp_;
    if (scroll) ensure_visible(selection_.caret());
    if (!selection_.empty()) claim_primary();
    if (widget_) {
        gtk_widget_queue_draw(widget_);
        log_text_accessible_caret_moved(widget_);
    }
    if (caret_moved_) caret_moved_();
}

namespace {

// The text targets offered for both PRIMARY and CLIPBOARD; gtk_selection_data_set_text serves
// whichever one is asked for.
const GtkTargetEntry TEXT_TARGETS[] = {
    {const_cast<gchar*>("UTF8_STRING"), 0, 0},
    {const_cast<gchar*>("TEXT"), 0, 0},
    {const_cast<gchar*>("text/plain;charset=utf-8"), 0, 0},
    {const_cast<gchar*>("text/plain"), 0, 0},
};

// What a copy to the clipboard holds: the range at the time of the copy, read when pasted.
struct CopiedRange {
    TextPos from, to;
};

// PRIMARY gives the selection as it is when pasted, not as it was when offered; nothing once the
// owner is gone.
void provide_primary(GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
    if (LogTextWidget* self = log_text_widget_of(GTK_WIDGET(owner))) {
        const std::string text = self->selection().selected_text(self->lines());
        gtk_selection_data_set_text(data, text.data(), static_cast<gint>(text.size()));
    }
}

// Losing PRIMARY needs no cleanup: nothing is held for it.
void primary_lost(GtkClipboard*, gpointer) {}

// The range lives on the widget under a key, replaced by each copy; without it or without an owner
// the paste gets no data.
void provide_copy(GtkClipboard*, GtkSelectionData* data, guint, gpointer owner) {
    auto* range = static_cast<CopiedRange*>(g_object_get_data(G_OBJECT(owner), "corvane-copied-range"));
    LogTextWidget* self = log_text_widget_of(GTK_WIDGET(owner));
    if (self == nullptr || range == nullptr) return;
    const std::string text = self->lines().text(range->from, range->to);
    gtk_selection_data_set_text(data, text.data(), static_cast<gint>(text.size()));
}

void copy_lost(GtkClipboard*, gpointer) {}

}  // namespace

// The GTK widget is the owner, so provide_primary finds this object again through
// log_text_widget_of.
void LogTextWidget::claim_primary() {
    if (widget_ == nullptr) return;
    GtkClipboard* primary = gtk_widget_get_clipboard(widget_, GDK_SELECTION_PRIMARY);
    gtk_clipboard_set_with_owner(primary, TEXT_TARGETS, G_N_ELEMENTS(TEXT_TARGETS), provide_primary, primary_lost,
                                 G_OBJECT(widget_));
}

// Does nothing with an empty selection, so the clipboard keeps its previous content.
void LogTextWidget::copy_selection() {
    if (widget_ == nullptr || selection_.empty()) return;
    auto [from, to] = selection_.bounds();
    // g_object_set_data_full frees the previous range when a new copy replaces it, and the last
    // one when the widget is finalized.
    g_object_set_data_full(G_OBJECT(widget_), "corvane-copied-range", new CopiedRange{from, to},
                           +[](gpointer p) { delete static_cast<CopiedRange*>(p); });
    GtkClipboard* clipboard = gtk_widget_get_clipboard(widget_, GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_with_owner(clipboard, TEXT_TARGETS, G_N_ELEMENTS(TEXT_TARGETS), provide_copy, copy_lost,
                                 G_OBJECT(widget_));
    // Null targets let a clipboard manager store every target, so the copied text can outlive the
    // widget.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
}

// Selects every row without scrolling; caret_moved then offers the selection as PRIMARY.
void LogTextWidget::select_all() {
    selection_.select_all(lines_);
    caret_moved(false);
}

// Items kept in menu_items_; each popup passes an item's std::function address to its signal
// handler.
void LogTextWidget::add_menu_item(std::string label, std::function<void()> activate) {
    menu_items_.emplace_back(std::move(label), std::move(activate));
}

// Builds a new menu for each popup: Copy (enabled only with a selection), Select All, then the
// added items after a separator.
void LogTextWidget::popup_menu(GdkEvent* event) {
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* copy = gtk_menu_item_new_with_mnemonic("_Copy");
    GtkWidget* all = gtk_menu_item_new_with_mnemonic("Select _All");
    gtk_widget_set_sensitive(copy, !selection_.empty());
    g_signal_connect_swapped(copy, "activate", G_CALLBACK(+[](LogTextWidget* self) { self->copy_selection(); }), this);
    g_signal_connect_swapped(all, "activate", G_CALLBACK(+[](LogTextWidget* self) { self->select_all(); }), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), copy);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), all);
    if (!menu_items_.empty()) gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    for (auto& [label, activate] : menu_items_) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(label.c_str());
        // The items live as long as the widget, which outlives its menu.
        g_signal_connect_swapped(item, "activate",
                                 G_CALLBACK(+[](std::function<void()>* f) { (*f)(); }), &activate);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
    // The detach function gets the attached-to widget first: the menu is the second.
    gtk_menu_attach_to_widget(GTK_MENU(menu), widget_,
                              +[](GtkWidget*, GtkMenu* m) { gtk_widget_destroy(GTK_WIDGET(m)); });
    // Detached (and so destroyed) once closed, after the chosen item has run. A menu can be
    // deactivated more than once (a popup that could not grab the pointer closes at once):
    // only the first detaches.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m) {
                         // Also emitted while the menu is destroyed on its detach.
                         if (!gtk_menu_get_attach_widget(GTK_MENU(m))) return;
                         // Detached on idle, after the activated item's handler has run, holding a
                         // reference that keeps the menu alive until then.
                         g_idle_add_full(
                             G_PRIORITY_DEFAULT_IDLE,
                             +[](gpointer p) -> gboolean {
                                 if (gtk_menu_get_attach_widget(GTK_MENU(p))) gtk_menu_detach(GTK_MENU(p));
                                 return G_SOURCE_REMOVE;
                             },
                             g_object_ref(m), g_object_unref);
                     }),
                     nullptr);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), event);
}

// Secondary press opens the menu; primary presses place the caret, select a word or select a line.
bool LogTextWidget::button_press(GdkEventButton* event) {
    // Focus first, so the caret is drawn and keys come to this widget.
    gtk_widget_grab_focus(widget_);
    // Only a single secondary press opens the menu; double and triple ones fall through below and
    // are not handled.
    if (event->button == GDK_BUTTON_SECONDARY && event->type == GDK_BUTTON_PRESS) {
        popup_menu(reinterpret_cast<GdkEvent*>(event));
        return true;
    }
    if (event->button != GDK_BUTTON_PRIMARY || lines_.empty()) return false;
    const TextPos pos = pos_at(event->x, event->y);
    // GTK sends a plain press before each double and triple press, so a double click first places
    // the caret and then selects the word.
    if (event->type == GDK_2BUTTON_PRESS) {
        selection_.select_word(lines_, pos);
    } else if (event->type == GDK_3BUTTON_PRESS) {
        selection_.select_line(lines_, pos);
    } else {
        // Shift extends from the anchor; dragging_ lets motion extend the selection until the
        // primary button is released.
        selection_.place(lines_, pos, (event->state & GDK_SHIFT_MASK) != 0);
        dragging_ = true;
    }
    // No scroll: the clicked point is already in view.
    caret_moved(false);
    return true;
}

bool LogTextWidget::button_release(GdkEventButton* event) {
    if (event->button == GDK_BUTTON_PRIMARY) dragging_ = false;
    return false;
}

// Extends only while a drag begun by a primary press here is on and button 1 is still down;
// scrolling to the caret lets a drag to an edge move the view.
bool LogTextWidget::motion(GdkEventMotion* event) {
    if (!dragging_ || (event->state & GDK_BUTTON1_MASK) == 0) return false;
    selection_.place(lines_, pos_at(event->x, event->y), true);
    caret_moved(true);
    return true;
}

// Handles copy, select all and caret keys; any other key is left to the parent class.
bool LogTextWidget::key_press(GdkEventKey* event) {
    const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    const bool alt = (event->state & GDK_MOD1_MASK) != 0;
    // Alt combinations are never taken here.
    if (alt) return false;
    // Ctrl+C and Ctrl+Insert copy; with Shift held they are not taken here.
    if (ctrl && !shift && (event->keyval == GDK_KEY_c || event->keyval == GDK_KEY_Insert)) {
        copy_selection();
        return true;
    }
    // Ctrl+A selects all whether or not Shift is held.
    if (ctrl && (event->keyval == GDK_KEY_a)) {
        select_all();
        return true;
    }
    std::optional<CaretMove> move;
    switch (event->keyval) {
        case GDK_KEY_Left: case GDK_KEY_KP_Left: move = CaretMove::CharLeft; break;
        case GDK_KEY_Right: case GDK_KEY_KP_Right: move = CaretMove::CharRight; break;
        case GDK_KEY_Up: case GDK_KEY_KP_Up: move = CaretMove::LineUp; break;
        case GDK_KEY_Down: case GDK_KEY_KP_Down: move = CaretMove::LineDown; break;
        case GDK_KEY_Page_Up: case GDK_KEY_KP_Page_Up: move = CaretMove::PageUp; break;
        case GDK_KEY_Page_Down: case GDK_KEY_KP_Page_Down: move = CaretMove::PageDown; break;
        case GDK_KEY_Home: case GDK_KEY_KP_Home: move = ctrl ? CaretMove::TextStart : CaretMove::LineStart; break;
        case GDK_KEY_End: case GDK_KEY_KP_End: move = ctrl ? CaretMove::TextEnd : CaretMove::LineEnd; break;
        default: break;
    }
    // With Ctrl only Home and End move, to the text's start and end; other Ctrl combinations pass
    // on.
    if (!move || (ctrl && *move != CaretMove::TextStart && *move != CaretMove::TextEnd)) return false;
    // A page step is one row less than a page: 20 rows in view move 19, keeping one row of
    // context.
    const std::uint64_t page = std::max<std::uint64_t>(1, page_lines() - 1);
    const double before = gtk_adjustment_get_value(vadjustment_);
    const TextPos old_caret = selection_.caret();
    selection_.move(lines_, *move, page, shift);
    // Page keys move the view by the same page.
    if (*move == CaretMove::PageUp || *move == CaretMove::PageDown) {
        // The view moves by the rows the caret moved, so the caret keeps its place on screen; near
        // the text's ends the caret moves less than a page, and the view with it.
        const double delta = (static_cast<double>(selection_.caret().line) - static_cast<double>(old_caret.line)) * line_height_;
        gtk_adjustment_set_value(vadjustment_, before + delta);
    }
    // Scrolls as well, so if the adjustment clamped the view, ensure_visible still brings the
    // caret into sight.
    caret_moved(true);
    return true;
}

}  // namespace corvane
