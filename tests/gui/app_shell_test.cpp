// What the "activate" handler builds, inside a real application run.

#include "gui_test.hpp"

#include "app/activate.hpp"
#include "app/app_icon.hpp"
#include "app/dispatcher.hpp"
#include "app/kube_config_present.hpp"
#include "pod_selector/pod_selector.hpp"
#include "view/show_error_msg.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace corvane {
namespace {

// A throw-away HOME for the duration of a test.
class TempHome {
public:
    // The directory name carries the process id, so test processes running side by side never
    // share one, and anything left over from an earlier run with the same id is wiped first. HOME
    // and KUBECONFIG are saved before they are replaced so that the destructor can restore them.
    // KUBECONFIG is unset so that the configuration lookup under test falls back to HOME's
    // .kube/config.
    TempHome() : dir_(fs::temp_directory_path() / ("corvane-home-" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        if (const char* old = std::getenv("HOME")) old_ = old;
        if (const char* old = std::getenv("KUBECONFIG")) old_kubeconfig_ = old;
        setenv("HOME", dir_.c_str(), 1);
        unsetenv("KUBECONFIG");
    }
    // Puts both variables back as they were, unsetting any that had no value at construction, then
    // deletes the directory with everything the test wrote into it.
    ~TempHome() {
        if (old_) setenv("HOME", old_->c_str(), 1); else unsetenv("HOME");
        if (old_kubeconfig_) setenv("KUBECONFIG", old_kubeconfig_->c_str(), 1); else unsetenv("KUBECONFIG");
        fs::remove_all(dir_);
    }
    // The tests rely only on the file existing. Its single line names no context, which is why the
    // pod selector later offers no cluster.
    void add_kube_config() {
        fs::create_directories(dir_ / ".kube");
        std::ofstream(dir_ / ".kube" / "config") << "apiVersion: v1\n";
    }
    fs::path path() const { return dir_; }

private:
    fs::path dir_;
    // An empty optional means the variable was unset at construction, and the destructor then
    // calls unsetenv rather than setting an empty value.
    std::optional<std::string> old_, old_kubeconfig_;
};

// Runs `body` inside the "activate" of a real application with a freshly built shell, then
// ends the run the way the program does and releases the shell.
void with_shell(const std::vector<std::string>& args, const std::function<void(Gtk::Application&, AppShell&)>& body) {
    // The non-unique flag lets every test create and run its own instance under the same id
    // without finding or becoming the primary instance of another process.
    auto app = Gtk::Application::create("org.corvane.ShellTest", Gio::APPLICATION_NON_UNIQUE);
    // Declared outside the handler so that it outlives the main loop: on_activate fills it, and it
    // is released only after run() has returned.
    std::unique_ptr<AppShell> shell;
    // The order matters. The body runs after on_activate, so it sees the built shell, and quit()
    // ends run() once the body returns, so every check happens within this single activation.
    app->signal_activate().connect([&] {
        on_activate(*app.get(), args, shell);
        body(*app.get(), *shell);
        app->quit();
    });
    EXPECT_EQ(app->run(), 0);
    // The shell is destroyed only after the loop has stopped and the application no longer
    // dispatches to it.
    shell.reset();
}

// Walks window child box → its first child, the menu bar → the bar's first item, which must be
// titled File. Each submenu item is formatted as "label=action"; an item with no action, such as
// Open Recent, ends with a bare "=".
std::vector<std::string> file_menu_items(AppShell& shell) {
    std::vector<std::string> out;
    auto* box = dynamic_cast<Gtk::Box*>(shell.window().get_child());
    auto* bar = dynamic_cast<Gtk::MenuBar*>(box->get_children().at(0));
    auto* file = dynamic_cast<Gtk::MenuItem*>(bar->get_children().at(0));
    EXPECT_EQ(file->get_label(), "File");
    for (auto* child : file->get_submenu()->get_children()) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(child);
        // Items without an action name give null, which is recorded as an empty string.
        const char* action = gtk_actionable_get_action_name(GTK_ACTIONABLE(item->gobj()));
        out.push_back(item->get_label() + "=" + (action ? action : ""));
    }
    return out;
}

// The action's accelerator in canonical form, to compare with canonical(expected).
std::string canonical(const std::string& accel) {
    // Parsing and then naming gives one spelling for equivalent accelerators, so an expected
    // "<Primary>O" compares equal to whatever form GTK stored.
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(accel.c_str(), &key, &mods);
    gchar* name = gtk_accelerator_name(key, mods);
    std::string out = name;
    g_free(name);
    return out;
}
std::string accel(Gtk::Application& app, const char* action) {
    auto accels = app.get_accels_for_action(action);
    // Any count other than one is reported as text, e.g. "<0 accels>" for an unbound action, so
    // the comparison fails with a readable value rather than a crash.
    return accels.size() == 1 ? canonical(accels.front()) : "<" + std::to_string(accels.size()) + " accels>";
}

TEST(AppShell, BuildsTheWindowOpensTheFirstArgumentAndBindsTheActions) {
    TempHome home;
    // The space in the file name checks that the path reaches the shell as a single argument.
    fs::path log = home.path() / "first arg.log";
    std::ofstream(log) << "one line\n";
    // Only the first argument after the program name is opened; "ignored.log" must not add a
    // second tab.
    with_shell({"corvane", log.string(), "ignored.log"}, [&](Gtk::Application& app, AppShell& shell) {
        // Opening is asynchronous, so the loop is pumped until the tab appears.
        ASSERT_TRUE(test::pump_until([&] { return shell.notebook().get_n_pages() == 1; }));
        EXPECT_EQ(shell.dispatcher().tab_count(), 1u);
        EXPECT_EQ(shell.window().get_title(), "Log Viewer");
        int w = 0, h = 0;
        shell.window().get_default_size(w, h);
        EXPECT_EQ(w, 1280);
        EXPECT_EQ(h, 600);
        // The window icon is expected to be the 512-pixel application icon that the AppIcon test
        // checks.
        ASSERT_TRUE(shell.window().get_icon());
        EXPECT_EQ(shell.window().get_icon()->get_width(), 512);
        EXPECT_TRUE(shell.window().get_visible());

        EXPECT_EQ(file_menu_items(shell),
                  (std::vector<std::string>{"Open=app.open", "Open Recent=", "Save As…=app.save_as", "Quit=app.quit"}));
        // Ctrl+K stays bound but shows nothing without a configuration.
        app.activate_action("kube");
        // Lets any queued reaction to the action run before the dialog's visibility is checked.
        test::pump_idle();
        EXPECT_FALSE(shell.dispatcher().pod_selector()->dialog().window.get_visible());
        EXPECT_EQ(accel(app, "app.open"), canonical("<Primary>O"));
        EXPECT_EQ(accel(app, "app.save_as"), canonical("<Primary>S"));
        EXPECT_EQ(accel(app, "app.next_tab"), canonical("<Primary>Tab"));
        EXPECT_EQ(accel(app, "app.prev_tab"), canonical("<Primary><Shift>Tab"));
        EXPECT_EQ(accel(app, "app.close_current_tab"), canonical("<Primary>W"));
        // Quit has an action but no accelerator, as MenuItemsShowTheirActionsAccelerators
        // confirms.
        EXPECT_TRUE(app.has_action("quit"));

        // The actions only send; the dispatcher does the work.
        app.activate_action("close_current_tab");
        // The page disappears only after the dispatcher has handled the message, hence the pump.
        EXPECT_TRUE(test::pump_until([&] { return shell.notebook().get_n_pages() == 0; }));
    });
}

TEST(AppShell, MissingFirstArgumentOpensNothing) {
    TempHome home;
    // The named file is never created, so nothing opens. The second run, with no argument at all,
    // starts a fresh application.
    with_shell({"corvane", (home.path() / "missing.log").string()}, [&](Gtk::Application&, AppShell& shell) {
        test::pump_idle();
        EXPECT_EQ(shell.notebook().get_n_pages(), 0);
    });
    with_shell({"corvane"}, [&](Gtk::Application&, AppShell& shell) {
        test::pump_idle();
        EXPECT_EQ(shell.notebook().get_n_pages(), 0);
    });
}

TEST(AppShell, ClusterConfigurationAddsKubernetesItemAndAction) {
    TempHome home;
    home.add_kube_config();
    with_shell({"corvane"}, [&](Gtk::Application& app, AppShell& shell) {
        // With a configuration present from the start, Kubernetes is the first item of the File
        // menu.
        EXPECT_EQ(file_menu_items(shell),
                  (std::vector<std::string>{"Kubernetes=app.kube", "Open=app.open", "Open Recent=", "Save As…=app.save_as",
                                            "Quit=app.quit"}));
        EXPECT_EQ(accel(app, "app.kube"), canonical("<Primary>K"));
        // The action shows the pod selector's dialog, built hidden with the window. (This
        // configuration names no context: the dialog opens with no cluster to pick.)
        PodSelector* selector = shell.dispatcher().pod_selector();
        // The selector exists before the action is used, because its dialog is built, hidden,
        // together with the window.
        ASSERT_NE(selector, nullptr);
        Gtk::Dialog& dialog = selector->dialog().window;
        test::pump_idle();
        EXPECT_FALSE(dialog.get_visible());
        app.activate_action("kube");
        // The dialog is shown asynchronously after the action, so visibility is polled.
        EXPECT_TRUE(test::pump_until([&] { return dialog.get_visible(); }));
        EXPECT_EQ(selector->dialog().header.get_title(), "Pods");
        // Zero rows, because the configuration written by add_kube_config names no context.
        EXPECT_EQ(selector->dialog().cluster_combo.get_model()->children().size(), 0u);
    });
}

// The accelerator an item's label shows, in canonical form ("" for none).
std::string shown_accel(AppShell& shell, const std::string& item_label) {
    auto* box = dynamic_cast<Gtk::Box*>(shell.window().get_child());
    auto* bar = dynamic_cast<Gtk::MenuBar*>(box->get_children().at(0));
    auto* file = dynamic_cast<Gtk::MenuItem*>(bar->get_children().at(0));
    for (auto* child : file->get_submenu()->get_children()) {
        auto* item = dynamic_cast<Gtk::MenuItem*>(child);
        if (item->get_label() != item_label) continue;
        auto* label = dynamic_cast<Gtk::AccelLabel*>(item->get_child());
        if (!label) return "<no accel label>";
        guint key = 0;
        GdkModifierType mods{};
        // A key of 0 means the label displays no accelerator.
        gtk_accel_label_get_accel(label->gobj(), &key, &mods);
        if (key == 0) return "";
        gchar* name = gtk_accelerator_name(key, mods);
        std::string out = name;
        g_free(name);
        return out;
    }
    return "<no item " + item_label + ">";
}

// Walks the tree depth-first in child order. A hidden widget is skipped together with its whole
// subtree, so hint lines that are hidden do not appear in the result.
std::vector<std::string> label_texts(Gtk::Widget& widget) {
    std::vector<std::string> out;
    if (!widget.get_visible()) return out;
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out.push_back(label->get_text());
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
        for (auto* child : container->get_children()) {
            auto more = label_texts(*child);
            out.insert(out.end(), more.begin(), more.end());
        }
    return out;
}

// Opening a file adds it to the recent list. Activating that entry opens the same file again as a
// second tab, so the page count goes from 1 to 2.
TEST(AppShell, OpenRecentListsTheFilesOpenedAndOpensThem) {
    TempHome home;
    const auto log = home.path() / "recent.log";
    std::ofstream(log) << "one line\n";
    with_shell({"corvane", log.string()}, [&](Gtk::Application&, AppShell& shell) {
        ASSERT_TRUE(test::pump_until([&] { return shell.notebook().get_n_pages() == 1; }));
        auto* box = dynamic_cast<Gtk::Box*>(shell.window().get_child());
        auto* bar = dynamic_cast<Gtk::MenuBar*>(box->get_children().at(0));
        auto* file = dynamic_cast<Gtk::MenuItem*>(bar->get_children().at(0));
        Gtk::RecentChooserMenu* recent = nullptr;
        for (auto* child : file->get_submenu()->get_children())
            if (auto* item = dynamic_cast<Gtk::MenuItem*>(child); item && item->get_label() == "Open Recent")
                recent = dynamic_cast<Gtk::RecentChooserMenu*>(item->get_submenu());
        ASSERT_NE(recent, nullptr);
        // The recent chooser identifies entries by URI, not by path.
        const std::string uri = Glib::filename_to_uri(log.string());
        // The menu fills itself in the background once the list has the file.
        ASSERT_TRUE(test::pump_until([&] {
            // While the menu has not yet picked up the file, select_uri throws; this counts as
            // "not yet" and the poll retries.
            try {
                return recent->select_uri(uri);
            } catch (const Glib::Error&) {
                return false;
            }
        }));
        // Emits the same signal a click on the selected entry would.
        g_signal_emit_by_name(recent->gobj(), "item-activated");
        ASSERT_TRUE(test::pump_until([&] { return shell.notebook().get_n_pages() == 2; }));
    });
}

TEST(AppShell, MenuItemsShowTheirActionsAccelerators) {
    TempHome home;
    home.add_kube_config();
    with_shell({"corvane"}, [&](Gtk::Application&, AppShell& shell) {
        EXPECT_EQ(shown_accel(shell, "Kubernetes"), canonical("<Primary>K"));
        EXPECT_EQ(shown_accel(shell, "Open"), canonical("<Primary>O"));
        EXPECT_EQ(shown_accel(shell, "Save As…"), canonical("<Primary>S"));
        // Quit's action has no accelerator, so its label shows an empty string.
        EXPECT_EQ(shown_accel(shell, "Quit"), "");  // the action has none
    });
}

TEST(AppShell, APlaceholderStandsInForTheTabsWhileThereIsNone) {
    TempHome home;
    with_shell({"corvane"}, [&](Gtk::Application& app, AppShell& shell) {
        // The placeholder is mapped once the window has been drawn with no tabs.
        EXPECT_TRUE(test::pump_until([&] { return shell.placeholder().get_mapped(); }));
        EXPECT_EQ(shell.shown_page_area(), &shell.placeholder());
        EXPECT_EQ(label_texts(shell.placeholder()),
                  std::vector<std::string>{"Open a log file with Ctrl+O or drop one here"});
        // It covers the page area: a drop anywhere below the menu lands on it.
        EXPECT_GT(shell.placeholder().get_allocated_height(), shell.window().get_allocated_height() / 2);

        // These paths were never created, yet two tabs are expected: open_files opens them
        // regardless, unlike the missing command-line argument in
        // MissingFirstArgumentOpensNothing.
        shell.open_files({(home.path() / "a.log").string(), (home.path() / "b.log").string()});
        ASSERT_TRUE(test::pump_until([&] { return shell.notebook().get_n_pages() == 2; }));
        EXPECT_EQ(shell.shown_page_area(), &shell.notebook());
        app.activate_action("close_current_tab");
        ASSERT_TRUE(test::pump_until([&] { return shell.notebook().get_n_pages() == 1; }));
        // One remaining tab still keeps the notebook shown; the placeholder comes back only when
        // the last tab is closed.
        EXPECT_EQ(shell.shown_page_area(), &shell.notebook());
        app.activate_action("close_current_tab");
        ASSERT_TRUE(test::pump_until([&] { return shell.notebook().get_n_pages() == 0; }));
        EXPECT_EQ(shell.shown_page_area(), &shell.placeholder());
    });
    // A second application run, now with a configuration present, adds the Kubernetes hint beneath
    // the first line.
    home.add_kube_config();
    with_shell({"corvane"}, [&](Gtk::Application&, AppShell& shell) {
        EXPECT_EQ(label_texts(shell.placeholder()),
                  (std::vector<std::string>{"Open a log file with Ctrl+O or drop one here",
                                            "Follow the logs of Kubernetes pods with Ctrl+K"}));
    });
}

// Tabs with long titles never widen the window: their titles are cut short, whole in the tooltip.
TEST(AppShell, LongTabTitlesAreEllipsizedAndNeverWidenTheWindow) {
    TempHome home;
    with_shell({"corvane"}, [&](Gtk::Application&, AppShell& shell) {
        auto open = [&](int i) {
            // The expected title below shows the tab title is built as context > namespace > pod
            // name; the index makes each pod name distinct.
            KubernetesSource pods{{"payments-reconciliation-worker-7f9c6d5b8-x" + std::to_string(i)},
                                  "production-eu-west-1", "payments-backend", 600};
            // Goes through the shell's message channel, the same path the actions use, with no
            // highlight rules.
            send_msg(shell.sender(), ui_msg::CreateTab{TabSpec{std::vector<Highlighter>{}, pods}});
        };
        open(0);
        ASSERT_TRUE(test::pump_until([&] { return shell.notebook().get_n_pages() == 1; }));
        test::pump_idle();
        int min_one = 0, natural = 0;
        // The minimum width with one tab is the baseline; only the minimum is compared later,
        // while the natural width is ignored.
        shell.window().get_preferred_width(min_one, natural);
        for (int i = 1; i < 6; ++i) open(i);
        ASSERT_TRUE(test::pump_until([&] { return shell.notebook().get_n_pages() == 6; }));
        test::pump_idle();
        int min_six = 0;
        shell.window().get_preferred_width(min_six, natural);
        // Five more tabs with the same long title leave the minimum width unchanged.
        EXPECT_EQ(min_six, min_one);

        // A tab label is a box whose first child is the title label.
        auto* box = dynamic_cast<Gtk::Box*>(shell.notebook().get_tab_label(*shell.notebook().get_nth_page(5)));
        ASSERT_NE(box, nullptr);
        auto* label = dynamic_cast<Gtk::Label*>(box->get_children().at(0));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->get_ellipsize(), Pango::ELLIPSIZE_END);
        const std::string title = "production-eu-west-1 > payments-backend > payments-reconciliation-worker-7f9c6d5b8-x5";
        EXPECT_EQ(label->get_text(), title);
        // The tooltip starts with the full title followed by a newline; whatever comes after it is
        // not checked.
        EXPECT_TRUE(std::string(label->get_tooltip_text()).starts_with(title + "\n")) << label->get_tooltip_text();
    });
}

