// The pod selector's dialog on its own: the widgets it is built with, the message each of them
// sends, the pod list's toggles and what closing it does.

#include "gui_test.hpp"

#include "pod_selector/pod_list.hpp"
#include "pod_selector/pod_selector_dialog.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

namespace corvane {
namespace {

// A readable form of a message, to compare sequences of them.
std::string describe(const PodSelectorMessage& msg) {
    using namespace pod_selector_msg;
    // Each alternative is written as its name plus its payload in parentheses, with booleans as
    // "true" or "false", so a test can compare what was sent with plain strings such as
    // "SeparateTabs(false)"; any alternative not matched above is written as "Close".
    return std::visit(
        [](const auto& m) -> std::string {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Show>) return "Show";
            else if constexpr (std::is_same_v<M, IncludeReplicas>) return std::string("IncludeReplicas(") + (m.on ? "true" : "false") + ")";
            else if constexpr (std::is_same_v<M, SeparateTabs>) return std::string("SeparateTabs(") + (m.on ? "true" : "false") + ")";
            else if constexpr (std::is_same_v<M, Timestamps>) return std::string("Timestamps(") + (m.on ? "true" : "false") + ")";
            else if constexpr (std::is_same_v<M, SinceUnit>) return "SinceUnit(" + m.unit_id + ")";
            else if constexpr (std::is_same_v<M, SinceValue>) return "SinceValue(" + std::to_string(m.value) + ")";
            else if constexpr (std::is_same_v<M, ContextSelected>) return "ContextSelected(" + m.context + ")";
            else if constexpr (std::is_same_v<M, NamespaceSelected>) return "NamespaceSelected(" + m.ns + ")";
            else if constexpr (std::is_same_v<M, FilterChanged>) return "FilterChanged(" + m.text + ")";
            else if constexpr (std::is_same_v<M, Confirm>) return "Confirm";
            else return "Close";
        },
        msg);
}

// Reads column `column` of every row of the combo's model as text, in model order; it is used on
// column 0, which holds the shown labels, so that column must hold strings.
std::vector<std::string> combo_texts(Gtk::ComboBox& combo, int column) {
    std::vector<std::string> out;
    for (const auto& row : combo.get_model()->children()) {
        Glib::ustring text;
        row.get_value(column, text);
        out.push_back(text);
    }
    return out;
}

// Each test gets a new channel and a new dialog. `channel` is declared before `dialog`, so it is
// built first and `dialog{channel.sender()}` never sees a missing receiver. Anything the dialog
// sends while it is being built is already queued when the test body starts, which is why most
// tests call sent() first to drop it.
class PodSelectorDialogTest : public ::testing::Test {
protected:
    // What the dialog sent since the last call.
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        // Drains the queue until try_receive comes back empty. std::get throws if a queued message
        // is not a pod selector message, so any other kind of UI message fails the test.
        while (auto msg = channel.try_receive())
            out.push_back(describe(std::get<ui_msg::PodSelectorMsg>(*msg).msg));
        return out;
    }
    // Builds a key press and hands it straight to GTK's event dispatch, as if it came from the
    // keyboard. The window must already be realized, because get_window() is dereferenced.
    void press(Gtk::Window& window, guint keyval) {
        GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
        // The extra reference belongs to the event, and gdk_event_free releases it again.
        event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.keyval = keyval;
        GdkKeymapKey* keys = nullptr;
        gint n = 0;
        // Fills in the hardware keycode from the display's keymap when the key has an entry there;
        // otherwise it stays 0. `keys` is freed in both cases.
        if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &n) && n > 0)
            event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        g_free(keys);
        // The event carries the default seat's keyboard as its device.
        gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        gdk_event_free(event);
    }

    UiReceiver channel;
    PodSelectorDialog dialog{channel.sender()};
};

