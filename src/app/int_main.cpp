#include "app/int_main.hpp"

#include "app/activate.hpp"
#include "runtime/fatal.hpp"
#include "runtime/logging.hpp"

#include <glib.h>
#include <gtkmm/application.h>

#include <memory>

namespace corvane {

inline constexpr const char* APPLICATION_ID = "org.corvane.Corvane";
inline constexpr const char* PROGRAM_NAME = "corvane";

void int_main(const std::vector<std::string>& args) {
    auto log = [] { return logging::get("corvane"); };
    if (auto err = logging::init(logging::DEFAULT_CONFIG_PATH))
        log()->error("Could not initialize logging from {}: {:?}", logging::DEFAULT_CONFIG_PATH, *err);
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

    // Plain default behaviour: the toolkit parses no command line and opens no files.
    Glib::RefPtr<Gtk::Application> app =
        Gtk::Application::create(APPLICATION_ID, Gio::APPLICATION_FLAGS_NONE);
    if (!app) fatal("failed to initialize GTK application");
    std::unique_ptr<AppShell> shell;
    app->signal_activate().connect([&] { on_activate(*app.get(), args, shell); });
    app->run();
    // The window and the tabs go while the toolkit and the application still exist.
    shell.reset();
}

}  // namespace corvane
