#pragma once
// A small window shown while a credential plugin takes longer than a moment: its command, what
// it prints on standard error as it comes (device-code logins print their instructions there)
// and a Cancel button that stops it.

#include "kube/auth/plugin_activity.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include <memory>

namespace corvane {

class PluginProgressWindow {
public:
    explicit PluginProgressWindow(std::shared_ptr<kube::PluginActivity> activity);

    // Shows the plugin's standard error as it is now.
    void refresh();
    const std::shared_ptr<kube::PluginActivity>& activity() const { return activity_; }

    Gtk::Window window;
    Gtk::TextView output;
    Gtk::Button cancel{"Cancel"};

private:
    std::shared_ptr<kube::PluginActivity> activity_;
    Gtk::Box box_{Gtk::ORIENTATION_VERTICAL, 6};
    Gtk::Label heading_;
    Gtk::ScrolledWindow scroller_;
    std::size_t shown_ = 0;
};

}  // namespace corvane
