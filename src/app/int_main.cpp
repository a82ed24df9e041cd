#include "app/int_main.hpp"

#include "app/activate.hpp"
#include "app/stall_report.hpp"
#include "runtime/fatal.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "runtime/xdg_dirs.hpp"

#include <glib.h>
#include <giomm/dbusconnection.h>
#include <giomm/file.h>
#include <gtkmm/application.h>

#include <filesystem>
#include <memory>

namespace corvane {

inline constexpr const char* APPLICATION_ID = "org.corvane.Corvane";
inline constexpr const char* PROGRAM_NAME = "corvane";

namespace {

// Registers the application on the session bus. When another instance of the program already
// runs there, hands it the first argument (opened as a new tab when it names an existing file
// system object, as a first start would) or asks it to show its window, and returns true: this
// process has nothing more to do. Without a session bus the program runs on its own.
bool hand_over_to_running_instance(Gtk::Application& app, const std::vector<std::string>& args) {
    auto log = [] { return logging::get(log_target::PROGRAM); };
    try {
        if (!app.register_application()) return false;
    } catch (const Glib::Error& e) {
        log()->warn("Could not register the application: {}", e.what().raw());
        return false;
    }
    if (!app.is_remote()) return false;
    std::error_code ec;
    if (args.size() > 1 && std::filesystem::exists(args[1], ec)) {
        log()->info("Handing {:?} to the running instance", args[1]);
        app.open(Gio::File::create_for_path(args[1]));
    } else {
        log()->info("Showing the running instance");
        app.activate();
    }
    // The requests are only queued on the connection so far.
    if (auto bus = app.get_dbus_connection()) bus->flush_sync();
    return true;
}

}  // namespace

void int_main(const std::vector<std::string>& args) {
    auto log = [] { return logging::get(log_target::PROGRAM); };
    const auto user_config = xdg::config_dir();
    const std::filesystem::path config = logging::choose_config(
        logging::DEFAULT_CONFIG_PATH, user_config.empty() ? user_config : user_config / "logging.yaml");
    if (auto err = logging::init(config))
        log()->error("Could not initialize logging from {}: {:?}", config.string(), err->message);
    log()->info("Logger initialized");
    std::string rendered = "[";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i) rendered += ", ";
        rendered += fmt::format("{:?}", args[i]);
    }
    rendered += "]";
    log()->info("Started with args: {}", rendered);

    // The toolkit never sees argv, so it would not name the program itself; accessibility
    // tools and window lists know the program by this name.
    g_set_prgname(PROGRAM_NAME);

    // The toolkit never parses the command line (it would reject unknown options and answer
    // --help): the first argument is ours alone. The application is unique on the session bus;
    // it accepts files from later starts of the program ("open").
    Glib::RefPtr<Gtk::Application> app =
        Gtk::Application::create(APPLICATION_ID, Gio::APPLICATION_HANDLES_OPEN);
    if (!app) fatal("failed to initialize GTK application");
    if (hand_over_to_running_instance(*app.get(), args)) return;
    std::unique_ptr<AppShell> shell;
    app->signal_activate().connect([&] { on_activate(*app.get(), args, shell); });
    app->signal_open().connect([&](const Gio::Application::type_vec_files& files, const Glib::ustring&) {
        std::vector<std::string> paths;
        for (const auto& file : files)
            if (file) paths.push_back(file->get_path());
        on_open(*app.get(), args, paths, shell);
    });
    report_stalls_if_asked();
    app->run();
    // The window and the tabs go while the toolkit and the application still exist.
    shell.reset();
}

}  // namespace corvane
