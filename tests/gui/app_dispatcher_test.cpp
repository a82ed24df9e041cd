// The dispatcher on real widgets, fed through the real UI channel.

#include "gui_test.hpp"
#include "view_tab_harness.hpp"

#include "app/dispatcher.hpp"
#include "app/ui_source.hpp"
#include "fake_api_server.hpp"
#include "ingest/ingestion_link.hpp"
#include "pod_selector/pod_selector.hpp"
#include "runtime/runtime.hpp"
#include "view/log_view.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Reads a tab's title, expecting the tab label to be a box with the label first and the close
// button second. When the layout differs, it returns a marker text instead of failing.
std::string label_text(Gtk::Notebook& notebook, Gtk::Widget* page) {
    auto* box = dynamic_cast<Gtk::Box*>(notebook.get_tab_label(*page));
    if (!box) return "<no box>";
    auto* label = dynamic_cast<Gtk::Label*>(box->get_children().at(0));
    return label ? std::string(label->get_text()) : "<no label>";
}

Gtk::Button* close_button(Gtk::Notebook& notebook, Gtk::Widget* page) {
    auto* box = dynamic_cast<Gtk::Box*>(notebook.get_tab_label(*page));
    return box ? dynamic_cast<Gtk::Button*>(box->get_children().at(1)) : nullptr;
}

// A tab request for a local file with no rule list given.
UiMessage open_file(std::string path) {
    return ui_msg::CreateTab{TabSpec{std::nullopt, FileSource{std::move(path)}}};
}

// Each test gets a shown window holding an empty notebook and a UiSource whose messages go to a
// dispatcher that spawns work on the current runtime's executor.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.add(notebook);
        window.show_all();
        // The callback reads dispatcher only when a message arrives, so the source can be built
        // before the dispatcher it feeds.
        source = std::make_unique<UiSource>([this](UiMessage m) { dispatcher->handle(std::move(m)); });
        dispatcher = std::make_unique<Dispatcher>(notebook, source->sender(), Gtk::AccelGroup::create(),
                                                  spawn_on(runtime::current()->executor()));
    }
    void TearDown() override {
        // The source goes first because its callback dereferences dispatcher.
        source.reset();
        dispatcher.reset();
    }

    // Sends through the channel and runs the main loop until it has been handled.
    void send(UiMessage msg) {
        send_msg(source->sender(), std::move(msg));
        test::pump_idle();
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        for (int i = 0; i < notebook.get_n_pages(); ++i)
            out.push_back(label_text(notebook, notebook.get_nth_page(i)));
        return out;
    }
    std::string current_title() {
        int page = notebook.get_current_page();
        return page < 0 ? "" : label_text(notebook, notebook.get_nth_page(page));
    }
    // value() throws when the page is not one of the dispatcher's tabs, which fails the test.
    TabId id_of(int page) { return dispatcher->tab_of_page(notebook.get_nth_page(page)).value(); }

    Gtk::Window window;
    Gtk::Notebook notebook;
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<UiSource> source;
};

TEST_F(DispatcherTest, CreateAppendsSelectedTabsAndTheirCloseButtonsCloseThem) {
    // The paths do not exist, yet each request still makes a tab titled with the file name.
    send(open_file("/nonexistent/dir/first.log"));
    send(open_file("/nonexistent/dir/second.log"));
    EXPECT_EQ(titles(), (std::vector<std::string>{"first.log", "second.log"}));
    // Each new tab is selected as it is appended.
    EXPECT_EQ(current_title(), "second.log");
    EXPECT_EQ(dispatcher->tab_count(), 2u);

    Gtk::Button* close = close_button(notebook, notebook.get_nth_page(0));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->get_visible());
    // The click's work is finished by the main loop, so the loop is pumped before the titles are
    // checked.
    close->clicked();
    test::pump_idle();
    EXPECT_EQ(titles(), std::vector<std::string>{"second.log"});
    EXPECT_EQ(dispatcher->tab_count(), 1u);

    // The title joins the two names after the pod list with " > " and then the pods with ", ".
    send(ui_msg::CreateTab{TabSpec{std::nullopt, KubernetesSource{{"a", "b", "c"}, "k", "n", 600}}});
    EXPECT_EQ(titles(), (std::vector<std::string>{"second.log", "k > n > a, b, c"}));
}