// Whether a configuration exists is re-checked each time the File menu is selected, not once at
// start-up; the placeholder's Kubernetes hint follows the same check.
TEST(AppShell, KubernetesIsOfferedWhileAConfigurationExistsAskedWhenTheFileMenuOpens) {
    TempHome home;
    with_shell({"corvane"}, [&](Gtk::Application&, AppShell& shell) {
        auto* box = dynamic_cast<Gtk::Box*>(shell.window().get_child());
        auto* file = dynamic_cast<Gtk::MenuItem*>(dynamic_cast<Gtk::MenuBar*>(box->get_children().at(0))->get_children().at(0));
        const std::vector<std::string> without{"Open=app.open", "Open Recent=", "Save As…=app.save_as", "Quit=app.quit"};
        const std::vector<std::string> with{"Kubernetes=app.kube", "Open=app.open", "Open Recent=", "Save As…=app.save_as",
                                            "Quit=app.quit"};
        const std::vector<std::string> hint{"Open a log file with Ctrl+O or drop one here",
                                            "Follow the logs of Kubernetes pods with Ctrl+K"};
        EXPECT_EQ(file_menu_items(shell), without);

        home.add_kube_config();  // created after the start
        // Creating the file alone changes nothing until the menu is opened again.
        EXPECT_EQ(file_menu_items(shell), without);
        file->select();  // the File menu opens
        EXPECT_EQ(file_menu_items(shell), with);
        EXPECT_EQ(shown_accel(shell, "Kubernetes"), canonical("<Primary>K"));
        EXPECT_EQ(label_texts(shell.placeholder()), hint);

        fs::remove(home.path() / ".kube" / "config");
        file->deselect();
        // Deselecting first makes the next select() count as a new opening of the menu.
        file->select();
        EXPECT_EQ(file_menu_items(shell), without);
        EXPECT_EQ(label_texts(shell.placeholder()), std::vector<std::string>{hint[0]});

        // Only a file KUBECONFIG names.
        std::ofstream(home.path() / "team.yaml") << "kind: Config\n";
        // KUBECONFIG is a colon-separated list. The first entry does not exist, but the second
        // does, and that is enough for Kubernetes to be offered even though ~/.kube/config is
        // absent.
        setenv("KUBECONFIG", ("/nonexistent.yaml:" + (home.path() / "team.yaml").string()).c_str(), 1);
        file->deselect();
        file->select();
        EXPECT_EQ(file_menu_items(shell), with);
        file->deselect();
    });
}

