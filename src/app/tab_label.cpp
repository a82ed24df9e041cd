#include "app/tab_label.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <algorithm>

namespace corvane {

Gtk::Box* make_tab_label(const std::string& title, const std::string& tooltip,
                         std::function<void()> on_close) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    auto* label = Gtk::manage(new Gtk::Label(title));
    // A long title ("context > namespace > long-pod-name") is cut short with an ellipsis, so that
    // tabs never widen the window; the tooltip has it whole. Plain text: paths may hold '<' or '&'.
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_max_width_chars(MAX_TITLE_CHARS);
    label->set_width_chars(std::min<int>(MIN_TITLE_CHARS, static_cast<int>(g_utf8_strlen(title.c_str(), -1))));
    const bool whole = tooltip.find(title) != std::string::npos;  // a file's path ends with its name
    label->set_tooltip_text(whole ? tooltip : tooltip.empty() ? title : title + "\n" + tooltip);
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