TEST_F(DispatcherTest, NavigationStopsAtTheEndsAndCloseCurrentClosesTheShownTab) {
    send(ui_msg::CloseCurrentTab{});  // no tabs: nothing happens
    send(ui_msg::NextTab{});
    EXPECT_EQ(notebook.get_n_pages(), 0);

    // After these three, c.log, the last opened, is current.
    for (const char* name : {"a.log", "b.log", "c.log"}) send(open_file(std::string("/nonexistent/") + name));
    send(ui_msg::NextTab{});
    EXPECT_EQ(current_title(), "c.log");  // no wrap-around at the last page
    send(ui_msg::PrevTab{});
    send(ui_msg::PrevTab{});
    EXPECT_EQ(current_title(), "a.log");
    send(ui_msg::PrevTab{});
    EXPECT_EQ(current_title(), "a.log");  // nor at the first
    send(ui_msg::NextTab{});
    EXPECT_EQ(current_title(), "b.log");

    send(ui_msg::CloseCurrentTab{});
    EXPECT_EQ(titles(), (std::vector<std::string>{"a.log", "c.log"}));
    EXPECT_EQ(dispatcher->tab_count(), 2u);
    // Three closes meet two tabs; the third finds an empty notebook and does nothing.
    send(ui_msg::CloseCurrentTab{});
    send(ui_msg::CloseCurrentTab{});
    send(ui_msg::CloseCurrentTab{});
    EXPECT_TRUE(titles().empty());
    EXPECT_EQ(dispatcher->tab_count(), 0u);
}

TEST_F(DispatcherTest, SaveCurrentTabAsksTheShownTabForAFile) {
    send(ui_msg::SaveCurrentTab{});  // no tabs: nothing happens
    EXPECT_EQ(test::shown_file_chooser(), nullptr);

    send(open_file("/nonexistent/a.log"));
    send(open_file("/nonexistent/b.log"));
    send(ui_msg::PrevTab{});
    send(ui_msg::SaveCurrentTab{});
    Gtk::FileChooserDialog* dialog = nullptr;
    // The chooser appears from the main loop, so the loop is pumped until it shows; its suggested
    // name is the shown tab's file name.
    ASSERT_TRUE(test::pump_until([&] { return (dialog = test::shown_file_chooser()) != nullptr; }));
    EXPECT_EQ(dialog->get_current_name(), "a.log");
    // Cancelling must take the dialog down again, which the wait below checks.
    dialog->response(Gtk::RESPONSE_CANCEL);
    EXPECT_TRUE(test::pump_until([&] { return test::shown_file_chooser() == nullptr; }));
}

TEST_F(DispatcherTest, TabsOnTheSameFileAreDistinctAndMessagesForClosedTabsAreDropped) {
    send(open_file("/nonexistent/same.log"));
    send(open_file("/nonexistent/same.log"));
    ASSERT_EQ(titles(), (std::vector<std::string>{"same.log", "same.log"}));
    // Tabs are told apart by id, not by path, so two tabs on one file get different ids.
    TabId first = id_of(0), second = id_of(1);
    EXPECT_NE(first, second);
    LogView* kept = dispatcher->find_tab(second);
    ASSERT_NE(kept, nullptr);

    // Builds a text-view Data message carrying the text as a search result, addressed to a blank
    // id that `to` replaces.
    auto data = [](const char* text) {
        SearchResult r;
        r.text = text;
        return ui_msg::TabMsg{TabId(), tab_msg::TextViewMsg{text_view_msg::Data{r}}};
    };
    auto to = [](TabId id, ui_msg::TabMsg msg) { msg.id = id; return msg; };

    send(to(second, data("for the second\n")));
    // Routed by id, the text reaches the second tab only.
    EXPECT_EQ(kept->text_view().all_text(), "for the second\n");

    send(ui_msg::CloseTab{first});
    send(ui_msg::CloseTab{first});  // closing twice is harmless
    EXPECT_EQ(dispatcher->tab_count(), 1u);
    EXPECT_EQ(dispatcher->find_tab(second), kept);
    // The closed tab's last chunk arrives late: dropped, shown nowhere.
    send(to(first, data("late line\n")));
    // An id from new_tab_id that no tab holds is dropped the same way.
    send(to(new_tab_id(), data("unknown tab\n")));
    EXPECT_EQ(kept->text_view().all_text(), "for the second\n");
    EXPECT_EQ(titles(), std::vector<std::string>{"same.log"});
}