TEST_F(PodSelectorDialogTest, IsBuiltHiddenWithItsWidgetsInOrder) {
    // Building reports the separate-tabs state; the other initial states are set silently.
    EXPECT_EQ(sent(), std::vector<std::string>{"SeparateTabs(true)"});

    // Expects a hidden, modal dialog of 1260 by 640 pixels, centred on its parent, with the header
    // bar as its title bar and a close button in it.
    Gtk::Dialog& window = dialog.window;
    EXPECT_FALSE(window.get_visible());
    EXPECT_TRUE(window.get_modal());
    int width = 0, height = 0;
    window.get_default_size(width, height);
    EXPECT_EQ(width, 1260);
    EXPECT_EQ(height, 640);
    EXPECT_EQ(window.property_window_position().get_value(), Gtk::WIN_POS_CENTER_ON_PARENT);
    EXPECT_EQ(window.get_titlebar(), &dialog.header);
    EXPECT_EQ(dialog.header.get_title(), "Pods");
    EXPECT_TRUE(dialog.header.get_show_close_button());

    // The content area also holds the dialog's (empty, unused) action area, last.
    auto content = window.get_content_area()->get_children();
    // Four children, in this order: the cluster and namespace rows, the main row, the button row
    // and GTK's own action area.
    ASSERT_EQ(content.size(), 4u);
    EXPECT_TRUE(window.get_action_area()->is_ancestor(*content[3]));
    auto* selection = dynamic_cast<Gtk::Box*>(content[0]);
    ASSERT_NE(selection, nullptr);
    EXPECT_EQ(selection->get_spacing(), 5);
    auto rows = selection->get_children();
    ASSERT_EQ(rows.size(), 2u);
    // Each selection row holds a start-aligned label 100 pixels wide, followed by its combo packed
    // at the end of the row.
    const std::pair<const char*, Gtk::Widget*> labelled[] = {{"Cluster: ", &dialog.cluster_combo},
                                                             {"Namespace: ", &dialog.namespace_combo}};
    for (std::size_t i = 0; i < 2; ++i) {
        auto row = dynamic_cast<Gtk::Box*>(rows[i])->get_children();
        ASSERT_EQ(row.size(), 2u);
        auto* label = dynamic_cast<Gtk::Label*>(row[0]);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->get_text(), labelled[i].first);
        EXPECT_EQ(label->get_halign(), Gtk::ALIGN_START);
        int w = 0, h = 0;
        label->get_size_request(w, h);
        EXPECT_EQ(w, 100);
        EXPECT_EQ(row[1], labelled[i].second);
        EXPECT_EQ(dynamic_cast<Gtk::Box*>(rows[i])->child_property_pack_type(*row[1]).get_value(), Gtk::PACK_END);
    }

    // The pods on the left, taking the dialog's height; the new tabs' rules and options beside.
    auto* main_row = dynamic_cast<Gtk::Box*>(content[1]);
    ASSERT_NE(main_row, nullptr);
    auto columns = main_row->get_children();
    ASSERT_EQ(columns.size(), 2u);
    // The left column holds the pod view, the filter entry and the container view, and it expands
    // both ways, so extra space goes to it.
    EXPECT_TRUE(dialog.pod_view.is_ancestor(*columns[0]));
    EXPECT_TRUE(columns[0]->get_hexpand() && columns[0]->get_vexpand());
    EXPECT_TRUE(dialog.pod_filter.is_ancestor(*columns[0]));
    EXPECT_TRUE(dialog.container_view.is_ancestor(*columns[0]));
    auto* options_column = dynamic_cast<Gtk::Box*>(columns[1]);
    ASSERT_NE(options_column, nullptr);
    auto options = options_column->get_children();
    ASSERT_EQ(options.size(), 6u);
    // Six columns: an activatable "Add" toggle, a resizable pod name column that sorts by model
    // column 0, then the four status columns.
    ASSERT_EQ(dialog.pod_view.get_n_columns(), 6u);
    EXPECT_EQ(dialog.pod_view.get_column(0)->get_title(), "Add");
    auto* toggle = dynamic_cast<Gtk::CellRendererToggle*>(dialog.pod_view.get_column(0)->get_first_cell());
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->get_activatable());
    EXPECT_EQ(dialog.pod_view.get_column(1)->get_title(), "Pod");
    EXPECT_TRUE(dialog.pod_view.get_column(1)->get_resizable());
    EXPECT_EQ(dialog.pod_view.get_column(1)->get_sort_column_id(), 0);
    const char* status_titles[] = {"Ready", "Status", "Restarts", "Age"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dialog.pod_view.get_column(2 + i)->get_title(), status_titles[i]);
    int sort_column = -1;
    Gtk::SortType order = Gtk::SORT_DESCENDING;
    // The store itself is sorted by the name column in ascending order, so rows come out by name
    // whatever order they were added in.
    EXPECT_TRUE(dialog.pod_store->get_sort_column_id(sort_column, order));
    EXPECT_EQ(sort_column, 0);
    EXPECT_EQ(order, Gtk::SORT_ASCENDING);

    auto* heading = dynamic_cast<Gtk::Label*>(options[0]);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->get_label(), "Rules");
    EXPECT_EQ(heading->get_name(), "rules");
    EXPECT_TRUE(dialog.rules_view.widget().is_ancestor(*options[1]));
    EXPECT_TRUE(options[1]->get_vexpand());
    // std::get throws unless the rules view holds a list of rules; the first of the three default
    // rules is expected to be the search rule.
    auto rules = std::get<std::vector<Highlighter>>(dialog.rules_view.get_highlighter());
    ASSERT_EQ(rules.size(), 3u);  // the default rules
    EXPECT_EQ(rules[0].id_text(), SEARCH_RULE_ID);

    EXPECT_EQ(options[2], &dialog.separate_tabs);
    EXPECT_EQ(dialog.separate_tabs.get_label(), "Logs in separate tab");
    EXPECT_TRUE(dialog.separate_tabs.get_active());
    EXPECT_EQ(options[3], &dialog.include_replicas);
    EXPECT_EQ(dialog.include_replicas.get_label(), "Include replicas");
    EXPECT_TRUE(dialog.include_replicas.get_active());
    EXPECT_EQ(options[4], &dialog.timestamps);
    EXPECT_EQ(dialog.timestamps.get_label(), "Timestamps");
    EXPECT_FALSE(dialog.timestamps.get_active());

    auto* since_row = dynamic_cast<Gtk::Box*>(options[5]);
    ASSERT_NE(since_row, nullptr);
    EXPECT_EQ(since_row->get_spacing(), 4);
    EXPECT_EQ(since_row->get_margin_top(), 8);
    auto since = since_row->get_children();
    ASSERT_EQ(since.size(), 3u);
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(since[0])->get_text(), "Since:");
    EXPECT_EQ(since[1], &dialog.since_amount);
    EXPECT_EQ(since[2], &dialog.since_unit);
    // A page size of 1 means GTK clamps the value to at most upper minus page size, so the spin
    // button accepts whole numbers from 1 to 720. It starts at 10.
    auto adjustment = dialog.since_amount.get_adjustment();
    EXPECT_EQ(adjustment->get_lower(), 1);
    EXPECT_EQ(adjustment->get_upper(), 721);
    EXPECT_EQ(adjustment->get_step_increment(), 1);
    EXPECT_EQ(adjustment->get_page_increment(), 1);
    EXPECT_EQ(adjustment->get_page_size(), 1);
    EXPECT_EQ(dialog.since_amount.get_value(), 10);
    EXPECT_EQ(dialog.since_amount.get_digits(), 0u);
    EXPECT_EQ(dialog.since_amount.property_climb_rate().get_value(), 1);
    EXPECT_EQ(combo_texts(dialog.since_unit, 0), (std::vector<std::string>{"Minutes", "Hours"}));
    // The shown texts are "Minutes" and "Hours", but the active id is compared, and it is
    // "UNIT_MINUTES", not the label.
    EXPECT_EQ(dialog.since_unit.get_active_id(), "UNIT_MINUTES");

    auto* buttons = dynamic_cast<Gtk::Box*>(content[2]);
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->get_spacing(), 5);
    EXPECT_EQ(buttons->get_margin_top(), 10);
    // Ok comes before Close, and each button asks for 80 pixels of width.
    EXPECT_EQ(buttons->get_children(), (std::vector<Gtk::Widget*>{&dialog.ok, &dialog.close}));
    for (Gtk::Button* b : {&dialog.ok, &dialog.close}) {
        int w = 0, h = 0;
        b->get_size_request(w, h);
        EXPECT_EQ(w, 80);
    }
    EXPECT_EQ(dialog.ok.get_label(), "Ok");
    EXPECT_EQ(dialog.close.get_label(), "Close");
}

