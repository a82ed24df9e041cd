// A pod tab's stream list: the Streams button in its toolbar and the popover's rows, fed by the
// status the tab's source reports.

#include "gui_test.hpp"

#include "view/log_view.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>

namespace corvane {
namespace {

// Builds a tab with no rules, a message callback that drops everything and default options, so
// only the source decides what the toolbar shows.
std::unique_ptr<LogView> tab_of(LogSource source) {
    return std::make_unique<LogView>(TabSpec{std::vector<Highlighter>{}, std::move(source)}, [](TabMessage) {},
                                     Gtk::AccelGroup::create(), LogView::Options{});
}

// True only when the widget is a direct child of the toolbar's row; a widget that exists but was
// never packed there gives false.
bool in_toolbar(LogView& tab, Gtk::Widget& widget) {
    auto children = tab.toolbar().row().get_children();
    return std::find(children.begin(), children.end(), &widget) != children.end();
}

// Reads the popover's list store back as rows of stream, state, detail and restart count, in store
// order, so whole tables can be compared at once.
std::vector<std::vector<std::string>> rows_of(StreamListPopover& list) {
    std::vector<std::vector<std::string>> out;
    const auto& c = list.columns();
    for (const auto& row : list.store()->children())
        out.push_back({row.get_value(c.stream), row.get_value(c.state), row.get_value(c.detail),
                       row.get_value(c.restarts)});
    return out;
}

TEST(ViewStreamList, PodTabsListTheirStreamsWithTheirStates) {
    auto pods = tab_of(KubernetesSource{{"shop"}, "prod", "default", 600, true});
    auto& list = pods->stream_list();
    EXPECT_TRUE(in_toolbar(*pods, list.button()));
    EXPECT_EQ(list.button().get_label(), "Streams (0)");

    SourceStatus status;
    status.streams = {
        {"shop-1", "app", StreamPhase::Live, "", 0},
        {"shop-1", "istio-proxy", StreamPhase::Live, "", 0},
        {"shop-2", "app", StreamPhase::Restarted, "Error, exit code 1", 7},
        {"pending-0", "app", StreamPhase::Waiting, "ContainerCreating", 0},
        {"gone-0", "", StreamPhase::Gone, "", 0},
    };
    status.problems = {"pending-0/app: waiting to start: ContainerCreating"};
    pods->handle(tab_msg::TextViewMsg{text_view_msg::Status{status}});
    // The total counts all five streams, followed by one count for each non-live phase present;
    // the two Live streams get no count of their own.
    EXPECT_EQ(list.button().get_label(), "Streams (5, 1 waiting, 1 restarted, 1 gone)");
    // A stream with an empty container name, such as gone-0, shows only the pod name and no slash.
    EXPECT_EQ(rows_of(list), (std::vector<std::vector<std::string>>{
                                 {"shop-1/app", "Live", "", "0"},
                                 {"shop-1/istio-proxy", "Live", "", "0"},
                                 {"shop-2/app", "Restarted", "Error, exit code 1", "7"},
                                 {"pending-0/app", "Waiting", "ContainerCreating", "0"},
                                 {"gone-0", "Gone", "", "0"},
                             }));

    // The next report replaces the rows.
    status.streams.resize(1);
    // With only one Live stream left, the label drops its breakdown entirely.
    pods->handle(tab_msg::TextViewMsg{text_view_msg::Status{status}});
    EXPECT_EQ(rows_of(list).size(), 1u);
    EXPECT_EQ(list.button().get_label(), "Streams (1)");

    // A file tab still has a stream list object, but its button is never placed in the toolbar.
    auto file = tab_of(FileSource{"/nonexistent"});
    EXPECT_FALSE(in_toolbar(*file, file->stream_list().button()));
}

}  // namespace
}  // namespace corvane
