#include "app/activate.hpp"

#include "app/app_icon.hpp"
#include "app/dispatcher.hpp"
#include "app/drop_target.hpp"
#include "app/kube_config_present.hpp"
#include "app/menu.hpp"
#include "app/ui_source.hpp"
#include "ingest/ingestion_link.hpp"
#include "pod_selector/pod_selector.hpp"
#include "rules/rule_library.hpp"
#include "runtime/fatal.hpp"
#include "runtime/runtime.hpp"

#include <gtkmm/application.h>
#include <gtkmm/label.h>
#include <gtkmm/menubar.h>

#include <filesystem>

namespace corvane {

namespace {

// Returns the line about Kubernetes, shown only while a cluster configuration exists.
Gtk::Label* build_placeholder(Gtk::Box& box) {
    box.set_valign(Gtk::ALIGN_CENTER);
    box.set_halign(Gtk::ALIGN_CENTER);
    Gtk::Label* last = nullptr;
    for (const char* text : {"Open a log file with Ctrl+O or drop one here",
                             "Follow the logs of Kubernetes pods with Ctrl+K"}) {
        last = Gtk::manage(new Gtk::Label(text));
        last->get_style_context()->add_class("dim-label");
        box.pack_start(*last, Gtk::PACK_SHRINK);
    }
    last->set_no_show_all(true);
    return last;
}

}  // namespace

AppShell::AppShell(Gtk::Application& app, const std::vector<std::string>& args)
    : accel_group_(Gtk::AccelGroup::create()) {
    // The source serves the dispatcher created further down; nothing is dispatched before the
    // main loop runs again, so messages sent meanwhile simply wait in the channel.
    source_ = std::make_unique<UiSource>([this](UiMessage msg) { dispatcher_->handle(std::move(msg)); });
    UiSender sender = source_->sender();

    make_drop_target(notebook_, sender);
    make_drop_target(placeholder_, sender);
    add_app_actions(app, sender);

    if (args.size() > 1) {
        std::error_code ec;
        if (std::filesystem::exists(args[1], ec))
            send_msg(sender, ui_msg::CreateTab{TabSpec{std::nullopt, FileSource{args[1]}}});
    }

    // Read once, now: small, and every tab and the pod selector start from it.
    rule_library_ = std::make_unique<RuleLibrary>(rules_file_path());

    // The pod selector's dialog is built now, hidden; File > Kubernetes shows it.
    auto pod_selector = std::make_unique<PodSelector>(sender, PodSelector::ErrorReporter{}, rule_library_.get());

    app.signal_shutdown().connect([sender] { send_msg(sender, ui_msg::Quit{}); });

    window_.add_accel_group(accel_group_);
    add_kube_action(app, sender);
    kube_hint_ = build_placeholder(placeholder_);
    // Asked at start and whenever the File menu opens: a configuration may appear later.
    box_.pack_start(*make_menu_bar(app, [this] { return refresh_kube_presence(); }), Gtk::PACK_SHRINK);
    notebook_.set_hexpand(true);
    notebook_.set_vexpand(true);
    stack_.add(placeholder_);
    stack_.add(notebook_);
    // The placeholder while no tab is open.
    notebook_.signal_page_added().connect(
        [this](Gtk::Widget*, guint) { stack_.set_visible_child(notebook_); });
    notebook_.signal_page_removed().connect([this](Gtk::Widget*, guint) {
        if (notebook_.get_n_pages() != 0) return;
        refresh_kube_presence();
        stack_.set_visible_child(placeholder_);
    });
    box_.pack_start(stack_, Gtk::PACK_EXPAND_WIDGET);
    window_.add(box_);

    // The tabs' ingestion tasks run on the runtime main installed.
    runtime::Runtime* rt = runtime::current();
    if (rt == nullptr) fatal("No task runtime for the ingestion tasks");
    dispatcher_ = std::make_unique<Dispatcher>(notebook_, sender, accel_group_, spawn_on(rt->executor()),
                                               ReaderFactory{}, std::move(pod_selector), rule_library_.get());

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

bool AppShell::refresh_kube_presence() {
    const bool present = kube_config_present();
    kube_hint_->set_visible(present);
    return present;
}

void AppShell::open_files(const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        send_msg(sender(), ui_msg::CreateTab{TabSpec{std::nullopt, FileSource{path}}});
    present();
}

UiSender AppShell::sender() const { return source_->sender(); }

void on_activate(Gtk::Application& app, const std::vector<std::string>& args,
                 std::unique_ptr<AppShell>& shell) {
    if (shell)
        shell->present();
    else
        shell = std::make_unique<AppShell>(app, args);
}

void on_open(Gtk::Application& app, const std::vector<std::string>& args,
             const std::vector<std::string>& paths, std::unique_ptr<AppShell>& shell) {
    if (!shell) {
        // Only the program path: the files to open are `paths`.
        std::vector<std::string> program(args.begin(), args.begin() + (args.empty() ? 0 : 1));
        shell = std::make_unique<AppShell>(app, program);
    }
    shell->open_files(paths);
}

}  // namespace corvane