// A pod tab's own choices: its time stamps switched in place, the previous instance of a
// restarted container opened beside it (once: asked again, the open tab is shown).
TEST_F(DispatcherTest, APodTabSwitchesTimestampsInPlaceAndOpensAPreviousLogOnce) {
    KubernetesSource pods{{"web-1"}, "ctx", "shop", 600};
    send(open_file("/nonexistent/first.log"));
    send(ui_msg::CreateTab{TabSpec{std::nullopt, pods}});
    send(open_file("/nonexistent/last.log"));
    // Makes the pod tab at page 1 the shown one.
    notebook.set_current_page(1);
    LogView* tab = dispatcher->find_tab(id_of(1));
    ASSERT_NE(tab, nullptr);
    EXPECT_FALSE(tab->toolbar().timestamps_button().get_active());

    // Switching timestamps replaces the tab: the page keeps its place and title and stays current,
    // and the new tab's source has timestamps set.
    tab->toolbar().timestamps_button().set_active(true);
    test::pump_idle();
    ASSERT_EQ(titles(), (std::vector<std::string>{"first.log", "ctx > shop > web-1", "last.log"}));
    EXPECT_EQ(dispatcher->find_tab(id_of(1)) == tab, false);  // a new tab took its place
    // The old pointer is not used again; the replacement is looked up by the id at page 1.
    tab = dispatcher->find_tab(id_of(1));
    EXPECT_TRUE(std::get<KubernetesSource>(tab->source()).timestamps);
    EXPECT_TRUE(tab->toolbar().timestamps_button().get_active());
    EXPECT_EQ(notebook.get_current_page(), 1);

    // Only a container that restarted has the button.
    SourceStatus status;
    status.streams = {{"web-1", "app", StreamPhase::Restarted, "Error, exit code 1", 2},
                      {"web-1", "proxy", StreamPhase::Live, "", 0}};
    // The status goes straight into the tab rather than through the channel.
    tab->handle(tab_msg::TextViewMsg{text_view_msg::Status{status}});
    auto buttons = tab->stream_list().previous_buttons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0].first, "web-1/app");
    // The first click opens the previous log as a fourth tab and selects it; the second finds it
    // open and only selects it. Page 1 is reselected between rounds so that each selection can be
    // seen.
    for (int round = 0; round < 2; ++round) {
        buttons[0].second->clicked();
        test::pump_idle();
        ASSERT_EQ(titles().size(), 4u);
        EXPECT_EQ(current_title(), "ctx > shop > web-1/app (previous)");
        notebook.set_current_page(1);
    }
    // The previous-log tab is appended at page 3, after last.log, and takes over the timestamps
    // setting of the tab it came from.
    const auto& previous = std::get<KubernetesSource>(dispatcher->find_tab(id_of(3))->source());
    EXPECT_EQ(previous.previous, "app");
    EXPECT_TRUE(previous.timestamps);

    // The Pods dialog opening pods a tab already follows shows that tab (however it shows them).
    pods.since_seconds = 60;
    // Same pods with another since_seconds: no new tab, and page 1 is selected.
    send(ui_msg::CreateTab{TabSpec{std::nullopt, pods}, true});
    EXPECT_EQ(titles().size(), 4u);
    EXPECT_EQ(notebook.get_current_page(), 1);
    pods.pods = {"web-2"};
    // A different pod list opens a fifth tab.
    send(ui_msg::CreateTab{TabSpec{std::nullopt, pods}, true});
    EXPECT_EQ(titles().size(), 5u);
}

