#include "app/activate.hpp"

#include <gtkmm.h>

namespace corvane {

void on_activate(Gtk::Application& app, const std::vector<std::string>&) {
    auto* window = new Gtk::ApplicationWindow();
    window->set_title("Log Viewer");
    window->set_default_size(1280, 600);
    app.add_window(*window);
    window->show_all();
}

}  // namespace corvane
