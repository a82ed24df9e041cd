/*
 * Creates and fills the GTK stores behind the pod selector's lists, each built on one shared
 * column record per list. The fill functions clear and rebuild all rows. Pod checks survive a
 * refill in two ways: the row-based fill reads the checked names before clearing, and check_pods
 * sets them again afterwards. update_excluded copies container checks back into the caller's set.
 */
#include "pod_selector/pod_list.hpp"

namespace corvane {

const PodListColumns& pod_list_columns() {
    // A function-local static, built on first call and shared by every store and reader, so their
    // column indices always agree.
    static const PodListColumns columns;
    return columns;
}

const NamespaceListColumns& namespace_list_columns() {
    static const NamespaceListColumns columns;
    return columns;
}

const ContainerListColumns& container_list_columns() {
    static const ContainerListColumns columns;
    return columns;
}

Glib::RefPtr<Gtk::TreeStore> make_pod_store() {
    auto store = Gtk::TreeStore::create(pod_list_columns());
    // The store sorts itself, so rows appended in any order are shown by name.
    store->set_sort_column(pod_list_columns().name, Gtk::SORT_ASCENDING);
    return store;
}

Glib::RefPtr<Gtk::ListStore> make_namespace_store() { return Gtk::ListStore::create(namespace_list_columns()); }

Glib::RefPtr<Gtk::ListStore> make_container_store() {
    auto store = Gtk::ListStore::create(container_list_columns());
    store->set_sort_column(container_list_columns().name, Gtk::SORT_ASCENDING);
    return store;
}

void fill_pod_store(const Glib::RefPtr<Gtk::TreeStore>& store, const std::vector<std::string>& names) {
    const auto& columns = pod_list_columns();
    store->clear();
    for (const auto& name : names) {
        auto row = *store->append();
        row[columns.name] = name;
        row[columns.add] = false;
    }
}

void fill_pod_store(const Glib::RefPtr<Gtk::TreeStore>& store, const std::vector<PodListRow>& rows,
                    std::int64_t now) {
    const auto& columns = pod_list_columns();
    std::set<std::string> checked;
    // Checks are read before the clear: with a (checked) and b listed, refilling with b, a and c
    // leaves only a checked.
    for (auto& name : checked_pods(store)) checked.insert(std::move(name));
    store->clear();
    for (const auto& entry : rows) {
        auto row = *store->append();
        row[columns.name] = entry.name;
        row[columns.add] = checked.count(entry.name) > 0;
        row[columns.ready] = kube::ready_text(entry.summary);
        row[columns.status] = entry.summary.status;
        // One `now` for the whole fill, so every row's age and restart time share the same
        // reference.
        row[columns.restarts] = kube::restarts_text(entry.summary, now);
        row[columns.age] = kube::age_text(entry.summary, now);
    }
}

void fill_container_store(const Glib::RefPtr<Gtk::ListStore>& store, const std::vector<std::string>& names,
                          const std::set<std::string>& excluded) {
    const auto& columns = container_list_columns();
    store->clear();
    for (const auto& name : names) {
        auto row = *store->append();
        row[columns.name] = name;
        // With names {app, sidecar} and excluded {sidecar}, app is checked and sidecar unchecked.
        row[columns.follow] = excluded.count(name) == 0;
    }
}

void update_excluded(const Glib::RefPtr<Gtk::ListStore>& store, std::set<std::string>& excluded) {
    const auto& columns = container_list_columns();
    // Only listed rows are visited, so an excluded name with no row here stays excluded.
    for (const auto& row : store->children()) {
        std::string name = row.get_value(columns.name).raw();
        if (row.get_value(columns.follow)) excluded.erase(name);
        else excluded.insert(std::move(name));
    }
}

std::optional<std::pair<std::string, bool>> map_model(const Glib::RefPtr<Gtk::TreeModel>& model,
                                                      const Gtk::TreeModel::iterator& row) {
    // Read through GValues so that a row without a name (or a model of other column types)
    // is reported as unreadable rather than read as "".
    GtkTreeIter* iter = const_cast<GtkTreeIter*>(row.gobj());
    Glib::ValueBase name, add;
    // Reads columns 0 and 1 by the pod list's indices; the test below rejects values that are not
    // text and bool.
    gtk_tree_model_get_value(model->gobj(), iter, pod_list_columns().name.index(), name.gobj());
    gtk_tree_model_get_value(model->gobj(), iter, pod_list_columns().add.index(), add.gobj());
    // A row whose name was never set holds a null string and counts as unreadable.
    if (!G_VALUE_HOLDS_STRING(name.gobj()) || !g_value_get_string(name.gobj()) ||
        !G_VALUE_HOLDS_BOOLEAN(add.gobj()))
        return std::nullopt;
    return std::pair{std::string(g_value_get_string(name.gobj())), g_value_get_boolean(add.gobj()) != FALSE};
}

void check_pods(const Glib::RefPtr<Gtk::TreeStore>& store, const std::set<std::string>& names) {
    const auto& columns = pod_list_columns();
    // Only sets checks, never clears them; names in `names` with no row are ignored.
    for (auto& row : store->children())
        if (names.count(row.get_value(columns.name).raw()) > 0) row[columns.add] = true;
}

std::vector<std::string> checked_pods(const Glib::RefPtr<Gtk::TreeStore>& store) {
    std::vector<std::string> names;
    // Converted to the base model type that map_model takes.
    Glib::RefPtr<Gtk::TreeModel> model = store;
    auto rows = store->children();
    // The store is sorted, so row order is name order.
    for (auto row = rows.begin(); row != rows.end(); ++row)
        if (auto entry = map_model(model, row); entry && entry->second) names.push_back(std::move(entry->first));
    return names;
}

}  // namespace corvane
