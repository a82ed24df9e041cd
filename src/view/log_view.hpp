#pragma once
// One tab: its widgets, its text view, toolbar and rules, and the handling of its messages.

#include "model/log_source.hpp"
#include "model/ui_channel.hpp"
#include "model/ui_message.hpp"

#include <gtkmm/accelgroup.h>
#include <gtkmm/box.h>

#include <memory>

namespace corvane {

class LogView {
public:
    LogView(const TabSpec& spec, TabCallback callback, Glib::RefPtr<Gtk::AccelGroup> accel_group);
    ~LogView();
    LogView(const LogView&) = delete;
    LogView& operator=(const LogView&) = delete;

    // The notebook page of the tab.
    Gtk::Widget& root();
    // Tells the tab's ingestion task to stop.
    void close();
    // Handles one message addressed to this tab (main thread, in message order).
    void handle(TabMessage msg);

private:
    Gtk::Box root_{Gtk::ORIENTATION_VERTICAL};
    TabCallback callback_;
};

}  // namespace corvane
