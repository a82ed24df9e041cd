#pragma once
// The application's actions with their accelerators, and the menu bar that shows them.

#include "model/ui_channel.hpp"

#include <functional>
#include <string>

namespace Gtk {
class Application;
class MenuBar;
}  // namespace Gtk

namespace corvane {

// open (<Primary>O), save_as (<Primary>S), next_tab (<Primary>Tab), prev_tab
// (<Primary><Shift>Tab), close_current_tab (<Primary>W) and quit; each keeps its own sending end.
void add_app_actions(Gtk::Application& app, const UiSender& sender);

// kube (<Primary>K): shows the pod selector when a cluster configuration file exists at that
// moment, and does nothing otherwise.
void add_kube_action(Gtk::Application& app, UiSender sender);

// Menu bar with File: [Kubernetes,] Open, Save As…, Quit, bound to the actions by name; each
// item shows the accelerator its action has in `app` (set them first). Kubernetes is in the menu
// while `kube_present` says so: asked now and again whenever the File menu opens, so that a
// configuration created after the start is offered. Managed.
Gtk::MenuBar* make_menu_bar(Gtk::Application& app, std::function<bool()> kube_present,
                            std::function<void(std::string)> open_path);

}  // namespace corvane
