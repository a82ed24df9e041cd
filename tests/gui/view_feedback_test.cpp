// What a tab tells its user besides the text: where the text comes from (the label's tooltip),
// why there is none (the info bar), a search that cannot work (the search entry's mark).

#include "gui_test.hpp"
#include "view_tab_harness.hpp"

#include "app/dispatcher.hpp"
#include "app/ui_source.hpp"
#include "pod_selector/pod_selector.hpp"
#include "view/source_description.hpp"
#include "view/tab_info_bar.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

// The labels of the bar's buttons, left to right as shown.
std::vector<std::string> button_labels(TabInfoBar& bar) {
    // The pump waits until every button in the action area is mapped and has a real width, because
    // before allocation their x positions are not yet final and the sort below could not give the
    // order they are drawn in.
    auto* area = dynamic_cast<Gtk::Container*>(bar.info_bar().get_action_area());
    test::pump_until([&] {
        for (auto* child : area->get_children())
            if (!child->get_mapped() || child->get_allocated_width() <= 1) return false;
        return true;
    });
    // Pairs of x position and label sort by x first, so the labels come out left to right; only
    // buttons at the same x fall back on label order.
    std::vector<std::pair<int, std::string>> shown;
    for (auto* child : area->get_children())
        if (auto* button = dynamic_cast<Gtk::Button*>(child))
            shown.emplace_back(button->get_allocation().get_x(), button->get_label());
    std::sort(shown.begin(), shown.end());
    std::vector<std::string> out;
    for (auto& [x, label] : shown) out.push_back(label);
    return out;
}

TEST(TabInfoBar, ShowsReplacesAndHidesMessagesWithTheirButtons) {
    Gtk::Window window;
    Gtk::Box box(Gtk::ORIENTATION_VERTICAL);
    TabInfoBar bar;
    box.add(bar.widget());
    window.add(box);
    window.show_all();
    // Lets pending show and draw work run, so the check sees the bar as the window left it.
    test::pump_idle();
    EXPECT_FALSE(bar.shown()) << "the parent's show_all reveals no empty bar";

    std::vector<std::string> clicked;
    // Each button is a mnemonic label with its handler; the response ids follow the list's order,
    // so response 0 is the first button and response 1 the second.
    bar.show("Showing the last 4.0 MiB", Gtk::MESSAGE_INFO,
             {{"_Load whole file", [&] { clicked.push_back("load"); }},
              {"_Dismiss", [&] { clicked.push_back("dismiss"); bar.hide(); }}});
    EXPECT_TRUE(bar.shown());
    EXPECT_EQ(bar.text(), "Showing the last 4.0 MiB");
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_INFO);
    EXPECT_EQ(button_labels(bar), (std::vector<std::string>{"_Load whole file", "_Dismiss"}));
    // The first handler does not hide the bar, so the bar and its buttons stay.
    bar.info_bar().response(0);
    EXPECT_EQ(clicked, std::vector<std::string>{"load"});
    EXPECT_TRUE(bar.shown());

    // A button whose handler hides the bar removes itself: nothing may touch it afterwards.
    bar.info_bar().response(1);
    EXPECT_EQ(clicked, (std::vector<std::string>{"load", "dismiss"}));
    EXPECT_FALSE(bar.shown());
    EXPECT_TRUE(button_labels(bar).empty());

    // A message without buttons replaces the previous one; the text comes back exactly as given,
    // so it is not read as markup.
    bar.show("<b>not markup</b> & more", Gtk::MESSAGE_ERROR);
    EXPECT_EQ(bar.text(), "<b>not markup</b> & more");
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_ERROR);
    EXPECT_TRUE(button_labels(bar).empty());
    // Unlike the empty bar at the start, a bar with a message stays shown after the parent's
    // show_all.
    window.show_all();
    EXPECT_TRUE(bar.shown());
}

TEST(TabSourceError, AReaderThatCouldNotOpenShowsTheSystemsTextInAnErrorBar) {
    LogView::Options options;
    // The reader fails at once, so the tab must report the error and never start an ingestion
    // task; the task hook fails the test if it is called.
    options.open_reader = [](const LogSource&) -> ReaderOrError { return Error{"Permission denied"}; };
    options.start_task = [](std::unique_ptr<LogReader>, TabCallback, RuleReceiver, std::chrono::milliseconds) {
        ADD_FAILURE() << "no task without a reader";
    };
    test::TabHarness failed(std::nullopt, options, "relative/secret.log");
    TabInfoBar& bar = failed.tab().info_bar();
    EXPECT_TRUE(bar.shown());
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_ERROR);
    // The relative path is reported as absolute, built from the current directory, as
    // source_description does.
    std::string absolute = (std::filesystem::current_path() / "relative/secret.log").string();
    EXPECT_EQ(bar.text(), "Could not open " + absolute + ": Permission denied");

    test::TabHarness opened(std::nullopt, std::nullopt, "/var/log/dir");  // its reader opened: no bar
    EXPECT_FALSE(opened.tab().info_bar().shown());
    // Clearing with nothing shown is a no-op and must not reveal the bar.
    opened.tab().clear_read_error();  // nothing shown: nothing to hide
    EXPECT_FALSE(opened.tab().info_bar().shown());
    // Reading may fail later on.
    opened.tab().show_read_error("Is a directory");
    EXPECT_TRUE(opened.tab().info_bar().shown());
    EXPECT_EQ(opened.tab().info_bar().text(), "Could not read /var/log/dir: Is a directory");
    opened.tab().clear_read_error();
    EXPECT_FALSE(opened.tab().info_bar().shown());
}

