#pragma once

#include <string>
#include <vector>

namespace Gtk {
class Application;
}

namespace corvane {

// Handler of the application's "activate" signal: builds the channel, the dispatcher, the
// main window, the actions and the hidden pod selector; opens the first argument as a tab.
void on_activate(Gtk::Application& app, const std::vector<std::string>& args);

}  // namespace corvane
