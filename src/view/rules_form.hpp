#pragma once
// The rules section of a form: a "Rules" heading and, below it, a rule list editor in a
// scrolled window that takes the free space.

#include "view/highlighter_list_view.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

namespace corvane {

struct RulesForm {
    Gtk::Label& heading;
    Gtk::ScrolledWindow& scroller;
};

// Appends the heading and the scrolled editor to `parent`, in that order. The widgets are
// managed by `parent`; `editor` must outlive them.
RulesForm pack_rules_form(Gtk::Box& parent, HighlighterListView& editor);

}  // namespace corvane