TEST(SourceDescription, NamesTheAbsolutePathOrTheClusterAndPods) {
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(source_description(FileSource{"/var/log/syslog"}), "/var/log/syslog");
    EXPECT_EQ(source_description(FileSource{"logs/app.log"}), cwd + "/logs/app.log");
    // File names need not be UTF-8; the description must be.
    std::string shown = source_description(FileSource{"/tmp/caf\xe9.log"});
    EXPECT_TRUE(g_utf8_validate(shown.c_str(), -1, nullptr)) << shown;
    EXPECT_EQ(shown.rfind("/tmp/caf", 0), 0u) << shown;
    EXPECT_EQ(source_description(KubernetesSource{{"web-1", "web-2"}, "prod", "shop", 600}),
              "Context: prod\nNamespace: shop\nPods: web-1, web-2");
}

TEST(DispatcherTabs, LabelTooltipNamesTheSourceAndAMissingFileShowsWhy) {
    Gtk::Window window;
    Gtk::Notebook notebook;
    window.add(notebook);
    window.show_all();
    std::unique_ptr<Dispatcher> dispatcher;
    // The dispatcher is declared first so the source's callback can reach it once created; every
    // message sent through the source ends in dispatcher->handle.
    UiSource source([&](UiMessage m) { dispatcher->handle(std::move(m)); });
    dispatcher = std::make_unique<Dispatcher>(notebook, source.sender(), Gtk::AccelGroup::create(),
                                              test::task_on_runtime());

    send_msg(source.sender(), ui_msg::CreateTab{TabSpec{std::nullopt, FileSource{"/nonexistent/dir/gone.log"}}});
    send_msg(source.sender(),
             ui_msg::CreateTab{TabSpec{std::nullopt, KubernetesSource{{"web-1"}, "prod", "shop", 600}}});
    // CreateTab messages are handled through the main loop, so the pages appear only after
    // pumping.
    ASSERT_TRUE(test::pump_until([&] { return notebook.get_n_pages() == 2; }));

    auto tooltip = [&](int page) {
        // The tab label is a box whose first child carries the tooltip.
        auto* box = dynamic_cast<Gtk::Box*>(notebook.get_tab_label(*notebook.get_nth_page(page)));
        return std::string(box->get_children().at(0)->get_tooltip_text());
    };
    EXPECT_EQ(tooltip(0), "/nonexistent/dir/gone.log");
    // The Kubernetes tooltip starts with a context > namespace > pods title line, followed by the
    // same description source_description gives.
    EXPECT_EQ(tooltip(1), "prod > shop > web-1\nContext: prod\nNamespace: shop\nPods: web-1");

    // The program's own reader, so the text is the system's.
    LogView* missing = dispatcher->find_tab(*dispatcher->tab_of_page(notebook.get_nth_page(0)));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->info_bar().shown());
    EXPECT_EQ(missing->info_bar().text(), "Could not open /nonexistent/dir/gone.log: No such file or directory");
    // Resetting here destroys the dispatcher while the UiSource that feeds it still exists; by
    // declaration order the source would otherwise be destroyed first.
    dispatcher.reset();
}

TEST(TabSearchEntry, ATextThatMakesNoPatternMarksTheEntryAndStillSearches) {
    test::TabHarness harness;
    Gtk::SearchEntry& entry = harness.toolbar().search_entry();
    // The entry is marked by the "error" style class.
    auto marked = [&] { return entry.get_style_context()->has_class("error"); };
    auto tooltip = [&] {
        // The GTK call returns a newly allocated string or null; it is copied and then freed.
        gchar* tip = gtk_widget_get_tooltip_text(GTK_WIDGET(entry.gobj()));
        std::string out = tip ? tip : "";
        g_free(tip);
        return out;
    };

    // A lone "[" opens a bracket that is never closed, even after the search appends ".*", as the
    // tooltip shows.
    entry.set_text("[");
    ASSERT_TRUE(test::pump_until(marked));
    // The message is about the pattern the search will use.
    EXPECT_EQ(tooltip(), "missing ]: [.*");
    harness.deliver();
    harness.handle(test::view_msg_of(view_msg::Search{}));
    // The search still runs with the invalid text: case-insensitive, with ".*" on both sides of
    // the typed text.
    EXPECT_EQ(harness.tab().current_rules().at(0).regex, "(?i).*[.*");

    // A trailing backslash escapes the search's own ".*": a valid pattern.
    entry.set_text("warn\\");
    EXPECT_TRUE(test::pump_until([&] { return !marked(); }));
    EXPECT_EQ(tooltip(), "");
    entry.set_text("[");
    ASSERT_TRUE(test::pump_until(marked));
    // Empty text also clears the mark.
    entry.set_text("");
    EXPECT_TRUE(test::pump_until([&] { return !marked(); }));
}

TEST(TabMinimap, TheViewportBoxLetsTheMapShowThrough) {
    auto red = test::rule("Red", "x", "rgb(255,0,0)");
    test::TabHarness harness(std::vector<Highlighter>{red});
    // One line "x" whose only character matches the red rule.
    harness.handle(test::data_msg(test::chunk("x\n", {{red.id_text(), {{0, 0, 1}}}})));
    GtkWidget* map = harness.text_view().overview().gobj();
    EXPECT_EQ(gtk_widget_get_allocated_width(map), LogOverview::WIDTH);
    // The only line fills the map and sits under the box of the part in view: its colour shows.
    const test::Pixel under_box = test::pixel(map, LogOverview::WIDTH / 2.0, 1);
    EXPECT_GT(under_box.r, 150);
    EXPECT_LT(under_box.g, 120);
}

}  // namespace
}  // namespace corvane
