/*
 * Shows an error in a parentless modal dialog, blocking in a nested main loop until it is
 * answered.
 */
#include "view/show_error_msg.hpp"

#include <gtk/gtk.h>

namespace corvane {

void show_error_msg(const std::string& text) {
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace corvane
