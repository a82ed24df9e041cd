#pragma once
// The models behind the pod selector's lists: the pod list (name, add flag; kept sorted by
// name) and the namespace list (one name per row).

#include <gtkmm/liststore.h>
#include <gtkmm/treemodelcolumn.h>
#include <gtkmm/treestore.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

struct PodListColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> name;  // column 0
    Gtk::TreeModelColumn<bool> add;            // column 1: checked for opening
    PodListColumns() {
        TreeModelColumnRecord::add(name);
        TreeModelColumnRecord::add(add);
    }
};

struct NamespaceListColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> name;  // column 0: shown text and id
    NamespaceListColumns() { add(name); }
};

const PodListColumns& pod_list_columns();
const NamespaceListColumns& namespace_list_columns();

// An empty pod list, sorted by name ascending (the toolkit's text order).
Glib::RefPtr<Gtk::TreeStore> make_pod_store();
Glib::RefPtr<Gtk::ListStore> make_namespace_store();

// Replaces the rows by one unchecked row per name.
void fill_pod_store(const Glib::RefPtr<Gtk::TreeStore>& store, const std::vector<std::string>& names);

// A row's name and add flag; absent when either cannot be read as text and bool.
std::optional<std::pair<std::string, bool>> map_model(const Glib::RefPtr<Gtk::TreeModel>& model,
                                                      const Gtk::TreeModel::iterator& row);

// The names of the checked rows, in row order (by name); rows map_model cannot read are skipped.
std::vector<std::string> checked_pods(const Glib::RefPtr<Gtk::TreeStore>& store);

}  // namespace corvane
