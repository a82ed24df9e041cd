#pragma once
// The application's actions with their accelerators, and the menu bar that shows them.

#include "model/ui_channel.hpp"

namespace Gtk {
class Application;
class MenuBar;
}  // namespace Gtk

namespace corvane {

// open (<Primary>O), next_tab (<Primary>Tab), prev_tab (<Primary><Shift>Tab),
// close_current_tab (<Primary>W) and quit; each keeps its own sending end.
void add_app_actions(Gtk::Application& app, const UiSender& sender);

// kube (<Primary>K): shows the pod selector. Only added when a cluster configuration exists.
void add_kube_action(Gtk::Application& app, UiSender sender);

// Menu bar with File: [Kubernetes,] Open, Quit, bound to the actions by name; each item shows
// the accelerator its action has in `app` (set them first). Managed.
Gtk::MenuBar* make_menu_bar(Gtk::Application& app, bool with_kube);

}  // namespace corvane
