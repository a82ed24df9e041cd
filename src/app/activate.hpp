#pragma once
// The handler of the application's "activate" signal and what it builds: the UI channel, the
// dispatcher with its tab registry and the pod selector, the actions, the main window and its
// notebook.

#include "model/session.hpp"
#include "model/ui_channel.hpp"

#include <gtkmm/accelgroup.h>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>
#include <gtkmm/notebook.h>
#include <gtkmm/stack.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Application;
}

namespace corvane {

class Dispatcher;
class RuleLibrary;
class UiSource;

// Lives from the first "activate" until the application has ended; its destruction releases
// the tabs still open, then the window.
class AppShell {
public:
    // `args` are the process arguments, program path first; args[1], when it names an
    // existing file system object, is opened as a tab.
    AppShell(Gtk::Application& app, const std::vector<std::string>& args);
    ~AppShell();
    AppShell(const AppShell&) = delete;
    AppShell& operator=(const AppShell&) = delete;

    // A later activation (the program started again) brings the window forward.
    void present();
    // Files handed over by a later start of the program: each opens as a new tab, as a dropped
    // file does; then the window comes forward.
    void open_files(const std::vector<std::string>& paths);

    // The text shown in place of the tabs while there is none.
    Gtk::Widget& placeholder() { return placeholder_; }
    // The notebook when a tab is open, the placeholder otherwise.
    Gtk::Widget* shown_page_area() { return stack_.get_visible_child(); }

    Gtk::ApplicationWindow& window() { return window_; }
    Gtk::Notebook& notebook() { return notebook_; }
    Dispatcher& dispatcher() { return *dispatcher_; }
    RuleLibrary& rule_library() { return *rule_library_; }
    UiSender sender() const;

private:
    // Whether a cluster configuration exists now; shows or hides the placeholder's line on it.
    bool refresh_kube_presence();
    // Writes the session when it changed since it was last written.
    bool save_session_if_changed();
    // The tabs and the windows' sizes.
    Session session() const;

    Glib::RefPtr<Gtk::AccelGroup> accel_group_;
    Gtk::ApplicationWindow window_;
    Gtk::Box box_{Gtk::ORIENTATION_VERTICAL, 0};
    // Says once what went wrong with the files the program keeps.
    Gtk::InfoBar notice_;
    Gtk::Label notice_text_;
    std::string written_session_;
    std::optional<WindowSize> window_size_, dialog_size_;  // of the last run
    sigc::connection session_timer_;
    Gtk::Stack stack_;
    Gtk::Box placeholder_{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Label* kube_hint_ = nullptr;  // in placeholder_
    Gtk::Notebook notebook_;
    // The rules kept between runs; declared before the dispatcher, whose tabs use it.
    std::unique_ptr<RuleLibrary> rule_library_;
    std::unique_ptr<Dispatcher> dispatcher_;
    std::unique_ptr<UiSource> source_;  // declared last: detached before anything it serves goes
};

// Builds the shell on the first activation and presents the window on later ones.
void on_activate(Gtk::Application& app, const std::vector<std::string>& args,
                 std::unique_ptr<AppShell>& shell);

// The application's "open": files named by a later start of the program. Builds the shell
// first (without a command-line file) if no activation did yet.
void on_open(Gtk::Application& app, const std::vector<std::string>& args,
             const std::vector<std::string>& paths, std::unique_ptr<AppShell>& shell);

}  // namespace corvane
