#pragma once
// HighlighterListView: the editor of a list of rules. One row per rule (type selector, name
// entry, pattern entry, colour button, delete button) under an "Add Rule" button. The rows are
// HighlighterData objects in a list store, and every row widget is bound both ways to its
// object's property, so an edit changes the object at once; owners read the whole list back
// with get_highlighter when they want the current rules.

#include "runtime/result.hpp"
#include "rules/highlighter.hpp"
#include "view/highlighter_data.hpp"

#include <giomm/liststore.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/listbox.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

class HighlighterListView {
public:
    HighlighterListView();
    HighlighterListView(const HighlighterListView&) = delete;
    HighlighterListView& operator=(const HighlighterListView&) = delete;

    // The container an owner places in its window.
    Gtk::Widget& widget();

    // Appends a row for the rule.
    void add(Highlighter rule);
    // Appends a row for each rule, in list order.
    void add_highlighters(const std::vector<Highlighter>& rules);
    // Makes the rows those of `rules`, in list order, in place of all rows there were.
    void replace_all(const std::vector<Highlighter>& rules);

    // The current rules in row order, or the text of the first broken row's error (which is also
    // logged, as callers that cannot do anything about it skip the rules).
    Result<std::vector<Highlighter>> get_highlighter() const;

    // Position of the first row whose rule has this id text.
    std::optional<unsigned> get_highlighter_idx(std::string_view id_text) const;

    // Sets the pattern of the search rule's row; the empty string leaves it without pattern.
    // Does nothing when there is no search rule.
    void set_regex(const std::string& pattern);

    // Removes the first row whose rule has this id text, if any.
    void remove(std::string_view id_text);

    // The rows' objects, in row order.
    Glib::RefPtr<Gio::ListStore<HighlighterData>> model() const { return store_; }

private:
    // The colour of every row, in row order.
    std::vector<std::optional<std::string>> colors() const;
    Gtk::Widget* create_row(const Glib::RefPtr<HighlighterData>& item);

    Gtk::Box container_{Gtk::ORIENTATION_VERTICAL, 0};
    Gtk::Box button_row_{Gtk::ORIENTATION_HORIZONTAL, 0};
    Gtk::Button add_button_;
    Gtk::ListBox list_box_;
    Glib::RefPtr<Gio::ListStore<HighlighterData>> store_;
};

}  // namespace corvane
