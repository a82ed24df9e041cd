#include "pod_selector/pod_list.hpp"

namespace corvane {

const PodListColumns& pod_list_columns() {
    static const PodListColumns columns;
    return columns;
}

const NamespaceListColumns& namespace_list_columns() {
    static const NamespaceListColumns columns;
    return columns;
}

Glib::RefPtr<Gtk::TreeStore> make_pod_store() {
    auto store = Gtk::TreeStore::create(pod_list_columns());
    store->set_sort_column(pod_list_columns().name, Gtk::SORT_ASCENDING);
    return store;
}

Glib::RefPtr<Gtk::ListStore> make_namespace_store() { return Gtk::ListStore::create(namespace_list_columns()); }

void fill_pod_store(const Glib::RefPtr<Gtk::TreeStore>& store, const std::vector<std::string>& names) {
    const auto& columns = pod_list_columns();
    store->clear();
    for (const auto& name : names) {
        auto row = *store->append();
        row[columns.name] = name;
        row[columns.add] = false;
    }
}

std::optional<std::pair<std::string, bool>> map_model(const Glib::RefPtr<Gtk::TreeModel>& model,
                                                      const Gtk::TreeModel::iterator& row) {
    // Read through GValues so that a row without a name (or a model of other column types)
    // is reported as unreadable rather than read as "".
    GtkTreeIter* iter = const_cast<GtkTreeIter*>(row.gobj());
    Glib::ValueBase name, add;
    gtk_tree_model_get_value(model->gobj(), iter, pod_list_columns().name.index(), name.gobj());
    gtk_tree_model_get_value(model->gobj(), iter, pod_list_columns().add.index(), add.gobj());
    if (!G_VALUE_HOLDS_STRING(name.gobj()) || !g_value_get_string(name.gobj()) ||
        !G_VALUE_HOLDS_BOOLEAN(add.gobj()))
        return std::nullopt;
    return std::pair{std::string(g_value_get_string(name.gobj())), g_value_get_boolean(add.gobj()) != FALSE};
}

std::vector<std::string> checked_pods(const Glib::RefPtr<Gtk::TreeStore>& store) {
    std::vector<std::string> names;
    Glib::RefPtr<Gtk::TreeModel> model = store;
    auto rows = store->children();
    for (auto row = rows.begin(); row != rows.end(); ++row)
        if (auto entry = map_model(model, row); entry && entry->second) names.push_back(std::move(entry->first));
    return names;
}

}  // namespace corvane
