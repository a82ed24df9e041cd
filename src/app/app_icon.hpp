#pragma once

#include <gdkmm/pixbuf.h>

namespace corvane {

// A new pixbuf of the application icon (512 × 512, RGB with alpha, 8 bits per sample),
// decoded from the PNG compiled into the program. Stops the program if it cannot be decoded.
Glib::RefPtr<Gdk::Pixbuf> get_app_icon();

}  // namespace corvane