// A tab of JSON records offers its structured view; switched on, the tab shows the records in
// columns (its rules match what it shows, the level coloured), the fields chosen in the
// popover, and switched off the records as they are.
TEST_F(DispatcherTest, JsonRecordsShowStructuredAndRulesMatchWhatIsShown) {
    // Three JSON records, the last without ts or user, followed by one plain line, written to a
    // temporary file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "corvane_dispatcher_json.log";
    const std::string raw = "{\"ts\":\"2024-05-01T10:00:00Z\",\"level\":\"error\",\"msg\":\"disk full\",\"user\":7}\n"
                            "{\"ts\":\"2024-05-01T10:00:01Z\",\"level\":\"info\",\"msg\":\"started\",\"user\":8}\n"
                            "{\"level\":\"warn\",\"msg\":\"slow\"}\n"
                            "not a record\n";
    std::ofstream(path, std::ios::binary) << raw;
    // The time value is 20 characters, so four spaces pad it to the 24-wide column.
    const std::string pad(4, ' ');  // the time column is 24 wide
    // Expected columns: time, the level padded to five, the message, then the other fields as
    // key=value. The record without ts starts at its level, and the plain line stays as it is.
    const std::string columns = "2024-05-01T10:00:00Z" + pad + " error disk full user=7\n" +
                                "2024-05-01T10:00:01Z" + pad + " info  started user=8\n" + "warn  slow\nnot a record\n";
    // This rule matches only the structured form of the first record, never the raw JSON.
    Highlighter boom = test::rule("Boom", std::string("error disk full"));
    send(ui_msg::CreateTab{TabSpec{std::vector<Highlighter>{boom}, FileSource{path.string()}}});
    // Looked up on each call, so the checks follow whichever tab holds page 0.
    auto tab = [&] { return dispatcher->find_tab(id_of(0)); };
    auto text_is = [&](const std::string& text) {
        return test::pump_until([&] { return tab() && tab()->text_view().all_text() == text; }, 30s);
    };
    auto boom_lines = [&] {
        const TextStore& store = tab()->text_view().store();
        // Lines in the whole store that the Boom rule matched.
        return store.lines_matched({store.find_rule_key(boom.id_text()).value_or(999)}, store.first_line(), store.end_line());
    };
    ASSERT_TRUE(text_is(raw));
    EXPECT_TRUE(boom_lines().empty());
    TabInfoBar& bar = tab()->info_bar();
    ASSERT_TRUE(bar.shown());
    ASSERT_EQ(bar.button_labels(), (std::vector<std::string>{"Show _structured", "_Dismiss"}));

    bar.click("Show _structured");
    ASSERT_TRUE(text_is(columns)) << tab()->text_view().all_text();
    EXPECT_TRUE(tab()->structured());
    EXPECT_TRUE(tab()->look_buttons().structured_button().get_active());
    EXPECT_FALSE(tab()->info_bar().shown());
    // Rules are matched after the text appears, so the single match is awaited on its own.
    ASSERT_TRUE(test::pump_until([&] { return boom_lines().size() == 1; }, 30s));
    // The level in its colour.
    const TextStore& store = tab()->text_view().store();
    const std::vector<StyleSpan> level = store.line_styles(store.first_line());
    ASSERT_EQ(level.size(), 1u);
    // The level "error" spans bytes 25 to 30: 24 for the time column, one space, then five
    // letters.
    EXPECT_EQ(level[0].start, 25u);
    EXPECT_EQ(level[0].end, 30u);
    EXPECT_EQ(level[0].style.foreground, (Rgb{204, 0, 0}));

    // Fields: "user" left out once the popover closes.
    TextLookButtons& look = tab()->look_buttons();
    ASSERT_TRUE(look.fields_button().get_sensitive());
    ASSERT_NE(look.key_check("user"), nullptr);
    // The popover is opened and the loop pumped, as a user would, before the check is cleared.
    look.fields_popover().popup();
    test::pump_idle();
    look.key_check("user")->set_active(false);
    look.fields_popover().popdown();
    ASSERT_TRUE(text_is("2024-05-01T10:00:00Z" + pad + " error disk full\n" + "2024-05-01T10:00:01Z" + pad +
                        " info  started\nwarn  slow\nnot a record\n"))
        << tab()->text_view().all_text();
    // The hidden field is kept in the tab's session place, so a restored session hides it again.
    EXPECT_EQ(tab()->session_tab().place.hidden_keys, (std::vector<std::string>{"user"}));
    EXPECT_FALSE(tab()->look_buttons().key_check("user")->get_active());

    // Off: the records as they are, which the rule does not match.
    tab()->look_buttons().structured_button().set_active(false);
    ASSERT_TRUE(text_is(raw));
    EXPECT_FALSE(tab()->structured());
    test::pump_idle();
    // With the raw text back and the loop pumped, rule matching has run again and must find
    // nothing.
    EXPECT_TRUE(boom_lines().empty());
    std::filesystem::remove(path);
}