TEST(AppShell, FilesHandedOverOpenAsNewTabsEvenBeforeTheFirstActivation) {
    TempHome home;
    fs::path first = home.path() / "first.log", later = home.path() / "later.log";
    std::ofstream(first) << "1\n";
    std::ofstream(later) << "2\n";
    auto app = Gtk::Application::create("org.corvane.ShellOpenTest",
                                        Gio::APPLICATION_NON_UNIQUE | Gio::APPLICATION_HANDLES_OPEN);
    std::unique_ptr<AppShell> shell;
    int pages_after_open = -1;
    app->signal_open().connect([&](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
        std::vector<std::string> paths;
        for (const auto& f : files) paths.push_back(f->get_path());
        // The command-line argument is not opened by a hand-over: only the handed files are.
        on_open(*app.get(), {"corvane", first.string()}, paths, shell);
        ASSERT_TRUE(test::pump_until([&] { return shell->notebook().get_n_pages() == 1; }));
        on_open(*app.get(), {"corvane", first.string()}, paths, shell);
        ASSERT_TRUE(test::pump_until([&] { return shell->notebook().get_n_pages() == 2; }));
        pages_after_open = shell->notebook().get_n_pages();
        EXPECT_TRUE(shell->window().get_visible());
        app->quit();
    });
    // run() takes mutable char pointers, so the arguments are copied into writable arrays;
    // snprintf truncates any path longer than 1023 characters.
    char arg0[] = "corvane", arg1[1024];
    snprintf(arg1, sizeof arg1, "%s", later.c_str());
    char* argv[] = {arg0, arg1, nullptr};
    // The argument count of 2 excludes the null terminator.
    EXPECT_EQ(app->run(2, argv), 0);
    EXPECT_EQ(pages_after_open, 2);
    shell.reset();
}

