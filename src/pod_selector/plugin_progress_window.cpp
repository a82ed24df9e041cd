/*
 * Builds the window shown while a credential plugin runs, placed over whichever toplevel is
 * active, with the plugin's command as heading, its standard error in a read-only monospace view
 * and a Cancel button. Both Cancel and the window's close button only ask the activity to cancel.
 * refresh redraws the view from the activity's current standard error whenever its length has
 * changed.
 */
#include "pod_selector/plugin_progress_window.hpp"

#include <gtkmm/window.h>

namespace corvane {
namespace {

// The window the user is looking at, so that the progress window sits on top of it.
Gtk::Window* active_window() {
    // The first active toplevel found wins; with none active the window opens with no parent and
    // no centring.
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (w->is_active()) return w;
    return nullptr;
}

}  // namespace

PluginProgressWindow::PluginProgressWindow(std::shared_ptr<kube::PluginActivity> activity)
    : activity_(std::move(activity)) {
    window.set_title("Waiting for the credential plugin");
    window.set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
    window.set_default_size(520, 240);
    window.set_border_width(10);
    if (Gtk::Window* parent = active_window()) {
        window.set_transient_for(*parent);
        window.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    }
    heading_.set_text("Waiting for the credential plugin \"" + activity_->command() + "\". What it prints:");
    heading_.set_xalign(0);
    heading_.set_line_wrap(true);
    output.set_editable(false);
    output.set_cursor_visible(false);
    output.set_monospace(true);
    output.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    scroller_.add(output);
    scroller_.set_vexpand(true);
    cancel.set_halign(Gtk::ALIGN_END);
    cancel.signal_clicked().connect([this] { activity_->cancel(); });
    // Returning true stops the default handler, so closing only asks the plugin to stop and the
    // window stays until its owner drops it.
    window.signal_delete_event().connect([this](GdkEventAny*) {
        activity_->cancel();
        return true;
    });
    box_.pack_start(heading_, Gtk::PACK_SHRINK);
    box_.pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
    box_.pack_start(cancel, Gtk::PACK_SHRINK);
    window.add(box_);
    window.show_all();
    // Fills the view at once so the window does not open empty.
    refresh();
}

void PluginProgressWindow::refresh() {
    std::string text = activity_->standard_error();
    // Compares byte counts only: 40 bytes shown and 40 bytes now skips the redraw, 52 bytes now
    // replaces the whole text.
    if (text.size() == shown_) return;
    shown_ = text.size();
    // The plugin's bytes may be anything; only valid UTF-8 goes into the widget.
    gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    output.get_buffer()->set_text(valid);
    g_free(valid);
}

}  // namespace corvane
