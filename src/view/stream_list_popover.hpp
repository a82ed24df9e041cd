#pragma once
// The streams of a pod tab at a glance: a "Streams" button in the tab's toolbar whose popover
// lists every followed pod/container with its state (live, waiting and why, restarted, ...),
// so that a quiet tab says why it is quiet. Display only: it sends nothing.

#include "model/source_status.hpp"

#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treeview.h>

#include <string>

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

    StreamListPopover();
    StreamListPopover(const StreamListPopover&) = delete;
    StreamListPopover& operator=(const StreamListPopover&) = delete;

    // Shows the streams of `status`, in its order, and counts them on the button.
    void update(const SourceStatus& status);

    Gtk::MenuButton& button() { return button_; }
    Glib::RefPtr<Gtk::ListStore> store() const { return store_; }
    const Columns& columns() const { return columns_; }

private:
    Columns columns_;
    Glib::RefPtr<Gtk::ListStore> store_;
    Gtk::MenuButton button_;
    Gtk::Popover popover_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TreeView view_;
    Gtk::Label empty_{"No stream followed yet"};
};

// The button's text: "Streams (3)", and how many of them are not live: "Streams (3, 1 waiting)".
std::string stream_button_text(const SourceStatus& status);

}  // namespace corvane
