#pragma once

#include "model/ui_channel.hpp"

namespace Gtk {
class Widget;
}

namespace corvane {

// Makes `widget` accept files dropped from other applications ("text/uri-list"); every
// dropped local text file is opened with a CreateTab sent through `sender`.
void make_drop_target(Gtk::Widget& widget, UiSender sender);

}  // namespace corvane