// The cases run in order on one dialog and build on each other: contexts are listed before one is
// chosen, namespaces are filled before one is picked, and "amount cleared" follows "amount typed".
// The table expects an empty amount and "2h" to both send 10, the starting value, and an unset
// unit to send minutes. Appending or removing combo rows sends nothing.
TEST_F(PodSelectorDialogTest, EveryWidgetChangeSendsItsMessage) {
    // Drops the SeparateTabs report sent while the dialog was built.
    sent();
    const auto& ns_column = namespace_list_columns().name;
    const struct {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
    } cases[] = {
        {"contexts listed, none active", [&] {
             dialog.cluster_combo.append("prod", "prod");
             dialog.cluster_combo.append("dev", "dev");
         }, {}},
        {"context chosen", [&] { dialog.cluster_combo.set_active_id("dev"); }, {"ContextSelected(dev)"}},
        {"contexts removed", [&] { dialog.cluster_combo.remove_all(); }, {}},
        {"namespaces listed, one chosen", [&] {
             // set_active_id("apps") finds the row the test just filled, so the combo's id column
             // has to be the namespace name column.
             for (const char* ns : {"default", "apps"}) (*dialog.namespace_store->append())[ns_column] = ns;
             dialog.namespace_combo.set_active_id("apps");
         }, {"NamespaceSelected(apps)"}},
        {"namespaces removed", [&] { dialog.namespace_store->clear(); }, {}},
        {"separate tabs off", [&] { dialog.separate_tabs.set_active(false); }, {"SeparateTabs(false)"}},
        {"replicas off", [&] { dialog.include_replicas.set_active(false); }, {"IncludeReplicas(false)"}},
        {"timestamps on", [&] { dialog.timestamps.set_active(true); }, {"Timestamps(true)"}},
        {"amount typed", [&] { dialog.since_amount.set_text("25"); }, {"SinceValue(25)"}},
        {"amount cleared", [&] { dialog.since_amount.set_text(""); }, {"SinceValue(10)"}},
        {"amount not a number", [&] { dialog.since_amount.set_text("2h"); }, {"SinceValue(10)"}},
        {"hours", [&] { dialog.since_unit.set_active_id("UNIT_HOURS"); }, {"SinceUnit(UNIT_HOURS)"}},
        {"no unit", [&] { dialog.since_unit.unset_active(); }, {"SinceUnit(UNIT_MINUTES)"}},
        {"filter typed", [&] { dialog.pod_filter.set_text("web"); }, {"FilterChanged(web)"}},
        {"Ok", [&] { dialog.ok.clicked(); }, {"Confirm"}},
        {"Close", [&] { dialog.close.clicked(); }, {"Close"}},
    };
    // After each action, the messages received since the previous case must match that case
    // exactly, so one stray extra message fails it.
    for (const auto& c : cases) {
        c.act();
        EXPECT_EQ(sent(), c.expected) << c.what;
    }
}

