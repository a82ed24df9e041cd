#pragma once
// The models behind the pod selector's lists: the pod list (name, add flag, status columns;
// kept sorted by name), the container list (name, follow flag) and the namespace list.

#include <gtkmm/liststore.h>
#include <gtkmm/treemodelcolumn.h>
#include <gtkmm/treestore.h>

#include "pod_selector/pod_names.hpp"

#include <cstdint>
#include <set>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

struct PodListColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> name;  // column 0
    Gtk::TreeModelColumn<bool> add;            // column 1: checked for opening
    Gtk::TreeModelColumn<Glib::ustring> ready;     // "1/2"
    Gtk::TreeModelColumn<Glib::ustring> status;    // "Running", "CrashLoopBackOff", ...
    Gtk::TreeModelColumn<Glib::ustring> restarts;  // "5 (2m ago)"
    Gtk::TreeModelColumn<Glib::ustring> age;       // "3h12m"
    PodListColumns() {
        TreeModelColumnRecord::add(name);
        TreeModelColumnRecord::add(add);
        TreeModelColumnRecord::add(ready);
        TreeModelColumnRecord::add(status);
        TreeModelColumnRecord::add(restarts);
        TreeModelColumnRecord::add(age);
    }
};

struct ContainerListColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> name;
    Gtk::TreeModelColumn<bool> follow;  // unchecked: left out of the new tabs
    ContainerListColumns() {
        add(name);
        add(follow);
    }
};

struct NamespaceListColumns : Gtk::TreeModelColumnRecord {
    Gtk::TreeModelColumn<Glib::ustring> name;  // column 0: shown text and id
    NamespaceListColumns() { add(name); }
};

const PodListColumns& pod_list_columns();
const NamespaceListColumns& namespace_list_columns();
const ContainerListColumns& container_list_columns();

// An empty pod list, sorted by name ascending (the toolkit's text order).
Glib::RefPtr<Gtk::TreeStore> make_pod_store();
Glib::RefPtr<Gtk::ListStore> make_namespace_store();
// An empty container list, sorted by name.
Glib::RefPtr<Gtk::ListStore> make_container_store();

// Replaces the rows by one row per name, unchecked (the status columns empty).
void fill_pod_store(const Glib::RefPtr<Gtk::TreeStore>& store, const std::vector<std::string>& names);
// Replaces the rows by the given ones, their ages and restart times told from `now` (seconds
// since the epoch). A row whose name was listed and checked before stays checked.
void fill_pod_store(const Glib::RefPtr<Gtk::TreeStore>& store, const std::vector<PodListRow>& rows,
                    std::int64_t now);

// Replaces the rows by one per name, checked unless the name is in `excluded`.
void fill_container_store(const Glib::RefPtr<Gtk::ListStore>& store, const std::vector<std::string>& names,
                          const std::set<std::string>& excluded);
// Brings `excluded` up to date with the listed containers: an unchecked one is added, a
// checked one removed; names not listed keep their place.
void update_excluded(const Glib::RefPtr<Gtk::ListStore>& store, std::set<std::string>& excluded);

// A row's name and add flag; absent when either cannot be read as text and bool.
std::optional<std::pair<std::string, bool>> map_model(const Glib::RefPtr<Gtk::TreeModel>& model,
                                                      const Gtk::TreeModel::iterator& row);

// Checks the rows whose name is in `names`.
void check_pods(const Glib::RefPtr<Gtk::TreeStore>& store, const std::set<std::string>& names);

// The names of the checked rows, in row order (by name); rows map_model cannot read are skipped.
std::vector<std::string> checked_pods(const Glib::RefPtr<Gtk::TreeStore>& store);

}  // namespace corvane