TEST(KubeConfigPresent, UsesHomeOrTheUserDatabase) {
    TempHome home;
    EXPECT_FALSE(kube_config_present());
    home.add_kube_config();
    EXPECT_TRUE(kube_config_present());

    // The expected result for an empty or unset HOME is whether the real home recorded in the user
    // database holds a configuration, because the lookup then falls back to that directory.
    const passwd* pw = getpwuid(getuid());
    ASSERT_NE(pw, nullptr);
    bool in_db_home = fs::exists(fs::path(pw->pw_dir) / ".kube" / "config");
    setenv("HOME", "", 1);
    EXPECT_EQ(kube_config_present(), in_db_home);
    unsetenv("HOME");
    EXPECT_EQ(kube_config_present(), in_db_home);

    // KUBECONFIG, when set, lists the files instead of ~/.kube/config.
    setenv("HOME", home.path().c_str(), 1);
    std::ofstream(home.path() / "listed.yaml") << "kind: Config\n";
    // The empty entries produced by "::" and the missing file are passed over; the listed file
    // that does exist is found.
    setenv("KUBECONFIG", ("::/nonexistent.yaml:" + (home.path() / "listed.yaml").string()).c_str(), 1);
    EXPECT_TRUE(kube_config_present());
    setenv("KUBECONFIG", "/nonexistent.yaml", 1);
    EXPECT_FALSE(kube_config_present());  // although ~/.kube/config exists
    // An empty KUBECONFIG counts as unset, so ~/.kube/config under the temporary HOME is found
    // again.
    setenv("KUBECONFIG", "", 1);
    EXPECT_TRUE(kube_config_present());
}

