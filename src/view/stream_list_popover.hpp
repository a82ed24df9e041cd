#pragma once
// The streams of a pod tab at a glance: a "Streams" button in the tab's toolbar whose popover
// lists every followed pod/container with its state (live, waiting and why, restarted, ...),
// so that a quiet tab says why it is quiet. A stream whose container restarted has a
// "Previous Log" button under the list, which asks for a tab with the log of the instance before.

#include "model/source_status.hpp"
#include "model/ui_channel.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>

#include <string>
#include <vector>

namespace corvane {

class StreamListPopover {
public:
    struct Columns : Gtk::TreeModel::ColumnRecord {
        Gtk::TreeModelColumn<Glib::ustring> stream;    // "pod/container"
        Gtk::TreeModelColumn<Glib::ustring> state;     // "Live", "Waiting", ...
        Gtk::TreeModelColumn<Glib::ustring> detail;    // "CrashLoopBackOff", "Error, exit code 1"
        Gtk::TreeModelColumn<Glib::ustring> restarts;
        Columns() { add(stream), add(state), add(detail), add(restarts); }
    };

    explicit StreamListPopover(TabCallback callback = {});
    StreamListPopover(const StreamListPopover&) = delete;
    StreamListPopover& operator=(const StreamListPopover&) = delete;

    // Shows the streams of `status`, in its order, and counts them on the button.
    void update(const SourceStatus& status);

    Gtk::MenuButton& button() { return button_; }
    Glib::RefPtr<Gtk::ListStore> store() const { return store_; }
    const Columns& columns() const { return columns_; }
    // The "Previous Log" buttons, by "pod/container", in the list's order (tests).
    std::vector<std::pair<std::string, Gtk::Button*>> previous_buttons() const { return previous_buttons_; }

private:
    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> store_;
    Gtk::MenuButton button_;
    Gtk::Popover popover_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TreeView view_;
    Gtk::Label empty_{"No stream followed yet"};
    Gtk::Grid previous_grid_;
    TabCallback callback_;
    std::vector<std::pair<std::string, Gtk::Button*>> previous_buttons_;  // managed by the grid
    void update_previous(const SourceStatus& status);
};

// The button's text: "Streams (3)", and how many of them are not live: "Streams (3, 1 waiting)".
std::string stream_button_text(const SourceStatus& status);

}  // namespace corvane
