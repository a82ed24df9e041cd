#include "app/tab_label.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace corvane {

Gtk::Box* make_tab_label(const std::string& title, const std::string& tooltip,
                         std::function<void()> on_close) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    auto* label = Gtk::manage(new Gtk::Label(title));
    // Plain text: paths may hold '<' or '&'.
    label->set_tooltip_text(tooltip);
    auto* close = Gtk::manage(new Gtk::Button());
    close->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_MENU);
    close->set_relief(Gtk::RELIEF_NONE);
    close->set_tooltip_text("Close tab");
    // The icon-only button still needs a name for screen readers.
    close->get_accessible()->set_name("Close tab");
    close->signal_clicked().connect(std::move(on_close));
    box->pack_start(*label, Gtk::PACK_SHRINK);
    box->pack_start(*close, Gtk::PACK_SHRINK);
    box->show_all();
    return box;
}

}  // namespace corvane
