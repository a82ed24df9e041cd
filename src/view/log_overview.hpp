#pragma once
// The overview beside a tab's text: every kept line mapped onto its height, each pixel row in
// the colours of the rules matched in the lines it stands for, shaded by how densely each
// matched there, the highest-ranked on top; bookmarks marked, and the part the text shows as a
// translucent box. A click or a drag scrolls the text there.

#include "store/line_projection.hpp"
#include "view/log_text_widget.hpp"
#include "view_model/rule_ranks.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace corvane {

class LogOverview {
public:
    static constexpr int WIDTH = 220;

    // All three must outlive the overview.
    LogOverview(const LineProjection& lines, const RuleRanks& ranks, LogTextWidget& text);
    ~LogOverview();
    LogOverview(const LogOverview&) = delete;
    LogOverview& operator=(const LogOverview&) = delete;

    GtkWidget* gobj() const { return widget_; }
    void set_rule_colour(RuleKey rule, const std::optional<std::string>& colour);
    void set_bookmarks(std::set<std::uint64_t> lines);
    // Lines or matches changed: the rows are worked out again at the next draw, at most every
    // REFRESH_MS while lines keep coming (a big file read back to its start changes them
    // hundreds of times a second); scrolling alone draws the rows worked out last.
    void text_changed();
    static constexpr unsigned REFRESH_MS = 200;

    // The colour drawn on top at pixel row `row`, if a rule's.
    std::optional<RuleKey> rule_at_row(int row) const;

    // One rule's colour on one pixel row, at an opacity.
    struct Paint {
        int row = 0;
        RuleKey rule = 0;
        double shade = 0;
        bool operator==(const Paint&) const = default;
    };
    // What is painted, row by row, each row's rules from the lowest rank up.
    std::vector<Paint> paints() const;

private:
    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, LogOverview* self);
    static gboolean on_press(GtkWidget* widget, GdkEventButton* event, LogOverview* self);
    static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, LogOverview* self);
    void scroll_to_row(double y);
    void watch_adjustment();
    // The rows to draw: worked out again when they are stale and REFRESH_MS have passed.
    const std::vector<Paint>& rows_to_draw();
    void rows_changed(bool at_once);

    const LineProjection& lines_;
    const RuleRanks& ranks_;
    LogTextWidget& text_;
    GtkWidget* widget_;
    std::map<RuleKey, GdkRGBA> colours_;
    std::set<std::uint64_t> bookmarks_;
    gulong scrolled_ = 0;
    GtkAdjustment* watched_ = nullptr;
    std::vector<Paint> drawn_;
    int drawn_height_ = -1;
    bool stale_ = true;
    std::chrono::steady_clock::time_point drawn_at_{};
    guint refresh_source_ = 0;
};

}  // namespace corvane