TEST_F(PodSelectorDialogTest, AddCellsToggleTheirRowAndUnreadableRowsAreNotChecked) {
    sent();
    // The names go in as web, api, db and come out sorted as api, db, web.
    fill_pod_store(dialog.pod_store, {"web", "api", "db"});
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& row : dialog.pod_store->children()) out.push_back(row.get_value(pod_list_columns().name));
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"api", "db", "web"}));  // kept sorted by name

    auto* toggle = dynamic_cast<Gtk::CellRendererToggle*>(dialog.pod_view.get_column(0)->get_first_cell());
    ASSERT_NE(toggle, nullptr);
    // Toggle paths count rows in sorted order: "2" is web and "0" is api. checked_pods returns
    // them in row order.
    g_signal_emit_by_name(toggle->gobj(), "toggled", "2");
    g_signal_emit_by_name(toggle->gobj(), "toggled", "0");
    EXPECT_EQ(checked_pods(dialog.pod_store), (std::vector<std::string>{"api", "web"}));
    // A second toggle on the same row unchecks it.
    g_signal_emit_by_name(toggle->gobj(), "toggled", "2");
    EXPECT_EQ(checked_pods(dialog.pod_store), std::vector<std::string>{"api"});

    // A row whose name was never set cannot be read, so it is never collected.
    auto unnamed = dialog.pod_store->append();
    (*unnamed)[pod_list_columns().add] = true;
    // map_model gives nothing for the nameless row, even though its Add flag is set, and gives
    // {"api", true} for the first row.
    EXPECT_FALSE(map_model(dialog.pod_store, unnamed).has_value());
    auto first = dialog.pod_store->children().begin();
    EXPECT_EQ(map_model(dialog.pod_store, first), (std::optional<std::pair<std::string, bool>>{{"api", true}}));
    EXPECT_EQ(checked_pods(dialog.pod_store), std::vector<std::string>{"api"});
    // sent() was drained at the start, so an empty result here means no toggle sent a message.
    EXPECT_TRUE(sent().empty());  // toggles send nothing
}

