#pragma once
// The text area of a tab: a scrollable widget that draws only the lines on screen, straight from
// a line projection of the tab's store (all its lines shown, or some), with a gutter of line numbers and bookmark icons, the rules' colours, a
// caret and a selection, copying to the clipboard and the primary selection, and an accessible
// text over everything the store keeps. Long lines are laid out only around what is visible.

#include "store/line_projection.hpp"
#include "view_model/rule_ranks.hpp"
#include "view_model/text_selection.hpp"

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// A match shown as the selected one.
struct SelectedMatch {
    std::uint64_t line = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const SelectedMatch&) const = default;
};

class LogTextWidget {
public:
    // `store` and `ranks` must outlive the widget's use; the GTK widget holds a reference of its
    // own and may outlive this object by a little (a notebook destroying its page): it then
    // draws nothing.
    LogTextWidget(const LineProjection& lines, const RuleRanks& ranks);
    ~LogTextWidget();
    LogTextWidget(const LogTextWidget&) = delete;
    LogTextWidget& operator=(const LogTextWidget&) = delete;

    GtkWidget* gobj() const { return widget_; }

    // Whether the text's own colours (SGR codes, a record's level) are drawn; on at first.
    void set_show_styles(bool on);
    bool show_styles() const { return show_styles_; }
    // The colour a rule paints with (nullopt or unparsable: none).
    void set_rule_colour(RuleKey rule, const std::optional<std::string>& colour);
    // Lines came or went, or matches changed: sizes, caches and the accessible follow.
    // `changed_from`: the character offset from which the text changed other than by appending.
    // Without `restyle` only new lines came in, with their own matches: the lines drawn keep
    // their layouts, and nothing is drawn again when what the view shows stays the same (lines
    // read in above it while a file is read back to its start).
    void text_changed(std::optional<std::uint64_t> changed_from = std::nullopt, bool restyle = true);
    // Whether a line of [first, end) is laid out for drawing: only those can show old colours.
    bool lays_out_any(std::uint64_t first, std::uint64_t end) const;
    // Lines with a bookmark icon in the gutter.
    void set_bookmarks(std::set<std::uint64_t> lines);
    const std::set<std::uint64_t>& bookmarks() const { return bookmarks_; }
    void set_selected_match(std::optional<SelectedMatch> match);
    const std::optional<SelectedMatch>& selected_match() const { return selected_match_; }

    // Scrolls so that `line` is in the middle of the view (and byte `byte` in it is visible).
    void scroll_to_centre(TextPos pos);
    void scroll_to_end();
    // Scrolls so that `line` is the top line.
    void scroll_to_top(std::uint64_t line);
    // Puts the caret at `pos` without a selection, as a click would, and keeps it in view.
    void place_caret(TextPos pos);
    // The line at the top of the view, and the number of whole lines the view shows.
    std::uint64_t top_line() const;
    std::uint64_t page_lines() const;

    TextSelection& selection() { return selection_; }
    const TextSelection& selection() const { return selection_; }
    // Called when a click or a key moved the caret.
    void on_caret_moved(std::function<void()> f) { caret_moved_ = std::move(f); }
    // Copies the selection to the clipboard (provided when asked for, from the store).
    void copy_selection();
    void select_all();
    // One more item in the context menu, after Copy and Select All.
    void add_menu_item(std::string label, std::function<void()> activate);

    // Geometry, in widget pixels: the gutter's width, a line's height, a column's width.
    int gutter_width() const;
    int line_height() const { return line_height_; }
    int char_width() const { return char_width_; }
    // Where a position is drawn (its top left corner), and the position under a point.
    std::pair<double, double> point_of(TextPos pos) const;
    // The gap between characters nearest to a point (where a click puts the caret), or the
    // character under it.
    enum class Pick { NearestGap, Character };
    TextPos pos_at(double x, double y, Pick pick = Pick::NearestGap) const;
    // How byte `byte` of `line` is drawn, with the bounds of the run it belongs to: the colour
    // painted behind it (a rule's, else the text's own) and the text's own colour and weight.
    struct Run {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        std::optional<GdkRGBA> background;
        std::optional<GdkRGBA> foreground{};
        bool bold = false;
        bool underline = false;
    };
    Run run_at(std::uint64_t line, std::uint32_t byte) const;

