/*
 * Draws a minimap of a tab's text in a GTK drawing area: each pixel row carries the colours of the
 * rules matched in the lines it stands for, then bookmark marks, then a translucent box over the
 * part the text shows. paints() works out the coloured rows, rows_to_draw caches them, and it
 * computes them again only when the height changes, or when rows_changed has marked them stale and
 * REFRESH_MS have passed. The constructor connects the draw, press and motion handlers and follows
 * the text's vertical adjustment, so scrolling redraws the box; the destructor undoes each
 * connection and drops each reference it took. A primary click or drag centres the text on the
 * line under the pointer.
 */
#include "view/log_overview.hpp"

#include "view_model/overview_scale.hpp"
#include "view_model/overview_shade.hpp"

#include <algorithm>

namespace corvane {

namespace {

// Red, green and blue as fractions of 255, and a quarter opacity, so the paints under the box stay
// visible.
constexpr double VIEWPORT_BOX[] = {114 / 255.0, 159 / 255.0, 207 / 255.0, 0.25};

}  // namespace

LogOverview::LogOverview(const LineProjection& lines, const RuleRanks& ranks, LogTextWidget& text)
    : lines_(lines), ranks_(ranks), text_(text), widget_(gtk_drawing_area_new()) {
    // The new drawing area is floating; sinking it gives the overview its own reference, so the
    // widget lives until the destructor drops it, even when a container lets go first.
    g_object_ref_sink(widget_);
    gtk_widget_set_name(widget_, "minimap");
    gtk_widget_set_size_request(widget_, WIDTH, -1);
    gtk_widget_set_vexpand(widget_, TRUE);
    // Without these masks the area gets no press events, and no motion events while button 1 is
    // held.
    gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON1_MOTION_MASK);
    g_signal_connect(widget_, "draw", G_CALLBACK(on_draw), this);
    g_signal_connect(widget_, "button-press-event", G_CALLBACK(on_press), this);
    g_signal_connect(widget_, "motion-notify-event", G_CALLBACK(on_motion), this);
    // The box follows the text's scrolling, also when a scrolled window gives the text its own
    // adjustment.
    watch_adjustment();
    // The handler is found again in the destructor by its data, `this`.
    g_signal_connect_swapped(text_.gobj(), "notify::vadjustment", G_CALLBACK(+[](LogOverview* self) {
                                 self->watch_adjustment();
                                 gtk_widget_queue_draw(self->widget_);
                             }),
                             this);
}

// The pending timeout goes first: its callback dereferences `this`.
LogOverview::~LogOverview() {
    if (refresh_source_ != 0) g_source_remove(refresh_source_);
    g_signal_handlers_disconnect_by_data(text_.gobj(), this);
    if (watched_) {
        g_signal_handler_disconnect(watched_, scrolled_);
        g_object_unref(watched_);
    }
    g_signal_handlers_disconnect_by_data(widget_, this);
    g_object_unref(widget_);
}

// Keeps exactly one "value-changed" connection, and one reference, on whichever adjustment the
// text has now; a call with the same adjustment changes nothing.
void LogOverview::watch_adjustment() {
    GtkAdjustment* now = text_.vadjustment();
    if (now == watched_) return;
    if (watched_) {
        g_signal_handler_disconnect(watched_, scrolled_);
        g_object_unref(watched_);
    }
    watched_ = GTK_ADJUSTMENT(g_object_ref(now));
    scrolled_ = g_signal_connect_swapped(watched_, "value-changed", G_CALLBACK(gtk_widget_queue_draw), widget_);
}

// Colours are parsed once here. An absent or unparsable colour removes the rule, so paints and
// rule_at_row skip it. The rows are then recomputed at the next draw, without waiting.
void LogOverview::set_rule_colour(RuleKey rule, const std::optional<std::string>& colour) {
    GdkRGBA c;
    if (colour && gdk_rgba_parse(&c, colour->c_str()))
        colours_[rule] = c;
    else
        colours_.erase(rule);
    rows_changed(true);
}

