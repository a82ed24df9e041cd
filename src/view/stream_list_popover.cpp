/*
 * A menu button whose label counts a tab's streams, and whose popover lists each stream's state in
 * a table, with a "Previous Log" button for each restarted container. update refills the table
 * from each SourceStatus and rebuilds the previous-log rows only when their names change. A click
 * on one of those buttons closes the popover and sends an OpenPreviousLog message through the
 * callback given at construction.
 */
#include "view/stream_list_popover.hpp"

#include <gtkmm/box.h>

#include <map>

namespace corvane {
namespace {

constexpr int LIST_WIDTH = 520;
constexpr int LIST_HEIGHT = 240;

// Lowercases ASCII letters only; every other byte, non-ASCII included, passes through unchanged.
std::string lower(const char* text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

}  // namespace

StreamListPopover::StreamListPopover(TabCallback callback)
    : store_(Gtk::ListStore::create(columns_)), view_(store_), callback_(std::move(callback)) {
    view_.append_column("Stream", columns_.stream);
    view_.append_column("State", columns_.state);
    view_.append_column("Detail", columns_.detail);
    view_.append_column("Restarts", columns_.restarts);
    for (auto* column : view_.get_columns()) column->set_resizable(true);
    view_.set_headers_visible(true);
    scroller_.set_propagate_natural_height(true);
    scroller_.set_propagate_natural_width(true);
    // The scroller grows with its rows up to LIST_HEIGHT and then scrolls; it is at least
    // LIST_WIDTH wide.
    scroller_.set_max_content_height(LIST_HEIGHT);
    scroller_.set_min_content_width(LIST_WIDTH);
    scroller_.add(view_);

    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    box->set_border_width(6);
    box->pack_start(empty_, Gtk::PACK_SHRINK);
    box->pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
    previous_grid_.set_row_spacing(2);
    previous_grid_.set_column_spacing(8);
    box->pack_start(previous_grid_, Gtk::PACK_SHRINK);
    box->show_all();
    // show_all showed every child, so the scroller is hidden again here; update then picks between
    // the empty label and the list.
    scroller_.hide();
    popover_.add(*box);
    button_.set_popover(popover_);
    button_.set_tooltip_text("The pods and containers this tab follows");
    // Starting from an empty status labels the button "Streams (0)" and shows empty_ rather than
    // the list.
    update(SourceStatus{});
}

void StreamListPopover::update(const SourceStatus& status) {
    store_->clear();
    for (const auto& stream : status.streams) {
        auto row = *store_->append();
        // A stream without a container is named by its pod alone, otherwise as "pod/container".
        row[columns_.stream] = stream.container.empty() ? stream.pod : stream.pod + "/" + stream.container;
        row[columns_.state] = stream_phase_name(stream.phase);
        row[columns_.detail] = stream.detail;
        row[columns_.restarts] = std::to_string(stream.restarts);
    }
    button_.set_label(stream_button_text(status));
    empty_.set_visible(status.streams.empty());
    scroller_.set_visible(!status.streams.empty());
    update_previous(status);
}

void StreamListPopover::update_previous(const SourceStatus& status) {
    std::vector<std::pair<std::string, std::string>> restarted;  // pod, container
    for (const auto& stream : status.streams)
        if (stream.restarts > 0 && !stream.container.empty()) restarted.emplace_back(stream.pod, stream.container);
    std::vector<std::string> names;
    for (const auto& [pod, container] : restarted) names.push_back(pod + "/" + container);
    std::vector<std::string> shown;
    for (const auto& [name, button] : previous_buttons_) shown.push_back(name);
    if (names == shown) return;  // rebuilt only when it changes: a button under the pointer stays
    for (auto* child : previous_grid_.get_children()) previous_grid_.remove(*child);
    previous_buttons_.clear();
    int row = 0;
    for (const auto& [pod, container] : restarted) {
        std::string name = pod + "/" + container;
        auto* label = Gtk::manage(new Gtk::Label(name));
        label->set_xalign(0);
        auto* button = Gtk::manage(new Gtk::Button("Previous Log"));
        button->set_tooltip_text("Open the log of " + name + " before its last restart");
        button->get_accessible()->set_name("Previous Log of " + name);
        // pod and container are copied into the handler because the structured bindings end with
        // each loop iteration.
        button->signal_clicked().connect([this, pod = pod, container = container] {
            popover_.popdown();
            if (callback_) callback_(tab_msg::ViewMsg{view_msg::OpenPreviousLog{pod, container}});
        });
        previous_grid_.attach(*label, 0, row);
        previous_grid_.attach(*button, 1, row);
        previous_buttons_.emplace_back(name, button);
        ++row;
    }
    previous_grid_.show_all();
}

std::string stream_button_text(const SourceStatus& status) {
    std::map<StreamPhase, int> not_live;
    for (const auto& stream : status.streams)
        if (stream.phase != StreamPhase::Live) ++not_live[stream.phase];
    // Example: five streams, three Live and two in one other phase, give "Streams (5, 2 " plus
    // that phase's lowercased name and ")"; the map lists non-live phases in StreamPhase order.
    std::string text = "Streams (" + std::to_string(status.streams.size());
    for (const auto& [phase, count] : not_live) text += ", " + std::to_string(count) + " " + lower(stream_phase_name(phase));
    return text + ")";
}

}  // namespace corvane