    const LineProjection& lines() const { return lines_; }

    // Event handlers of the GTK widget.
    void draw(cairo_t* cr);
    bool button_press(GdkEventButton* event);
    bool button_release(GdkEventButton* event);
    bool motion(GdkEventMotion* event);
    bool key_press(GdkEventKey* event);
    void adjustments_changed();
    void size_changed();
    void set_adjustments(GtkAdjustment* hadjustment, GtkAdjustment* vadjustment);
    GtkAdjustment* hadjustment() const { return hadjustment_; }
    GtkAdjustment* vadjustment() const { return vadjustment_; }
    void widget_gone() { widget_ = nullptr; }

private:
    struct CachedLine;
    // The layout drawn for `line`, when it still holds the line's text.
    const CachedLine* drawn_line(std::uint64_t line) const;
    // Where the laid-out part of a line starts, in widget pixels.
    double slice_x(const CachedLine& cached) const;
    void measure_font();
    void update_adjustments();
    void caret_moved(bool scroll);
    void ensure_visible(TextPos pos);
    void claim_primary();
    void popup_menu(GdkEvent* event);
    // Tells the accessible what was removed and up to a piece of what was appended since the
    // last call; true when more remains to be told.
    bool announce_changes();
    // The text's own colours of `line` as drawn (reverse resolved), when they are shown.
    struct DrawnStyle {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        std::optional<GdkRGBA> foreground{};
        std::optional<GdkRGBA> background{};
        bool bold = false;
        bool underline = false;
    };
    std::vector<DrawnStyle> drawn_styles(std::uint64_t line) const;
    PangoLayout* layout_for(std::uint64_t line, std::uint64_t first_column, std::uint64_t columns,
                            std::uint64_t& start_column);

    GtkWidget* widget_;
    const LineProjection& lines_;
    const RuleRanks& ranks_;
    GtkAdjustment* hadjustment_ = nullptr;
    GtkAdjustment* vadjustment_ = nullptr;
    gulong hchanged_ = 0, vchanged_ = 0;
    std::map<RuleKey, GdkRGBA> colours_;
    bool show_styles_ = true;
    std::set<std::uint64_t> bookmarks_;
    std::optional<SelectedMatch> selected_match_;
    TextSelection selection_;
    std::function<void()> caret_moved_;
    std::vector<std::pair<std::string, std::function<void()>>> menu_items_;
    PangoFontDescription* font_ = nullptr;
    int line_height_ = 16;
    int char_width_ = 8;
    int ascent_ = 12;
    std::uint64_t max_columns_ = 0;
    bool dragging_ = false;
    // Layouts of the lines drawn last, rebuilt when anything they show changes.
    std::map<std::uint64_t, std::unique_ptr<CachedLine>> layouts_;
    double widest_drawn_ = 0;  // pixels: the widest line drawn since the text was last cleared
    // The first line as last seen: lines coming in before it move the view down with them.
    std::uint64_t first_row_ = 0;
    std::uint64_t first_row_clears_ = 0;
    std::uint64_t style_stamp_ = 0;
    // What the last draw showed, but for the lines' text and styles: a view that would show the
    // same is not drawn again unless asked for.
    struct ViewKey {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        double vvalue_in_row = 0;
        double hvalue = 0;
        int width = 0;
        int height = 0;
        int gutter = 0;
        std::uint64_t style_stamp = 0;
        bool numbered = false;
        bool operator==(const ViewKey&) const = default;
    };
    ViewKey view_key() const;
    std::optional<ViewKey> drawn_key_;
    // Draws again unless the view would show what it shows.
    void queue_redraw();
    // What the accessible has been told about.
    std::uint64_t announced_chars_ = 0;
    std::uint64_t announced_dropped_ = 0;
    std::uint64_t announced_clears_ = 0;
    std::optional<std::uint64_t> changed_from_;  // not told yet
    guint announce_source_ = 0;
};

// The LogTextWidget behind a GTK widget of our type (null for another widget, or once it went).
LogTextWidget* log_text_widget_of(GtkWidget* widget);

}  // namespace corvane
