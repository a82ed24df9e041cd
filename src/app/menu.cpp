#include "app/menu.hpp"

#include "app/kube_config_present.hpp"
#include "app/open_file_dialog.hpp"
#include "runtime/fatal.hpp"

#include <giomm/simpleaction.h>
#include <gtkmm/accellabel.h>
#include <gtkmm/application.h>
#include <gtkmm/menu.h>
#include <gtkmm/menubar.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/recentchoosermenu.h>
#include <gtkmm/recentfilter.h>
#include <glibmm/convert.h>
#include <glibmm/miscutils.h>

#include <memory>

namespace corvane {
namespace {

void add_sending_action(Gtk::Application& app, const char* name, const char* accel,
                        const UiSender& sender, UiMessage msg) {
    auto action = Gio::SimpleAction::create(name);
    action->signal_activate().connect([sender, msg](const Glib::VariantBase&) { send_msg(sender, msg); });
    app.add_action(action);
    if (accel) app.set_accel_for_action(std::string("app.") + name, accel);
}

// Binds `item` to its action and shows the action's accelerator.
Gtk::MenuItem* bind_item(Gtk::Application& app, Gtk::MenuItem* item, const char* action_name) {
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

Gtk::MenuItem* make_item(Gtk::Application& app, const char* label, const char* action_name) {
    return bind_item(app, Gtk::manage(new Gtk::MenuItem(label)), action_name);
}

}  // namespace

void add_app_actions(Gtk::Application& app, const UiSender& sender) {
    app.add_action(create_open_file_dlg_action(sender));
    app.set_accel_for_action("app.open", "<Primary>O");
    add_sending_action(app, "save_as", "<Primary>S", sender, ui_msg::SaveCurrentTab{});
    add_sending_action(app, "next_tab", "<Primary>Tab", sender, ui_msg::NextTab{});
    add_sending_action(app, "prev_tab", "<Primary><Shift>Tab", sender, ui_msg::PrevTab{});
    add_sending_action(app, "close_current_tab", "<Primary>W", sender, ui_msg::CloseCurrentTab{});
    add_sending_action(app, "quit", nullptr, sender, ui_msg::Quit{});
}

void add_kube_action(Gtk::Application& app, UiSender sender) {
    auto action = Gio::SimpleAction::create("kube");
    action->signal_activate().connect([sender = std::move(sender)](const Glib::VariantBase&) {
        // The accelerator stays bound; without a configuration there is nothing to choose from.
        if (!kube_config_present()) return;
        // Only fails once the dispatcher is gone, which no running main loop outlives.
        if (!sender.send(ui_msg::PodSelectorMsg{pod_selector_msg::Show{}}))
            fatal("Could not send pod selector msg");
    });
    app.add_action(action);
    app.set_accel_for_action("app.kube", "<Primary>K");
}

Gtk::MenuBar* make_menu_bar(Gtk::Application& app, std::function<bool()> kube_present,
                            std::function<void(std::string)> open_path) {
    auto* bar = Gtk::manage(new Gtk::MenuBar());
    auto* file = Gtk::manage(new Gtk::MenuItem("File"));
    auto* menu = Gtk::manage(new Gtk::Menu());
    // Taken out of the menu rather than hidden: a hidden item would still be listed to
    // assistive technologies. Not managed, so that taking it out keeps it.
    auto kube = std::make_shared<Gtk::MenuItem>("Kubernetes");
    bind_item(app, kube.get(), "app.kube");
    auto refresh = [menu, kube, kube_present = std::move(kube_present)] {
        const bool wanted = kube_present();
        const bool shown = kube->get_parent() != nullptr;
        if (wanted && !shown) {
            menu->prepend(*kube);
            kube->show_all();
        } else if (!wanted && shown) {
            menu->remove(*kube);
        }
    };
    refresh();
    // Selecting the item comes before its menu pops up, by pointer and by keyboard alike.
    file->signal_select().connect(refresh, false);
    menu->append(*make_item(app, "Open", "app.open"));
    // The files opened lately, kept by the desktop's recent-files list (the file chooser and
    // the shell see them too).
    auto* recent = Gtk::manage(new Gtk::MenuItem("Open Recent"));
    auto* recent_menu = Gtk::manage(new Gtk::RecentChooserMenu());
    auto filter = Gtk::RecentFilter::create();
    filter->add_application(Glib::get_application_name());
    recent_menu->add_filter(filter);
    recent_menu->set_local_only(true);
    recent_menu->set_show_not_found(false);
    recent_menu->set_limit(10);
    recent_menu->set_sort_type(Gtk::RECENT_SORT_MRU);
    recent_menu->signal_item_activated().connect([recent_menu, open_path] {
        const std::string uri = recent_menu->get_current_uri();
        if (uri.empty()) return;
        try {
            open_path(Glib::filename_from_uri(uri));
        } catch (const Glib::ConvertError&) {
        }
    });
    recent->set_submenu(*recent_menu);
    menu->append(*recent);
    menu->append(*make_item(app, "Save As…", "app.save_as"));
    menu->append(*make_item(app, "Quit", "app.quit"));
    file->set_submenu(*menu);
    bar->append(*file);
    return bar;
}

}  // namespace corvane
