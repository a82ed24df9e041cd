#pragma once
// The widgets of the pod selector dialog. Built once, hidden; closing it (header bar button,
// Escape) only hides it. Every widget change is reported as a PodSelectorMessage on the UI
// channel; the PodSelector that owns this dialog handles those messages and drives the widgets.

#include "model/ui_channel.hpp"
#include "view/highlighter_list_view.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/combobox.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/headerbar.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinbutton.h>
#include <gtkmm/treemodelfilter.h>
#include <gtkmm/treemodelsort.h>
#include <gtkmm/treestore.h>
#include <gtkmm/treeview.h>

namespace corvane {

// The widgets are public: the pod selector fills and reads them, and tests operate them as a
// user would.
class PodSelectorDialog {
public:
    // Widget changes are sent through `sender`. Construction itself sends SeparateTabs(true).
    // The rule editor starts with `rules`.
    explicit PodSelectorDialog(UiSender sender, const std::vector<Highlighter>& rules = get_default_highlighters());
    PodSelectorDialog(const PodSelectorDialog&) = delete;
    PodSelectorDialog& operator=(const PodSelectorDialog&) = delete;

    Gtk::Dialog window;
    Gtk::HeaderBar header;

    Gtk::ComboBoxText cluster_combo;        // one entry per context: id = text = its name
    Glib::RefPtr<Gtk::ListStore> namespace_store;
    Gtk::ComboBox namespace_combo;          // over namespace_store
    Gtk::Entry pod_filter;                  // shows the rows whose name holds its text
    Glib::RefPtr<Gtk::TreeStore> pod_store;
    Glib::RefPtr<Gtk::TreeModelFilter> pod_filtered;  // pod_store as the filter lets through
    Glib::RefPtr<Gtk::TreeModelSort> pod_sorted;      // pod_filtered, in the order the user clicks
    Gtk::TreeView pod_view;                 // over pod_sorted: "Add" toggles, names, status columns
    Glib::RefPtr<Gtk::ListStore> container_store;
    Gtk::TreeView container_view;           // "Follow" toggles and container names
    HighlighterListView rules_view;         // the rules the new tabs start with
    Gtk::CheckButton separate_tabs{"Logs in separate tab"};
    Gtk::CheckButton include_replicas{"Include replicas"};
    Gtk::CheckButton timestamps{"Timestamps"};
    Gtk::SpinButton since_amount;
    Gtk::ComboBoxText since_unit;
    Gtk::Button ok{"Ok"};
    Gtk::Button close{"Close"};

    // Shows only the rows whose name holds `text` (case ignored); all rows for "". Hidden rows
    // keep their add flag.
    void set_pod_filter(const std::string& text);

private:
    void send(PodSelectorMessage msg) const;
    void toggle_pod(const Glib::ustring& path);
    void toggle_container(const Glib::ustring& path);
    void build_pod_list();

    Glib::ustring filter_folded_;

    UiSender sender_;
    Gtk::Box selection_{Gtk::ORIENTATION_VERTICAL, 5};
    Gtk::Box cluster_row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label cluster_label_{"Cluster: "};
    Gtk::Box namespace_row_{Gtk::ORIENTATION_HORIZONTAL};
    Gtk::Label namespace_label_{"Namespace: "};
    // The pods on the left, taking the dialog's height; the new tabs' rules and options beside them.
    Gtk::Box main_row_{Gtk::ORIENTATION_HORIZONTAL, 10};
    Gtk::Box options_box_{Gtk::ORIENTATION_VERTICAL, 5};
    Gtk::Box pods_box_{Gtk::ORIENTATION_VERTICAL, 4};
    Gtk::Box lists_row_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::ScrolledWindow pod_scroller_;
    Gtk::ScrolledWindow container_scroller_;
    Gtk::Box since_row_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::Label since_label_{"Since:"};
    Gtk::Box button_row_{Gtk::ORIENTATION_HORIZONTAL, 5};
};

}  // namespace corvane
