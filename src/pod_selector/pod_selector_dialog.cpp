/*
 * Builds the pod selector dialog's widget tree once and connects each widget's change signal to a
 * PodSelectorMessage sent through the stored UiSender. Pod rows pass through three models:
 * pod_store holds them, pod_filtered hides rows whose casefolded name lacks filter_folded_, and
 * pod_sorted orders what pod_view shows. The "Add" and "Follow" toggles write straight into their
 * stores and send nothing. Filter text is only reported; it takes effect when set_pod_filter is
 * later called with it.
 */
#include "pod_selector/pod_selector_dialog.hpp"

#include "pod_selector/pod_list.hpp"
#include "pod_selector/pod_selector_sender.hpp"
#include "pod_selector/since_span.hpp"
#include "view/rules_form.hpp"

#include <gtkmm/adjustment.h>
#include <gtkmm/cellrenderertoggle.h>
#include <gtkmm/treeviewcolumn.h>

namespace corvane {
namespace {

// The active entry's id; absent when no entry is active.
std::optional<std::string> active_id(Gtk::ComboBox& combo) {
    // The C call returns null when no entry is active, and only a non-null id becomes a value, so
    // the combos' handlers send nothing in that case.
    const char* id = gtk_combo_box_get_active_id(combo.gobj());
    return id ? std::optional<std::string>(id) : std::nullopt;
}

// The fixed 100-pixel label width lines up the cluster and namespace combos, and packing the combo
// from the end puts it at the row's right edge.
void pack_labelled_row(Gtk::Box& row, Gtk::Label& label, Gtk::Widget& combo) {
    label.set_halign(Gtk::ALIGN_START);
    label.set_xalign(0);
    label.set_size_request(100, -1);
    row.pack_start(label, Gtk::PACK_SHRINK);
    row.pack_end(combo, Gtk::PACK_SHRINK);
}

// The default size fits a 1366x768 screen with a panel and shows about 18 pods at once.
constexpr int DEFAULT_WIDTH = 1260;
constexpr int DEFAULT_HEIGHT = 640;
constexpr int OPTIONS_WIDTH = 560;  // a rule's row whole
constexpr int CONTAINER_LIST_WIDTH = 170;

}  // namespace

// Each model is built before the view or wrapper that takes it: namespace_store before
// namespace_combo, and pod_store, then pod_filtered, then pod_sorted, then pod_view. The
// adjustment's upper bound of 721 with a page size of 1 lets the spin button reach 720 (upper
// minus page size), starting at DEFAULT_SINCE_AMOUNT, 10.
PodSelectorDialog::PodSelectorDialog(UiSender sender, const std::vector<Highlighter>& rules)
    : namespace_store(make_namespace_store()),
      namespace_combo(Glib::RefPtr<Gtk::TreeModel>(namespace_store)),
      pod_store(make_pod_store()),
      pod_filtered(Gtk::TreeModelFilter::create(pod_store)),
      pod_sorted(Gtk::TreeModelSort::create(pod_filtered)),
      pod_view(pod_sorted),
      container_store(make_container_store()),
      container_view(container_store),
      since_amount(Gtk::Adjustment::create(DEFAULT_SINCE_AMOUNT, 1, 721, 1, 1, 1), 1, 0),
      sender_(std::move(sender)) {
    window.set_modal(true);
    window.set_default_size(DEFAULT_WIDTH, DEFAULT_HEIGHT);
    window.set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    header.set_title("Pods");
    header.set_show_close_button(true);
    window.set_titlebar(header);
    // Closing (close button, Escape) only hides: the dialog and its choices are kept.
    window.signal_delete_event().connect([this](GdkEventAny*) {
        window.hide();
        // Returning true stops the default delete handling, so the window is never destroyed here
        // and can be shown again.
        return true;
    });

    Gtk::Box& content = *window.get_content_area();
    content.set_border_width(6);

    // Only an entry with an id sends ContextSelected; a change that leaves no entry active sends
    // nothing.
    cluster_combo.signal_changed().connect([this] {
        if (auto id = active_id(cluster_combo)) send(pod_selector_msg::ContextSelected{*id});
    });
    pack_labelled_row(cluster_row_, cluster_label_, cluster_combo);

    // The id column is the name column, so active_id yields the namespace name that the combo
    // displays.
    namespace_combo.set_id_column(namespace_list_columns().name.index());
    namespace_combo.pack_start(namespace_list_columns().name);
    namespace_combo.signal_changed().connect([this] {
        if (auto id = active_id(namespace_combo)) send(pod_selector_msg::NamespaceSelected{*id});
    });
    pack_labelled_row(namespace_row_, namespace_label_, namespace_combo);

    selection_.pack_start(cluster_row_, Gtk::PACK_SHRINK);
    selection_.pack_start(namespace_row_, Gtk::PACK_SHRINK);
    content.pack_start(selection_, Gtk::PACK_SHRINK);

    // The pod list takes the dialog's whole height, less the rows above and below it: with the
    // rules and options under it, as they once were, it showed 6 pods at the default size.
    build_pod_list();
    main_row_.pack_start(pods_box_, Gtk::PACK_EXPAND_WIDGET);
    // A fixed width holds the options column at one rule row's width.
    options_box_.set_size_request(OPTIONS_WIDTH, -1);
    options_box_.set_hexpand(false);  // the rules' scroller would otherwise take width from the pods
    main_row_.pack_start(options_box_, Gtk::PACK_SHRINK);
    content.pack_start(main_row_, Gtk::PACK_EXPAND_WIDGET);

    rules_view.add_highlighters(rules);
    pack_rules_form(options_box_, rules_view);

    // Made active after connecting: building the dialog reports the initial state.
    separate_tabs.signal_toggled().connect(
        [this] { send(pod_selector_msg::SeparateTabs{separate_tabs.get_active()}); });
    separate_tabs.set_active(true);
    options_box_.pack_start(separate_tabs, Gtk::PACK_SHRINK);

    // Made active before connecting: the pod selector starts with this state already.
    include_replicas.set_active(true);
    include_replicas.signal_toggled().connect(
        [this] { send(pod_selector_msg::IncludeReplicas{include_replicas.get_active()}); });
    options_box_.pack_start(include_replicas, Gtk::PACK_SHRINK);

    timestamps.set_tooltip_text("Show the server's time before each line");
    // Unlike separate_tabs, this box starts unchecked and sends no initial message.
    timestamps.signal_toggled().connect([this] { send(pod_selector_msg::Timestamps{timestamps.get_active()}); });
    options_box_.pack_start(timestamps, Gtk::PACK_SHRINK);

    since_amount.set_digits(0);
    since_amount.signal_changed().connect([this] {
        // The text is parsed instead of the adjustment's value because changed fires while the
        // user edits. Empty or non-numeric text sends DEFAULT_SINCE_AMOUNT: "+30" sends 30, "3a"
        // sends 10.
        send(pod_selector_msg::SinceValue{parse_since_amount(since_amount.get_text().raw())});
    });
    // The ids are UNIT_MINUTES and UNIT_HOURS, which unit_seconds_of turns into 60 and 3600.
    since_unit.append(std::string(UNIT_MINUTES), "Minutes");
    since_unit.append(std::string(UNIT_HOURS), "Hours");
    // Minutes is set before the handler is connected, so the initial unit sends no message.
    since_unit.set_active(0);
    since_unit.signal_changed().connect([this] {
        // When no entry is active the message falls back to minutes.
        send(pod_selector_msg::SinceUnit{active_id(since_unit).value_or(std::string(UNIT_MINUTES))});
    });
    since_row_.set_margin_top(8);
    since_row_.pack_start(since_label_, Gtk::PACK_SHRINK);
    since_row_.pack_start(since_amount, Gtk::PACK_SHRINK);
    since_row_.pack_start(since_unit, Gtk::PACK_SHRINK);
    options_box_.pack_start(since_row_, Gtk::PACK_SHRINK);

    ok.set_size_request(80, -1);
    close.set_size_request(80, -1);
    // Both buttons only send a message; neither hides the window here.
    ok.signal_clicked().connect([this] { send(pod_selector_msg::Confirm{}); });
    close.signal_clicked().connect([this] { send(pod_selector_msg::Close{}); });
    button_row_.set_margin_top(10);
    button_row_.pack_start(ok, Gtk::PACK_SHRINK);
    button_row_.pack_start(close, Gtk::PACK_SHRINK);
    content.pack_start(button_row_, Gtk::PACK_SHRINK);
}

// Every handler goes through this, so a closed channel drops the message and logs it rather than
// failing.
void PodSelectorDialog::send(PodSelectorMessage msg) const { send_pod_selector_msg(sender_, std::move(msg)); }

void PodSelectorDialog::build_pod_list() {
    const auto& columns = pod_list_columns();
    pod_filter.set_placeholder_text("Filter pods");
    pod_filter.get_accessible()->set_name("Filter pods");
    pod_filter.signal_changed().connect(
        [this] { send(pod_selector_msg::FilterChanged{pod_filter.get_text().raw()}); });
    // An empty filter shows every row. Otherwise a row shows when its casefolded name contains the
    // folded filter: filter "API" shows "my-api-0".
    pod_filtered->set_visible_func([this](const Gtk::TreeModel::const_iterator& row) {
        if (filter_folded_.empty()) return true;
        Glib::ustring name = (*row)[pod_list_columns().name];
        return name.casefold().find(filter_folded_) != Glib::ustring::npos;
    });
    // Name order is the start; since each text column sets its own sort column, clicking a header
    // replaces this order.
    pod_sorted->set_sort_column(columns.name, Gtk::SORT_ASCENDING);

    auto* add_cell = Gtk::manage(new Gtk::CellRendererToggle);
    add_cell->set_activatable(true);
    // The toggle reports a path in pod_view's model, which is pod_sorted and not pod_store.
    add_cell->signal_toggled().connect(sigc::mem_fun(*this, &PodSelectorDialog::toggle_pod));
    auto* add_column = Gtk::manage(new Gtk::TreeViewColumn("Add", *add_cell));
    add_column->add_attribute(add_cell->property_active(), columns.add);
    pod_view.append_column(*add_column);
    auto add_text_column = [this](const char* title, const Gtk::TreeModelColumn<Glib::ustring>& column) {
        auto* view_column = Gtk::manage(new Gtk::TreeViewColumn(title, column));
        view_column->set_resizable(true);
        view_column->set_sort_column(column);
        pod_view.append_column(*view_column);
        return view_column;
    };
    // Only the Pod column expands, so any extra width goes to the names.
    add_text_column("Pod", columns.name)->set_expand(true);
    add_text_column("Ready", columns.ready);
    add_text_column("Status", columns.status);
    add_text_column("Restarts", columns.restarts);
    add_text_column("Age", columns.age);
    pod_scroller_.property_expand() = true;
    pod_scroller_.add(pod_view);

    const auto& containers = container_list_columns();
    auto* follow_cell = Gtk::manage(new Gtk::CellRendererToggle);
    follow_cell->set_activatable(true);
    // container_view sits directly on container_store, so its paths need no conversion.
    follow_cell->signal_toggled().connect(sigc::mem_fun(*this, &PodSelectorDialog::toggle_container));
    auto* follow_column = Gtk::manage(new Gtk::TreeViewColumn("Follow", *follow_cell));
    follow_column->add_attribute(follow_cell->property_active(), containers.follow);
    container_view.append_column(*follow_column);
    container_view.append_column("Container", containers.name);
    container_scroller_.set_vexpand(true);
    container_scroller_.set_size_request(CONTAINER_LIST_WIDTH, -1);
    // Without horizontal scrolling the scroller asks for the list's full width, so 170 acts as a
    // minimum.
    container_scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    container_scroller_.add(container_view);

    lists_row_.pack_start(pod_scroller_, Gtk::PACK_EXPAND_WIDGET);
    lists_row_.pack_start(container_scroller_, Gtk::PACK_SHRINK);
    pods_box_.property_expand() = true;
    pods_box_.pack_start(pod_filter, Gtk::PACK_SHRINK);
    pods_box_.pack_start(lists_row_, Gtk::PACK_EXPAND_WIDGET);
}

void PodSelectorDialog::set_pod_filter(const std::string& text) {
    // The filter is folded once here, so the visible func folds only each row's name. refilter
    // re-tests every row, and hidden rows stay in pod_store.
    filter_folded_ = Glib::ustring(text).casefold();
    pod_filtered->refilter();
}

void PodSelectorDialog::toggle_pod(const Glib::ustring& path) {
    // The path is one of the view's (sorted and filtered) rows.
    auto sorted = pod_sorted->get_iter(path);
    if (!sorted) return;
    // The flag is written in pod_store, and a view path differs from a store path once rows are
    // sorted or filtered: the first shown row may be store row 5. The path is therefore converted
    // through the sort model and then the filter model.
    auto row = pod_filtered->convert_iter_to_child_iter(pod_sorted->convert_iter_to_child_iter(sorted));
    if (!row) return;
    // The flag is flipped in the store, and the change reaches the view through the filter and
    // sort models. No message is sent.
    bool shown = (*row)[pod_list_columns().add];
    (*row)[pod_list_columns().add] = !shown;
}

void PodSelectorDialog::toggle_container(const Glib::ustring& path) {
    // A path that does not resolve gives an invalid iterator, and nothing is toggled.
    auto row = container_store->get_iter(path);
    if (!row) return;
    bool shown = (*row)[container_list_columns().follow];
    (*row)[container_list_columns().follow] = !shown;
}

}  // namespace corvane
