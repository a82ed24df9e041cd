#include "app/activate.hpp"

#include "app/app_icon.hpp"
#include "app/dispatcher.hpp"
#include "app/drop_target.hpp"
#include "app/kube_config_present.hpp"
#include "app/menu.hpp"
#include "app/ui_source.hpp"
#include "ingest/ingestion_link.hpp"
#include "pod_selector/pod_selector.hpp"
#include "model/session.hpp"
#include "rules/rule_library.hpp"
#include "runtime/fatal.hpp"
#include "runtime/log_targets.hpp"
#include "runtime/logging.hpp"
#include "runtime/runtime.hpp"

#include <glibmm/main.h>
#include <gtkmm/application.h>
#include <gtkmm/label.h>
#include <gtkmm/menubar.h>

#include <filesystem>

namespace corvane {

namespace {

// Returns the line about Kubernetes, shown only while a cluster configuration exists. The
// placeholder takes the whole page area, so that a file dropped anywhere on it opens; its lines
// stand in the middle.
Gtk::Label* build_placeholder(Gtk::Box& placeholder) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
    box->set_valign(Gtk::ALIGN_CENTER);
    box->set_halign(Gtk::ALIGN_CENTER);
    box->set_vexpand(true);
    placeholder.pack_start(*box, Gtk::PACK_EXPAND_WIDGET);
    Gtk::Label* last = nullptr;
    for (const char* text : {"Open a log file with Ctrl+O or drop one here",
                             "Follow the logs of Kubernetes pods with Ctrl+K"}) {
        last = Gtk::manage(new Gtk::Label(text));
        last->get_style_context()->add_class("dim-label");
        box->pack_start(*last, Gtk::PACK_SHRINK);
    }
    last->set_no_show_all(true);
    return last;
}

// A window's size as the user left it: its size before it was maximized, when it is.
WindowSize size_of(const Gtk::Window& window) {
    WindowSize size;
    const_cast<Gtk::Window&>(window).get_size(size.width, size.height);
    size.maximized = const_cast<Gtk::Window&>(window).is_maximized();
    return size;
}

// Never bigger than the screen it opens on.
void restore_size(Gtk::Window& window, const std::optional<WindowSize>& size) {
    if (!size) return;
    int width = size->width, height = size->height;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (display && !monitor) monitor = gdk_display_get_monitor(display, 0);
    if (monitor) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        width = std::min(width, area.width);
        height = std::min(height, area.height);
    }
    window.set_default_size(width, height);
    if (size->maximized) window.maximize();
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

    // The tabs of the last run come back first; a file named on the command line opens as one
    // more tab, or selects its tab when it is among them.
    auto session = read_session(session_path());
    if (const auto* kept = std::get_if<Session>(&session)) {
        window_size_ = kept->window;
        dialog_size_ = kept->pods_dialog;
    }
    if (auto* error = std::get_if<Error>(&session)) {
        notice_text_.set_text(error->message);
        notice_text_.set_line_wrap(true);
        notice_text_.set_xalign(0);
        dynamic_cast<Gtk::Container*>(notice_.get_content_area())->add(notice_text_);
        notice_.set_message_type(Gtk::MESSAGE_WARNING);
        notice_.set_show_close_button(true);
        notice_.signal_response().connect([this](int) { notice_.hide(); });
    } else if (!std::get<Session>(session).tabs.empty()) {
        send_msg(sender, ui_msg::RestoreSession{std::move(std::get<Session>(session))});
    }
    if (args.size() > 1) {
        std::error_code ec;
        if (std::filesystem::exists(args[1], ec))
            send_msg(sender, ui_msg::CreateTab{TabSpec{std::nullopt, FileSource{args[1]}}, true});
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
    box_.pack_start(*make_menu_bar(
                        app, [this] { return refresh_kube_presence(); },
                        [sender](std::string path) {
                            send_msg(sender, ui_msg::CreateTab{TabSpec{std::nullopt, FileSource{std::move(path)}}});
                        }),
                    Gtk::PACK_SHRINK);
    if (!notice_text_.get_text().empty()) box_.pack_start(notice_, Gtk::PACK_SHRINK);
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
    dispatcher_->on_quit([this] {
        written_session_.clear();
        save_session_if_changed();
    });
    // Every half minute, in case the program does not end on its own terms.
    session_timer_ = Glib::signal_timeout().connect_seconds([this] { return save_session_if_changed(); }, 30);

    window_.set_title("Log Viewer");
    window_.set_default_size(1280, 600);
    restore_size(window_, window_size_);
    if (PodSelector* pods = dispatcher_->pod_selector()) restore_size(pods->dialog().window, dialog_size_);
    window_.set_icon(get_app_icon());
    app.add_window(window_);
    window_.show_all();
}

Session AppShell::session() const {
    Session session = dispatcher_->session();
    session.window = size_of(window_);
    if (PodSelector* pods = dispatcher_->pod_selector()) session.pods_dialog = size_of(pods->dialog().window);
    return session;
}

bool AppShell::save_session_if_changed() {
    if (!dispatcher_) return true;
    const Session session = this->session();
    std::string text = session_to_yaml(session);
    if (text == written_session_) return true;
    if (auto error = write_session(session_path(), session))
        logging::get(log_target::PROGRAM)->warn("{}", error->message);
    else
        written_session_ = std::move(text);
    return true;
}

AppShell::~AppShell() {
    session_timer_.disconnect();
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
