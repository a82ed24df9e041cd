#include "app/int_main.hpp"

#include "app/activate.hpp"
#include "runtime/fatal.hpp"
#include "runtime/logging.hpp"

#include <gtkmm/application.h>

namespace corvane {

inline constexpr const char* APPLICATION_ID = "org.corvane.Corvane";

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

    // Plain default behaviour: the toolkit parses no command line and opens no files.
    Glib::RefPtr<Gtk::Application> app =
        Gtk::Application::create(APPLICATION_ID, Gio::APPLICATION_FLAGS_NONE);
    if (!app) fatal("failed to initialize GTK application");
    app->signal_activate().connect([app_ptr = app.get(), args] { on_activate(*app_ptr, args); });
    app->run();
}

}  // namespace corvane
