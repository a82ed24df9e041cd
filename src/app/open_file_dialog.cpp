#include "app/open_file_dialog.hpp"

#include "app/app_icon.hpp"

#include <gtkmm/filechooserdialog.h>

namespace corvane {
namespace {

void run_open_file_dialog(const UiSender& sender) {
    Gtk::FileChooserDialog dialog("Open File", Gtk::FILE_CHOOSER_ACTION_OPEN);
    dialog.set_icon(get_app_icon());
    dialog.add_button("_Cancel", Gtk::RESPONSE_CANCEL);
    dialog.add_button("_Open", Gtk::RESPONSE_ACCEPT);
    // A nested modal loop: queued UI messages (new text of open tabs) keep being handled.
    int response = dialog.run();
    dialog.hide();
    if (response != Gtk::RESPONSE_ACCEPT) return;
    std::string path = dialog.get_filename();
    if (path.empty()) return;
    send_msg(sender, ui_msg::CreateTab{TabSpec{std::nullopt, FileSource{path}}});
}

}  // namespace

Glib::RefPtr<Gio::SimpleAction> create_open_file_dlg_action(UiSender sender) {
    auto action = Gio::SimpleAction::create("open");
    action->signal_activate().connect(
        [sender = std::move(sender)](const Glib::VariantBase&) { run_open_file_dialog(sender); });
    return action;
}

}  // namespace corvane
