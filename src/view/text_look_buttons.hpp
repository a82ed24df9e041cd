#pragma once
// The toolbar's buttons for how a tab shows its lines: the text's own colours on or off, the
// structured view of JSON-object lines on or off, and the choice of the members it shows (a
// popover with a check box per key seen). Its widgets only send messages; the field choice is
// sent once the popover closes.

#include "model/ui_channel.hpp"

#include <gtkmm/box.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/popover.h>
#include <gtkmm/togglebutton.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane {

class TextLookButtons {
public:
    // Shown as given; only the user's changes send.
    TextLookButtons(const TabCallback& callback, bool colours, bool structured, std::vector<std::string> keys,
                    std::vector<std::string> hidden);
    ~TextLookButtons() { closed_.disconnect(); }
    TextLookButtons(const TextLookButtons&) = delete;
    TextLookButtons& operator=(const TextLookButtons&) = delete;

    // Packs the buttons at the end of a toolbar row.
    void pack_into(Gtk::Box& row);

    Gtk::ToggleButton& colours_button() { return colours_; }
    Gtk::ToggleButton& structured_button() { return structured_; }
    Gtk::MenuButton& fields_button() { return fields_; }
    Gtk::Popover& fields_popover() { return popover_; }
    // The check box of a key in the popover (null for a key not listed).
    Gtk::CheckButton* key_check(const std::string& key);

private:
    void fields_closed();

    TabCallback callback_;
    std::vector<std::string> keys_;
    std::vector<std::string> hidden_;
    Gtk::ToggleButton colours_{"Colours"};
    Gtk::ToggleButton structured_{"JSON"};
    Gtk::MenuButton fields_;
    Gtk::Popover popover_;
    Gtk::Box list_{Gtk::ORIENTATION_VERTICAL, 2};
    std::vector<std::unique_ptr<Gtk::CheckButton>> checks_;
    // A popover shown while the tab goes says it closed: nothing is sent then.
    sigc::connection closed_;
};

}  // namespace corvane
