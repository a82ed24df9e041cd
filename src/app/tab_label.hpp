#pragma once

#include <functional>
#include <string>

namespace Gtk {
class Box;
}

namespace corvane {

// Titles longer than this are ellipsized; shorter ones take what they need, at least the other.
inline constexpr int MAX_TITLE_CHARS = 32;
inline constexpr int MIN_TITLE_CHARS = 8;

// A notebook tab label: the title, with the whole title and `tooltip` (where the tab's text comes
// from) as its tooltip, and a flat close button that calls `on_close`.
// The box is managed (owned by the notebook once added) and already shown.
Gtk::Box* make_tab_label(const std::string& title, const std::string& tooltip,
                         std::function<void()> on_close);

}  // namespace corvane