void LogOverview::set_bookmarks(std::set<std::uint64_t> lines) {
    // Told after every change of the text: drawn again only when they moved.
    if (lines == bookmarks_) return;
    bookmarks_ = std::move(lines);
    gtk_widget_queue_draw(widget_);
}

void LogOverview::text_changed() { rows_changed(false); }

// With `at_once`, drawn_at_ goes back to the clock's epoch, so both this test and the one in
// rows_to_draw pass. Otherwise, within REFRESH_MS of the last computation, one timeout is armed
// for the rest of the interval, and later calls add none while it is pending. Example: rows
// computed 50 ms ago, so the wait is 150 ms.
void LogOverview::rows_changed(bool at_once) {
    stale_ = true;
    if (at_once) drawn_at_ = {};
    const auto since = std::chrono::steady_clock::now() - drawn_at_;
    const std::chrono::milliseconds interval(REFRESH_MS);
    if (since >= interval) {
        gtk_widget_queue_draw(widget_);
    } else if (refresh_source_ == 0) {
        // Rounding up keeps the timeout from firing just before the interval ends; there
        // rows_to_draw would still return the stale rows.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(interval - since);
        refresh_source_ = g_timeout_add(static_cast<guint>(wait.count()), +[](gpointer data) -> gboolean {
            auto* self = static_cast<LogOverview*>(data);
            // Cleared before the source ends, so the next rows_changed can arm a new one and the
            // destructor does not remove a finished source.
            self->refresh_source_ = 0;
            gtk_widget_queue_draw(self->widget_);
            return G_SOURCE_REMOVE;
        }, this);
    }
}

const std::vector<LogOverview::Paint>& LogOverview::rows_to_draw() {
    const auto now = std::chrono::steady_clock::now();
    const int height = gtk_widget_get_allocated_height(widget_);
    // drawn_height_ starts at -1, so the first draw always computes. A new height changes the
    // scale, so it computes even within the interval.
    if (height != drawn_height_ || (stale_ && now - drawn_at_ >= std::chrono::milliseconds(REFRESH_MS))) {
        drawn_ = paints();
        drawn_height_ = height;
        drawn_at_ = now;
        stale_ = false;
    }
    return drawn_;
}

// Among the rules in the row's lines that have both a paint rank and a colour, takes the highest
// rank, which is the one paints() puts last and on_draw draws on top. On equal ranks the first one
// seen is kept.
std::optional<RuleKey> LogOverview::rule_at_row(int row) const {
    OverviewScale scale(lines_.first_line(), lines_.line_count(), gtk_widget_get_allocated_height(widget_));
    auto [from, to] = scale.lines_at(row);
    std::optional<RuleKey> top;
    std::optional<std::size_t> top_rank;
    for (RuleKey rule : lines_.rules_in_lines(from, to)) {
        auto rank = ranks_.paint_rank(rule);
        if (!rank || !colours_.count(rule)) continue;
        if (!top_rank || *rank > *top_rank) {
            top = rule;
            top_rank = rank;
        }
    }
    return top;
}

// Takes two passes. The first one gives each rule in a row its share of that row's lines: 2 hits
// over an 8-line span give 0.25, capped at 1. The second one passes that share and the rule's
// densest share to overview_shade. Rows whose span is empty get no paints.
std::vector<LogOverview::Paint> LogOverview::paints() const {
    OverviewScale scale(lines_.first_line(), lines_.line_count(), gtk_widget_get_allocated_height(widget_));
    const TextStore& store = lines_.store();
    // First the share of each row's lines each coloured rule matched, and each rule's densest row.
    std::vector<Paint> paints;
    std::map<RuleKey, double> densest;
    const int rows = scale.used_rows();
    for (int row = 0; row < rows; ++row) {
        auto [from, to] = scale.lines_at(row);
        const LineRange span = lines_.store_span(from, to);
        if (span.first >= span.end) continue;
        const std::size_t row_start = paints.size();
        for (RuleKey rule : store.rules_in_lines(span.first, span.end)) {
            if (!ranks_.paint_rank(rule) || !colours_.count(rule)) continue;
            const auto lines = static_cast<double>(span.end - span.first);
            const double share = std::min(1.0, static_cast<double>(store.hit_count(rule, span.first, span.end)) / lines);
            paints.push_back({row, rule, share});
            double& most = densest[rule];
            most = std::max(most, share);
        }
        // Only this row's paints are sorted, from the lowest rank up, so higher ranks are painted
        // later, on top. Each rule here passed the paint_rank check, so the dereference has a
        // value.
        std::sort(paints.begin() + static_cast<std::ptrdiff_t>(row_start), paints.end(), [&](const Paint& a, const Paint& b) {
            return *ranks_.paint_rank(a.rule) < *ranks_.paint_rank(b.rule);
        });
    }
    // A rule's densest value is its largest share over every row, found only when the first pass
    // is complete.
    for (Paint& p : paints) p.shade = overview_shade(p.shade, densest[p.rule]);
    return paints;
}

