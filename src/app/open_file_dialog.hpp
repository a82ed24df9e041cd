#pragma once

#include "model/ui_channel.hpp"

#include <giomm/simpleaction.h>

namespace corvane {

// The "open" action: runs the "Open File" dialog and sends CreateTab for the chosen file.
Glib::RefPtr<Gio::SimpleAction> create_open_file_dlg_action(UiSender sender);

}  // namespace corvane
