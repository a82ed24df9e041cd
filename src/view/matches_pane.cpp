/*
 * Builds the pane of listed lines under a tab's text and turns each user action in it into a
 * TabMessage sent through the tab's callback. The constructor stacks the text widget and the pane
 * in a vertical split. It wires the source choice, the save button, the pane's menu item, double
 * clicks and Enter to ViewMsg messages, and the listing itself is changed elsewhere. set_shown
 * reveals or hides the pane and gives it a starting height. update_header rewrites the header from
 * the pane's line count, so it belongs after the listed lines change.
 */
#include "view/matches_pane.hpp"

#include "view/size_text.hpp"

#include <gdk/gdkkeysyms.h>

namespace corvane {

namespace {

// Wraps a view message in the tab-level ViewMsg alternative, so every handler below sends the same
// message type.
TabMessage view_msg_of(ViewMessage msg) { return tab_msg::ViewMsg{std::move(msg)}; }

}  // namespace

MatchesPane::MatchesPane(LogTextView& text, const TabCallback& callback) : text_(text) {
    header_.set_xalign(0);
    header_.set_hexpand(true);
    header_.set_ellipsize(Pango::ELLIPSIZE_END);
    source_.append("Chosen rule");
    source_.append("All highlight rules");
    source_.append("Bookmarked lines");
    // Set before the changed handler is connected further down, so this starting choice sends no
    // PaneSource message.
    source_.set_active(0);
    source_.set_tooltip_text("Which lines the pane lists");
    save_button_.set_tooltip_text("Save the listed lines to a file");
    header_row_.property_margin() = 2;
    header_row_.pack_start(header_, true, true);
    header_row_.pack_start(source_, false, false);
    header_row_.pack_start(save_button_, false, false);
    pane_.pack_start(header_row_, false, false);
    pane_.pack_start(text_.pane_widget(), true, true);
    // Keeps a show_all on an ancestor from revealing the pane; only set_shown makes it visible.
    pane_.set_no_show_all(true);
    paned_.pack1(text_.widget(), true, false);
    paned_.pack2(pane_, false, false);

    // A copy that each lambda holds by value, so the handlers do not rely on the referenced
    // callback staying alive.
    TabCallback send = callback;
    source_.signal_changed().connect(
        [this, send] { send(view_msg_of(view_msg::PaneSource{source_.get_active_row_number()})); });
    save_button_.signal_clicked().connect([send] { send(view_msg_of(view_msg::SavePaneLines{})); });
    text_.pane_text().add_menu_item("_Save Lines…", [send] { send(view_msg_of(view_msg::SavePaneLines{})); });
    // A double click or Enter on a listed line shows it in the text. Connected before the
    // widget's own handlers, which would select a word.
    g_signal_connect_data(text_.pane_text().gobj(), "button-press-event",
                          G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
                              // GTK also delivers the two single presses of a double click; only
                              // the double-press event sends a jump.
                              if (event->type == GDK_2BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
                                  (*static_cast<TabCallback*>(data))(view_msg_of(view_msg::PaneJump{}));
                              // FALSE lets the widget's own handlers still run on every press.
                              return FALSE;
                          }),
                          new TabCallback(callback), +[](gpointer data, GClosure*) { delete static_cast<TabCallback*>(data); },
                          GConnectFlags(0));
    // Each C-level handler gets its own heap copy of the callback as user data, deleted by its
    // destroy notifier when the handler goes.
    g_signal_connect_data(text_.pane_text().gobj(), "key-press-event",
                          G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer data) -> gboolean {
                              // Keys other than the two Enter keys fall through to the widget
                              // untouched.
                              if (event->keyval != GDK_KEY_Return && event->keyval != GDK_KEY_KP_Enter) return FALSE;
                              (*static_cast<TabCallback*>(data))(view_msg_of(view_msg::PaneJump{}));
                              // TRUE consumes Enter, so the text widget does not act on it as
                              // well.
                              return TRUE;
                          }),
                          new TabCallback(callback), +[](gpointer data, GClosure*) { delete static_cast<TabCallback*>(data); },
                          GConnectFlags(0));
}

void MatchesPane::set_shown(bool on) {
    // A call with the current state does nothing, so the divider is only touched on a real change.
    if (on == shown_) return;
    shown_ = on;
    if (!on) {
        pane_.hide();
        return;
    }
    // no_show_all is lifted just around show_all so the header row and its children appear, then
    // restored so ancestors still skip the pane.
    pane_.set_no_show_all(false);
    pane_.show_all();
    pane_.set_no_show_all(true);
    // A third of the height for the pane the first time it shows.
    if (paned_.get_position() <= 0 || paned_.get_position() >= paned_.get_allocated_height() - 10) {
        // A divider at 0 or within 10 px of the bottom leaves the pane no room: with a height of
        // 600 it moves to 400, giving the pane 200. A zero height, before allocation, leaves it
        // alone.
        const int height = paned_.get_allocated_height();
        if (height > 0) paned_.set_position(height * 2 / 3);
    }
}

void MatchesPane::update_header(const std::string& what) {
    const std::uint64_t n = text_.pane_lines().line_count();
    // Counts the pane's own lines: only a count of exactly 1 reads "line", and every other count,
    // zero included, takes the plural.
    header_.set_text(what + " — " + grouped_number(n) + (n == 1 ? " line" : " lines"));
}

}  // namespace corvane