TEST_F(PodSelectorDialogTest, RowsShowTheirStatusColumns) {
    // Times are plain seconds. The last restart is 125 s before `now`, shown as "2m5s ago", and
    // the start is 3 * 3600 s before it, shown as "3h".
    const std::int64_t now = 1'000'000;
    kube::PodSummary crashing{0, 2, "CrashLoopBackOff", 7, now - 125, now - 3 * 3600};
    fill_pod_store(dialog.pod_store, std::vector<PodListRow>{{"shop-cart", crashing}, {"db", {}}}, now);
    const auto& c = pod_list_columns();
    auto rows = dialog.pod_store->children();
    ASSERT_EQ(rows.size(), 2u);
    // "db" sorts before "shop-cart", so the crash-looping row is the second one. The default
    // summary of "db" has no start time, so its age is shown as "<unknown>".
    auto cart = rows[1];
    EXPECT_EQ(cart.get_value(c.name), "shop-cart");
    EXPECT_EQ(cart.get_value(c.ready), "0/2");
    EXPECT_EQ(cart.get_value(c.status), "CrashLoopBackOff");
    EXPECT_EQ(cart.get_value(c.restarts), "7 (2m5s ago)");
    EXPECT_EQ(cart.get_value(c.age), "3h");
    EXPECT_EQ(rows[0].get_value(c.age), "<unknown>");
}

TEST_F(PodSelectorDialogTest, TheListGrowsWithTheDialog) {
    sent();
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("pod-" + std::to_string(100 + i));
    fill_pod_store(dialog.pod_store, names);
    Gtk::Dialog& window = dialog.window;
    // Resizes the dialog, waits until it is mapped and about as tall as asked (within 2 pixels),
    // lets pending layout run, then measures the container around the pod view. With 60 pods the
    // list overflows at both sizes, so its height follows the window's.
    auto list_height = [&](int window_height) {
        window.resize(540, window_height);
        window.show_all();
        test::pump_until([&] { return window.get_mapped() && window.get_allocated_height() >= window_height - 2; });
        test::pump_idle(std::chrono::seconds(5));
        return dialog.pod_view.get_parent()->get_allocated_height();
    };
    // The two heights differ by 300 pixels, and the list is expected to take nearly all of that.
    const int small = list_height(600);
    const int tall = list_height(900);
    window.hide();
    EXPECT_GE(tall - small, 250) << small << " -> " << tall;  // nearly all of the 300 pixels
}

// Shown at its default size, the dialog fits a 1366x768 screen with a panel, and its pod list
// shows enough pods at once to choose among a namespace's.
TEST_F(PodSelectorDialogTest, AtItsDefaultSizeItFitsA768PixelScreenAndShowsFifteenPods) {
    // Drops the message sent while building, then fills 60 pods so that the visible range, not the
    // pod count, limits what is shown.
    sent();
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i) names.push_back("pod-" + std::to_string(100 + i));
    fill_pod_store(dialog.pod_store, names);
    Gtk::Dialog& window = dialog.window;
    window.show_all();
    test::pump_until([&] { return window.get_mapped(); });
    test::pump_idle(std::chrono::seconds(5));
    Gtk::TreeModel::Path first, last;
    // get_visible_range only succeeds once the view has rows laid out, hence the pumping before
    // it.
    ASSERT_TRUE(dialog.pod_view.get_visible_range(first, last));
    const int shown = last[0] - first[0] + 1;  // the last one may be partly shown
    const int height = window.get_allocated_height();
    const int width = window.get_allocated_width();
    window.hide();
    EXPECT_LE(height, 768 - 40) << "a panel and a margin";
    EXPECT_LE(width, 1366 - 40);
    EXPECT_GE(shown, 16) << "height " << height;
}

TEST_F(PodSelectorDialogTest, EscapeAndTheCloseButtonOnlyHideIt) {
    // Drains the construction message, so the final check also shows that Escape and the close
    // request sent nothing.
    sent();
    Gtk::Dialog& window = dialog.window;
    for (const char* how : {"Escape", "close request"}) {
        window.show_all();
        // Each round must end with the dialog hidden but not destroyed, so that it can be shown
        // again.
        ASSERT_TRUE(test::pump_until([&] { return window.get_mapped(); })) << how;
        if (std::string(how) == "Escape")
            press(window, GDK_KEY_Escape);
        else
            window.close();  // what the header bar's close button does
        EXPECT_TRUE(test::pump_until([&] { return !window.get_visible(); })) << how;
    }
    // Still the same, usable dialog.
    window.show_all();
    EXPECT_TRUE(test::pump_until([&] { return window.get_mapped(); }));
    // The same Close button still works after two hides, and it is the only thing that sends a
    // message.
    dialog.close.clicked();
    EXPECT_EQ(sent(), std::vector<std::string>{"Close"});
}

}  // namespace
}  // namespace corvane
