#pragma once
// The pane of matching lines under a tab's text: a header that says what it lists and how many
// lines ("Error — 1,204 lines") with the choice of what to list, and the lines themselves, drawn
// by the tab's second text widget. Its widgets only send messages.

#include "model/ui_channel.hpp"
#include "view/log_text_view.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/label.h>
#include <gtkmm/paned.h>

#include <string>

namespace corvane {

class MatchesPane {
public:
    // Puts `text`'s widget above the pane; `text` must outlive the pane.
    MatchesPane(LogTextView& text, const TabCallback& callback);
    MatchesPane(const MatchesPane&) = delete;
    MatchesPane& operator=(const MatchesPane&) = delete;

    // The text with the pane under it: what the tab packs.
    Gtk::Widget& widget() { return paned_; }
    void set_shown(bool on);
    bool shown() const { return shown_; }
    // Says what is listed: `what` names it ("Error", "All highlight rules", "Bookmarked lines").
    void update_header(const std::string& what);
    // The choice in the header: 0 the toolbar's rule, 1 every highlight rule, 2 bookmarks.
    int source() const { return source_.get_active_row_number(); }

    Gtk::Label& header() { return header_; }
    Gtk::ComboBoxText& source_combo() { return source_; }
    Gtk::Button& save_button() { return save_button_; }
    Gtk::Paned& paned() { return paned_; }

private:
    LogTextView& text_;
    bool shown_ = false;
    Gtk::Paned paned_{Gtk::ORIENTATION_VERTICAL};
    Gtk::Box pane_{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::Box header_row_{Gtk::ORIENTATION_HORIZONTAL, 6};
    Gtk::Label header_;
    Gtk::ComboBoxText source_;
    Gtk::Button save_button_{"_Save Lines…", true};
};

}  // namespace corvane
