#pragma once

#include "model/ui_channel.hpp"

namespace Gtk {
class Widget;
}

namespace corvane {

// Makes `widget` accept files dropped from other applications ("text/uri-list"); every
// dropped local file that opens in a tab (a text file, a rotated or a compressed log; see
// opens_in_a_tab) is opened with a CreateTab sent through `sender`.
void make_drop_target(Gtk::Widget& widget, UiSender sender);

}  // namespace corvane
