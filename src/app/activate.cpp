#include "app/activate.hpp"

#include "app/app_icon.hpp"
#include "app/dispatcher.hpp"
#include "app/drop_target.hpp"
#include "app/kube_config_present.hpp"
#include "app/menu.hpp"
#include "app/ui_source.hpp"
#include "pod_selector/pod_selector.hpp"

#include <gtkmm/application.h>
#include <gtkmm/menubar.h>

#include <filesystem>

namespace corvane {

AppShell::AppShell(Gtk::Application& app, const std::vector<std::string>& args)
    : accel_group_(Gtk::AccelGroup::create()) {
    // The source serves the dispatcher created further down; nothing is dispatched before the
    // main loop runs again, so messages sent meanwhile simply wait in the channel.
    source_ = std::make_unique<UiSource>([this](UiMessage msg) { dispatcher_->handle(std::move(msg)); });
    UiSender sender = source_->sender();

    make_drop_target(notebook_, sender);
    add_app_actions(app, sender);

    if (args.size() > 1) {
        std::error_code ec;
        if (std::filesystem::exists(args[1], ec))
            send_msg(sender, ui_msg::CreateTab{TabSpec{std::nullopt, FileSource{args[1]}}});
    }

    // The pod selector's dialog is built now, hidden; File > Kubernetes shows it.
    auto pod_selector = std::make_unique<PodSelector>(sender);

    app.signal_shutdown().connect([sender] { send_msg(sender, ui_msg::Quit{}); });

    window_.add_accel_group(accel_group_);
    // Checked once: creating the file later does not add the menu item.
    bool with_kube = kube_config_present();
    if (with_kube) add_kube_action(app, sender);
    box_.pack_start(*make_menu_bar(with_kube), Gtk::PACK_SHRINK);
    notebook_.set_hexpand(true);
    notebook_.set_vexpand(true);
    box_.pack_start(notebook_, Gtk::PACK_EXPAND_WIDGET);
    window_.add(box_);

    dispatcher_ = std::make_unique<Dispatcher>(notebook_, sender, accel_group_, ReaderFactory{},
                                               std::move(pod_selector));

    window_.set_title("Log Viewer");
    window_.set_default_size(1280, 600);
    window_.set_icon(get_app_icon());
    app.add_window(window_);
    window_.show_all();
}

AppShell::~AppShell() {
    // Stop serving the channel first, then release the tabs while the notebook still exists.
    source_.reset();
    dispatcher_.reset();
}

void AppShell::present() { window_.present(); }

UiSender AppShell::sender() const { return source_->sender(); }

void on_activate(Gtk::Application& app, const std::vector<std::string>& args,
                 std::unique_ptr<AppShell>& shell) {
    if (shell)
        shell->present();
    else
        shell = std::make_unique<AppShell>(app, args);
}

}  // namespace corvane
