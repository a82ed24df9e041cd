#pragma once

#include <functional>
#include <string>

namespace Gtk {
class Box;
}

namespace corvane {

// A notebook tab label: the title, with `tooltip` (where the tab's text comes from) as its
// tooltip, and a flat close button that calls `on_close`.
// The box is managed (owned by the notebook once added) and already shown.
Gtk::Box* make_tab_label(const std::string& title, const std::string& tooltip,
                         std::function<void()> on_close);

}  // namespace corvane