TEST(AppIcon, DecodesTo512SquareRgba) {
    auto icon = get_app_icon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->get_colorspace(), Gdk::COLORSPACE_RGB);
    EXPECT_TRUE(icon->get_has_alpha());
    EXPECT_EQ(icon->get_bits_per_sample(), 8);
    EXPECT_EQ(icon->get_width(), 512);
    EXPECT_EQ(icon->get_height(), 512);
    // 512 pixels × 4 bytes of 8-bit RGBA gives 2048 bytes per row, with no padding.
    EXPECT_EQ(icon->get_rowstride(), 2048);
    // Each call returns a distinct pixbuf pointer, not a shared one.
    EXPECT_NE(get_app_icon(), icon);  // a new pixbuf each time
}

TEST(ShowErrorMsg, ShowsTheTextLiterallyAndReturnsOnOk) {
    // The percent signs and the tags check that the text is neither formatted as a printf string
    // nor parsed as markup.
    const std::string text = "100% broken: %s <b>not bold</b>";
    std::string shown;
    bool markup = true;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    // show_error_msg blocks until the dialog is answered, so a 10 ms timeout polls the toplevel
    // windows. On finding a visible message dialog, it records the dialog's text, markup flag and
    // type, answers OK, and returns false to stop polling.
    auto answer = Glib::signal_timeout().connect([&] {
        for (auto* w : Gtk::Window::list_toplevels()) {
            auto* dialog = dynamic_cast<Gtk::MessageDialog*>(w);
            if (!dialog || !dialog->get_visible()) continue;
            shown = dialog->property_text().get_value();
            markup = dialog->property_use_markup().get_value();
            type = static_cast<GtkMessageType>(dialog->property_message_type().get_value());
            EXPECT_TRUE(dialog->get_modal());
            dialog->response(Gtk::RESPONSE_OK);
            return false;
        }
        return true;
    }, 10);
    show_error_msg(text);
    // Removes the poll if it is still running, so it does not outlive the test.
    answer.disconnect();
    EXPECT_EQ(shown, text);
    EXPECT_FALSE(markup);
    EXPECT_EQ(type, GTK_MESSAGE_ERROR);
}

}  // namespace
}  // namespace corvane
