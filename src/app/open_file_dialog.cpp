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
    // The chooser's location entry takes the keyboard focus as soon as a key asks for it
    // (<Primary>L, or the first character of a typed path), before the entry has a window of its
    // own; the same key's release, and keys typed right after, would then be sent to a widget
    // without a window ("gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT' failed") and
    // lost. Such a focus widget gets its window before the key is handled.
    auto realize_focus = [&dialog](GdkEventKey*) {
        GtkWindow* window = GTK_WINDOW(dialog.gobj());
        GtkWidget* focus = gtk_window_get_focus(window);
        if (focus != nullptr && !gtk_widget_get_realized(focus)) {
            if (gtk_widget_get_visible(focus))
                gtk_widget_realize(focus);
            else
                gtk_window_set_focus(window, nullptr);
        }
        return false;
    };
    dialog.signal_key_press_event().connect(realize_focus, false);
    dialog.signal_key_release_event().connect(realize_focus, false);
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
