#include "app/menu.hpp"

#include "app/open_file_dialog.hpp"
#include "runtime/fatal.hpp"

#include <giomm/simpleaction.h>
#include <gtkmm/accellabel.h>
#include <gtkmm/application.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>

namespace corvane {
namespace {

void add_sending_action(Gtk::Application& app, const char* name, const char* accel,
                        const UiSender& sender, UiMessage msg) {
    auto action = Gio::SimpleAction::create(name);
    action->signal_activate().connect([sender, msg](const Glib::VariantBase&) { send_msg(sender, msg); });
    app.add_action(action);
    if (accel) app.set_accel_for_action(std::string("app.") + name, accel);
}

Gtk::MenuItem* make_item(Gtk::Application& app, const char* label, const char* action_name) {
    auto* item = Gtk::manage(new Gtk::MenuItem(label));
    // gtkmm 3's MenuItem does not expose GtkActionable.
    gtk_actionable_set_action_name(GTK_ACTIONABLE(item->gobj()), action_name);
    // An item bound by action name does not show the action's accelerator by itself.
    auto accels = app.get_accels_for_action(action_name);
    auto* label_widget = dynamic_cast<Gtk::AccelLabel*>(item->get_child());
    if (label_widget && !accels.empty()) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accelerator_parse(accels.front().c_str(), &key, &mods);
        gtk_accel_label_set_accel(label_widget->gobj(), key, mods);
    }
    return item;
}

}  // namespace

void add_app_actions(Gtk::Application& app, const UiSender& sender) {
    app.add_action(create_open_file_dlg_action(sender));
    app.set_accel_for_action("app.open", "<Primary>O");
    add_sending_action(app, "next_tab", "<Primary>Tab", sender, ui_msg::NextTab{});
    add_sending_action(app, "prev_tab", "<Primary><Shift>Tab", sender, ui_msg::PrevTab{});
    add_sending_action(app, "close_current_tab", "<Primary>W", sender, ui_msg::CloseCurrentTab{});
    add_sending_action(app, "quit", nullptr, sender, ui_msg::Quit{});
}

void add_kube_action(Gtk::Application& app, UiSender sender) {
    auto action = Gio::SimpleAction::create("kube");
    action->signal_activate().connect([sender = std::move(sender)](const Glib::VariantBase&) {
        // Only fails once the dispatcher is gone, which no running main loop outlives.
        if (!sender.send(ui_msg::PodSelectorMsg{pod_selector_msg::Show{}}))
            fatal("Could not send pod selector msg");
    });
    app.add_action(action);
    app.set_accel_for_action("app.kube", "<Primary>K");
}

Gtk::MenuBar* make_menu_bar(Gtk::Application& app, bool with_kube) {
    auto* bar = Gtk::manage(new Gtk::MenuBar());
    auto* file = Gtk::manage(new Gtk::MenuItem("File"));
    auto* menu = Gtk::manage(new Gtk::Menu());
    if (with_kube) menu->append(*make_item(app, "Kubernetes", "app.kube"));
    menu->append(*make_item(app, "Open", "app.open"));
    menu->append(*make_item(app, "Quit", "app.quit"));
    file->set_submenu(*menu);
    bar->append(*file);
    return bar;
}

}  // namespace corvane
