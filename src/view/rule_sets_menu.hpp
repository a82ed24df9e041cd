#pragma once
// The Rules window's row for rules that stay: "Use for New Tabs" (the window's rules, the search
// rule aside, become what new tabs start with), "Reset to Built-in", and the "Rule Sets" menu:
// Save as Set…, the saved sets and the built-in ones to take in place of the window's rules (the
// search rule stays), Import… and Export…. What it changes in the window's rules applies when
// the window closes, as every edit there does. Its messages (what was done, what failed) show in
// a bar at the top of the window.
//
// The buttons and menu items are actions of the group "rules" on this row's widget, so a test
// or another control can activate them by name. Main thread only.

#include "rules/rule_library.hpp"
#include "rules/rule_set.hpp"
#include "view/highlighter_list_view.hpp"

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class RuleSetsMenu {
public:
    static constexpr const char* ACTION_PREFIX = "rules";

    // Acts on `editor` (the window's rule list) and `library`; `window` is the Rules window, the
    // parent of the dialogs it opens. All three outlive the menu.
    RuleSetsMenu(Gtk::Window& window, HighlighterListView& editor, RuleLibrary& library);
    RuleSetsMenu(const RuleSetsMenu&) = delete;
    RuleSetsMenu& operator=(const RuleSetsMenu&) = delete;

    // The row and the message bar above it, for the top of the window.
    Gtk::Widget& widget() { return box_; }

    // What the buttons and items do.
    void use_for_new_tabs();
    void reset_to_builtin();
    // Takes the set of that name (saved, or built-in when `builtin`) in place of the window's
    // rules.
    void apply_set(const std::string& name, bool builtin);
    // Saves the window's rules as a set of that name (replacing a saved set of the same name).
    void save_set(const std::string& name);
    // Adds the set in `path` to the saved sets and takes it in place of the window's rules.
    void import_from(const std::filesystem::path& path);
    // Writes the window's rules to `path` as a set named after the file.
    void export_to(const std::filesystem::path& path);

    // Shows the menu's items again after the saved sets changed.
    void refresh();

    // Parts and state, for tests.
    Glib::RefPtr<Gio::SimpleActionGroup> actions() { return actions_; }
    Glib::RefPtr<Gio::Menu> menu_model() { return menu_; }
    Gtk::MenuButton& menu_button() { return menu_button_; }
    // The dialog Save as Set… shows, once it did, and its name entry.
    Gtk::Dialog* name_dialog() { return name_dialog_.get(); }
    Gtk::Entry& name_entry() { return name_entry_; }
    // The file chooser Import… or Export… shows last.
    Gtk::FileChooserDialog* file_chooser() { return chooser_.get(); }
    bool message_shown() const { return bar_.get_visible(); }
    std::string message() const { return message_.get_text(); }
    Gtk::MessageType message_type() const { return bar_.get_message_type(); }

private:
    void add_actions();
    void ask_set_name();
    void update_name_hint();
    void choose_file(bool for_export);
    // The window's rules, or nothing after showing why they cannot be read.
    std::optional<std::vector<Highlighter>> window_rules();
    void take_rules(const RuleSet& set);
    void show_message(const std::string& text, Gtk::MessageType type);

    Gtk::Window& window_;
    HighlighterListView& editor_;
    RuleLibrary& library_;
    // The set the window took or saved last: the name Export offers.
    std::string last_set_name_;

    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    Glib::RefPtr<Gio::SimpleAction> reset_action_;
    Glib::RefPtr<Gio::Menu> menu_;
    Gtk::Box box_{Gtk::ORIENTATION_VERTICAL, 4};
    Gtk::InfoBar bar_;
    Gtk::Label message_;
    Gtk::Box row_{Gtk::ORIENTATION_HORIZONTAL, 4};
    Gtk::Button use_button_{"Use for New Tabs"};
    Gtk::Button reset_button_{"Reset to Built-in"};
    Gtk::MenuButton menu_button_;

    std::unique_ptr<Gtk::Dialog> name_dialog_;
    Gtk::Entry name_entry_;
    Gtk::Label name_hint_;
    std::unique_ptr<Gtk::FileChooserDialog> chooser_;
};

}  // namespace corvane