gboolean LogOverview::on_draw(GtkWidget* widget, cairo_t* cr, LogOverview* self) {
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    GdkRGBA base;
    // Falls back to white when the theme names no base colour.
    if (!gtk_style_context_lookup_color(style, "theme_base_color", &base)) gdk_rgba_parse(&base, "white");
    gdk_cairo_set_source_rgba(cr, &base);
    cairo_paint(cr);

    const LineProjection& store = self->lines_;
    OverviewScale scale(store.first_line(), store.line_count(), height);
    const int rows = scale.used_rows();
    for (const Paint& p : self->rows_to_draw()) {
        // Each paint is a full-width strip 1 pixel tall, in the rule's colour with its alpha
        // scaled by the shade.
        GdkRGBA colour = self->colours_.at(p.rule);
        colour.alpha *= p.shade;
        gdk_cairo_set_source_rgba(cr, &colour);
        cairo_rectangle(cr, 0, p.row, width, 1);
        cairo_fill(cr);
    }

    GdkRGBA mark;
    gdk_rgba_parse(&mark, "rgba(53,132,228,1)");
    gdk_cairo_set_source_rgba(cr, &mark);
    for (std::uint64_t line : self->bookmarks_) {
        // Bookmarks on lines not kept in the projection have no row.
        if (!store.has_line(line)) continue;
        cairo_rectangle(cr, 0, scale.row_of(line), 6, 2);
        cairo_fill(cr);
    }

    if (rows > 0) {
        const std::uint64_t top = self->text_.top_line();
        // The view's bottom is capped at the end line. When it reaches the end, the box runs to
        // the last used row, and it is always at least 2 pixels tall. Example: 100 used rows and
        // top at row 40 give a box from 40 to 100.
        const std::uint64_t bottom = std::min(store.end_line(), top + self->text_.page_lines());
        const int y0 = scale.row_of(top);
        const int y1 = std::max(y0 + 2, bottom >= store.end_line() ? rows : scale.row_of(bottom));
        cairo_set_source_rgba(cr, VIEWPORT_BOX[0], VIEWPORT_BOX[1], VIEWPORT_BOX[2], VIEWPORT_BOX[3]);
        cairo_rectangle(cr, 0, y0, width, y1 - y0);
        cairo_fill(cr);
    }
    // TRUE stops other draw handlers.
    return TRUE;
}

void LogOverview::scroll_to_row(double y) {
    OverviewScale scale(lines_.first_line(), lines_.line_count(), gtk_widget_get_allocated_height(widget_));
    // With no lines there is no line to map the row to.
    if (lines_.empty()) return;
    text_.scroll_to_centre({scale.line_at(static_cast<int>(y)), 0});
}

gboolean LogOverview::on_press(GtkWidget*, GdkEventButton* event, LogOverview* self) {
    // FALSE leaves other buttons to other handlers.
    if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
    self->scroll_to_row(event->y);
    return TRUE;
}

gboolean LogOverview::on_motion(GtkWidget*, GdkEventMotion* event, LogOverview* self) {
    // Motion counts only while button 1 is held, which makes it a drag.
    if ((event->state & GDK_BUTTON1_MASK) == 0) return FALSE;
    self->scroll_to_row(event->y);
    return TRUE;
}

}  // namespace corvane