TEST(DispatcherQuit, DetachesEveryTabAndEndsTheApplication) {
    // A home without a cluster configuration: Show only opens the pod selector's dialog.
    kube::testing::TempDir home;
    // HOME is saved to be put back at the end; a missing HOME comes back as an empty string.
    std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", home.path().c_str(), 1);

    // NON_UNIQUE skips the uniqueness check, so no other running instance takes over the
    // activation.
    auto app = Gtk::Application::create("org.corvane.DispatcherQuitTest", Gio::APPLICATION_NON_UNIQUE);
    ASSERT_EQ(g_application_get_default(), G_APPLICATION(app->gobj()));
    Gtk::Window window;
    Gtk::Notebook notebook;
    window.add(notebook);
    std::unique_ptr<Dispatcher> dispatcher;
    // dispatcher is read only when a message arrives, so the source can be built before it.
    UiSource source([&](UiMessage m) { dispatcher->handle(std::move(m)); });
    auto pod_selector = std::make_unique<PodSelector>(source.sender());
    // The dialog reference is taken before the pod selector is moved into the dispatcher.
    Gtk::Dialog& pods_dialog = pod_selector->dialog().window;
    dispatcher = std::make_unique<Dispatcher>(notebook, source.sender(), Gtk::AccelGroup::create(),
                                              spawn_on(runtime::current()->executor()), ReaderFactory{},
                                              std::move(pod_selector));

    std::size_t tabs_before_quit = 0;
    // Counts the tabs at the moment the pods dialog shows, after the three CreateTab messages were
    // handled.
    pods_dialog.signal_show().connect([&] { tabs_before_quit = dispatcher->tab_count(); });
    app->signal_activate().connect([&] {
        app->hold();  // the run would end at once without a window or a hold
        for (const char* p : {"/nonexistent/1.log", "/nonexistent/2.log", "/nonexistent/3.log"})
            send_msg(source.sender(), open_file(p));
        // Handled by the pod selector after the three CreateTab, in order.
        send_msg(source.sender(), ui_msg::PodSelectorMsg{pod_selector_msg::Show{}});
        // Quit is queued behind the others, so it is handled after the dialog has shown.
        send_msg(source.sender(), ui_msg::Quit{});
    });
    // run() returns only once Quit has reached the application.
    EXPECT_EQ(app->run(), 0);
    // Three tabs existed while the dialog showed, and none remain after Quit.
    EXPECT_EQ(tabs_before_quit, 3u);
    EXPECT_EQ(dispatcher->tab_count(), 0u);
    EXPECT_EQ(notebook.get_n_pages(), 0);
    // Puts HOME back for the tests that follow.
    setenv("HOME", old_home.c_str(), 1);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST_F(DispatcherTest, TheSessionOfItsTabsRestoresThemAsTheyWere) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "corvane-dispatcher-session";
    fs::create_directories(dir);
    const fs::path log = dir / "app.log";
    {
        std::ofstream out(log);
        for (int i = 0; i < 300; ++i) out << "line " << i << (i % 7 == 0 ? " error" : "") << "\n";
    }
    auto err = test::rule("Err", "error");
    send(ui_msg::CreateTab{TabSpec{std::vector<Highlighter>{err}, FileSource{log.string()}}});
    send(open_file("/nonexistent/dir/gone.log"));
    // Where the user left the first tab: the pane open on the Err rule, a bookmark.
    LogView* first = dispatcher->find_tab(id_of(0));
    // The file is read in the background, so the loop is pumped until all 300 lines are stored.
    ASSERT_TRUE(test::pump_until([&] { return first->text_view().store().line_count() == 300; }));
    first->handle(tab_msg::ViewMsg{view_msg::SelectRule{err.id_text()}});
    first->handle(tab_msg::ViewMsg{view_msg::ShowMatches{true}});
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), GDK_KEY_3, &keys, &n) && n > 0);
    first->text_view().restore_bookmark(static_cast<std::uint16_t>(keys[0].keycode), 42);
    g_free(keys);
    // Moving to the next tab and back leaves page 0 selected, which the session must record.
    send(ui_msg::NextTab{});
    notebook.set_current_page(0);
    test::pump_idle();

    const Session before = dispatcher->session();
    ASSERT_EQ(before.tabs.size(), 2u);
    EXPECT_EQ(before.selected, 0u);
    EXPECT_EQ(before.tabs[0].place.bookmarks, (std::map<int, std::uint64_t>{{3, 42}}));
    EXPECT_EQ(before.tabs[0].place.chosen_rule_id, err.id_text());
    EXPECT_TRUE(before.tabs[0].place.pane_shown);

    // Written, the tabs closed, and read back.
    const fs::path file = dir / "state" / "session.yaml";
    // write_session returns nullopt when it succeeds.
    ASSERT_EQ(write_session(file, before), std::nullopt);
    send(ui_msg::CloseTab{id_of(1)});
    // Both tabs are closed before the session read back is restored.
    send(ui_msg::CloseTab{id_of(0)});
    // read_session returns a variant; std::get throws unless it holds a Session.
    send(ui_msg::RestoreSession{std::get<Session>(read_session(file))});
    ASSERT_EQ(notebook.get_n_pages(), 2);
    LogView* again = dispatcher->find_tab(id_of(0));
    ASSERT_TRUE(test::pump_until([&] { return again->text_view().store().line_count() == 300; }));
    test::pump_idle();
    EXPECT_EQ(titles(), (std::vector<std::string>{"app.log", "gone.log"}));
    EXPECT_EQ(again->matches_pane().shown(), true);
    // The pane lists the 43 lines the Err rule matches.
    EXPECT_EQ(again->text_view().pane_lines().line_count(), 43u);
    Session after = dispatcher->session();
    // Only the top line is exempt; every other saved field must come back the same.
    after.tabs[0].place.top_line = before.tabs[0].place.top_line;
    EXPECT_EQ(session_to_yaml(after), session_to_yaml(before));
    // The file that is gone says so in its tab.
    EXPECT_TRUE(dispatcher->find_tab(id_of(1))->info_bar().shown());

    // A file named again selects its tab instead of opening a second one.
    send(ui_msg::CreateTab{TabSpec{std::nullopt, FileSource{"/nonexistent/dir/gone.log"}}, true});
    EXPECT_EQ(notebook.get_n_pages(), 2);
    // The existing gone.log tab at page 1 is selected.
    EXPECT_EQ(notebook.get_current_page(), 1);
    // Removes the log and the session file together with their directory.
    fs::remove_all(dir);
}

}  // namespace
}  // namespace corvane
