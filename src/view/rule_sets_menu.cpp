/*
 * Builds the rule-sets controls above a rule editor: a message bar, buttons that make the editor's
 * rules the default for new tabs or restore the built-in defaults, and a menu of saved and
 * built-in sets with import and export. Each button and menu entry fires an action in a group
 * inserted on the box under ACTION_PREFIX. The handlers read the editor's rules through
 * window_rules, call the RuleLibrary or the rule-set file functions, and report the outcome in the
 * bar through show_message. refresh rebuilds the menu from the library each time the box is mapped
 * and after each change made here.
 */
#include "view/rule_sets_menu.hpp"

#include "rules/log_levels.hpp"
#include "rules/rule_set_file.hpp"
#include "runtime/atomic_file.hpp"

#include <glibmm/main.h>
#include <gtkmm/filefilter.h>

#include <algorithm>

namespace corvane {
namespace {

// Gives the full name, prefix then dot then action, that widgets use to reach an action in the
// group inserted under ACTION_PREFIX.
std::string action_name(const char* name) { return std::string(RuleSetsMenu::ACTION_PREFIX) + "." + name; }

// Menu labels take "_" as the mark of a mnemonic: a name shows as it is written.
Glib::ustring menu_label(const std::string& name) {
    std::string label;
    // Doubling each underscore makes "a_b" into "a__b", which the menu shows as "a_b" with no
    // mnemonic.
    for (char c : name) label += c == '_' ? std::string("__") : std::string(1, c);
    return label;
}

Glib::RefPtr<Gio::MenuItem> set_item(const std::string& name, const char* action) {
    auto item = Gio::MenuItem::create(menu_label(name), action_name(action));
    // The set's name travels as the action's string target, so one parameterised action serves
    // every set in a section.
    item->set_action_and_target(action_name(action), Glib::Variant<Glib::ustring>::create(name));
    return item;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    // A name of only spaces and tabs trims to empty, which save_set refuses.
    if (first == std::string::npos) return {};
    // Trims spaces and tabs only: "  Web\t" gives "Web".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_builtin_set_name(const std::string& name) {
    // An exact comparison, so callers trim the name first.
    const auto sets = builtin_rule_sets();
    return std::any_of(sets.begin(), sets.end(), [&](const RuleSet& set) { return set.name == name; });
}

std::string in_quotes(const std::string& name) { return "“" + name + "”"; }

// "1 rule" for one, "0 rules" or "3 rules" for any other count.
std::string rules_count(std::size_t n) { return std::to_string(n) + (n == 1 ? " rule" : " rules"); }

void add_yaml_filters(Gtk::FileChooser& chooser) {
    auto yaml = Gtk::FileFilter::create();
    yaml->set_name("YAML files");
    yaml->add_pattern("*.yaml");
    yaml->add_pattern("*.yml");
    chooser.add_filter(yaml);
    auto all = Gtk::FileFilter::create();
    all->set_name("All files");
    // The "All files" filter lets files with other extensions be picked.
    all->add_pattern("*");
    chooser.add_filter(all);
}

}  // namespace

RuleSetsMenu::RuleSetsMenu(Gtk::Window& window, HighlighterListView& editor, RuleLibrary& library)
    : window_(window),
      editor_(editor),
      library_(library),
      actions_(Gio::SimpleActionGroup::create()),
      menu_(Gio::Menu::create()) {
    // Inserting the group on box_ makes its actions reachable from the buttons and the menu button
    // packed inside it.
    add_actions();
    box_.insert_action_group(ACTION_PREFIX, actions_);

    bar_.set_show_close_button(true);
    // The bar stays hidden until show_message, even when box_.show_all runs further down.
    bar_.set_no_show_all(true);
    message_.set_line_wrap(true);
    // Wrapped within the window's width, however long a path in it: the window asks for the
    // height of the lines at this width, not of one long line.
    message_.set_max_width_chars(50);
    message_.set_xalign(0);
    message_.set_selectable(true);
    // The message is added only when the content area is a container.
    if (auto* content = dynamic_cast<Gtk::Container*>(bar_.get_content_area())) content->add(message_);
    message_.show();
    // Every response, the close button included, just hides the bar; the text stays until the next
    // message replaces it.
    bar_.signal_response().connect([this](int) { bar_.hide(); });

    // The button fires the group's action, so it follows that action's enabled state.
    gtk_actionable_set_action_name(GTK_ACTIONABLE(use_button_.gobj()), action_name("use-for-new-tabs").c_str());
    use_button_.set_tooltip_text("New file tabs and the Pods dialog start with these rules");
    gtk_actionable_set_action_name(GTK_ACTIONABLE(reset_button_.gobj()), action_name("reset-to-built-in").c_str());
    reset_button_.set_tooltip_text("New tabs start with the built-in Error and Warning rules again");
    menu_button_.set_label("Rule Sets");
    menu_button_.set_menu_model(menu_);
    row_.pack_start(use_button_, Gtk::PACK_SHRINK);
    row_.pack_start(reset_button_, Gtk::PACK_SHRINK);
    row_.pack_end(menu_button_, Gtk::PACK_SHRINK);
    row_.set_margin_bottom(4);

    box_.pack_start(bar_, Gtk::PACK_SHRINK);
    box_.pack_start(row_, Gtk::PACK_SHRINK);
    box_.show_all();
    // Another tab's window may have changed the sets since this one was last shown.
    box_.signal_map().connect([this] { refresh(); });
    // Gives the menu its first contents before the box is ever mapped.
    refresh();
}

void RuleSetsMenu::add_actions() {
    actions_->add_action("use-for-new-tabs", [this] { use_for_new_tabs(); });
    // Kept so refresh can enable or disable the reset, which also greys the reset button.
    reset_action_ = actions_->add_action("reset-to-built-in", [this] { reset_to_builtin(); });
    actions_->add_action("save-set", [this] { ask_set_name(); });
    // Both parameterised actions are declared with a string parameter, so the variant they receive
    // holds a string.
    auto name_of = [](const Glib::VariantBase& value) {
        return Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get().raw();
    };
    actions_->add_action_with_parameter("apply-saved-set", Glib::VARIANT_TYPE_STRING,
                                        [this, name_of](const Glib::VariantBase& value) { apply_set(name_of(value), false); });
    actions_->add_action_with_parameter("apply-built-in-set", Glib::VARIANT_TYPE_STRING,
                                        [this, name_of](const Glib::VariantBase& value) { apply_set(name_of(value), true); });
    actions_->add_action("import", [this] { choose_file(false); });
    actions_->add_action("export", [this] { choose_file(true); });
}

void RuleSetsMenu::refresh() {
    // Reset is offered only while the library holds saved defaults.
    reset_action_->set_enabled(library_.has_saved_defaults());
    // The menu is rebuilt from scratch, so a set removed from the library leaves no stale entry.
    menu_->remove_all();
    auto save = Gio::Menu::create();
    save->append("Save as Set…", action_name("save-set"));
    menu_->append_section(save);
    // The saved section is left out when the library has no sets.
    if (!library_.sets().empty()) {
        auto saved = Gio::Menu::create();
        for (const RuleSet& set : library_.sets()) saved->append_item(set_item(set.name, "apply-saved-set"));
        menu_->append_section("Saved sets", saved);
    }
    auto builtin = Gio::Menu::create();
    for (const RuleSet& set : builtin_rule_sets()) builtin->append_item(set_item(set.name, "apply-built-in-set"));
    menu_->append_section("Built-in sets", builtin);
    auto files = Gio::Menu::create();
    files->append("Import…", action_name("import"));
    files->append("Export…", action_name("export"));
    menu_->append_section(files);
}

std::optional<std::vector<Highlighter>> RuleSetsMenu::window_rules() {
    auto rules = editor_.get_highlighter();
    // When the editor cannot produce its rules, the error is shown and every caller stops before
    // touching the library, the editor or a file.
    if (auto* error = std::get_if<Error>(&rules)) {
        show_message("Could not read the rules: " + error->message, Gtk::MESSAGE_ERROR);
        return std::nullopt;
    }
    return std::get<std::vector<Highlighter>>(std::move(rules));
}

void RuleSetsMenu::use_for_new_tabs() {
    auto rules = window_rules();
    if (!rules) return;
    // On failure the menu is not refreshed and the error replaces any earlier message.
    if (auto error = library_.use_for_new_tabs(*rules)) {
        show_message(error->message, Gtk::MESSAGE_ERROR);
        return;
    }
    refresh();
    // Counts what saved_rules_of keeps, so the search is named apart from the counted rules.
    show_message("New tabs start with these rules: the search and " + rules_count(saved_rules_of(*rules).size()) + ".",
                 Gtk::MESSAGE_INFO);
}

void RuleSetsMenu::reset_to_builtin() {
    if (auto error = library_.reset_defaults()) {
        show_message(error->message, Gtk::MESSAGE_ERROR);
        return;
    }
    refresh();
    show_message("New tabs start with the built-in rules again.", Gtk::MESSAGE_INFO);
}

void RuleSetsMenu::take_rules(const RuleSet& set) {
    auto rules = window_rules();
    if (!rules) return;
    // The editor's current rules are read first so replace_keeping_search can combine them with
    // the set's; when they cannot be read nothing changes.
    editor_.replace_all(replace_keeping_search(*rules, set.rules));
    // Remembered to prefill the save dialog and the export file name.
    last_set_name_ = set.name;
}

void RuleSetsMenu::apply_set(const std::string& name, bool builtin) {
    std::optional<RuleSet> set;
    if (builtin) {
        // Every built-in set is scanned, so with two sets of one name the last one wins.
        for (RuleSet& candidate : builtin_rule_sets())
            if (candidate.name == name) set = std::move(candidate);
    } else if (const RuleSet* saved = library_.find_set(name)) {
        set = *saved;
    }
    if (!set) {
        show_message("There is no rule set named " + in_quotes(name) + ".", Gtk::MESSAGE_ERROR);
        // The menu may still list a set that is gone from the library; refreshing drops it.
        refresh();
        return;
    }
    take_rules(*set);
    show_message("This tab takes the rules of " + in_quotes(name) + " when the window closes.", Gtk::MESSAGE_INFO);
}

void RuleSetsMenu::save_set(const std::string& name) {
    const std::string set_name = trimmed(name);
    // Names are trimmed first, so " Errors " and "Errors" name one set; built-in names are refused
    // here as well as in the dialog.
    if (set_name.empty() || is_builtin_set_name(set_name)) {
        show_message(set_name.empty() ? std::string("A rule set needs a name.")
                                      : in_quotes(set_name) + " is the name of a built-in set: choose another.",
                     Gtk::MESSAGE_ERROR);
        return;
    }
    auto rules = window_rules();
    if (!rules) return;
    // Looked up before saving, so the message can tell a replaced set from a new one.
    const bool replaced = library_.find_set(set_name) != nullptr;
    if (auto error = library_.save_set(RuleSet{set_name, saved_rules_of(*rules)})) {
        show_message(error->message, Gtk::MESSAGE_ERROR);
        return;
    }
    last_set_name_ = set_name;
    refresh();
    show_message((replaced ? "Replaced the rule set " : "Saved the rules as the set ") + in_quotes(set_name) + ".",
                 Gtk::MESSAGE_INFO);
}

void RuleSetsMenu::import_from(const std::filesystem::path& path) {
    auto imported = import_rule_set(path);
    if (auto* error = std::get_if<Error>(&imported)) {
        show_message(error->message, Gtk::MESSAGE_ERROR);
        return;
    }
    RuleSet set = std::get<RuleSet>(std::move(imported));
    // The library answers with the name the set was stored under, which may differ from the
    // file's, and the menu, editor and message use that name.
    auto added = library_.add_imported_set(set);
    if (auto* error = std::get_if<Error>(&added)) {
        show_message(error->message, Gtk::MESSAGE_ERROR);
        return;
    }
    set.name = std::get<std::string>(added);
    // Refreshed before take_rules, so the menu lists the imported set even when the editor's rules
    // cannot be read.
    refresh();
    take_rules(set);
    show_message("Imported the set " + in_quotes(set.name) + " (" + rules_count(set.rules.size()) +
                     "); this tab takes its rules when the window closes.",
                 Gtk::MESSAGE_INFO);
}

void RuleSetsMenu::export_to(const std::filesystem::path& path) {
    auto rules = window_rules();
    if (!rules) return;
    // The file's stem names the exported set: "web.yaml" gives a set named "web".
    const RuleSet set{display_path_of(path.stem()), saved_rules_of(*rules)};
    if (auto error = export_rule_set(path, set)) {
        show_message(error->message, Gtk::MESSAGE_ERROR);
        return;
    }
    show_message("Exported " + rules_count(set.rules.size()) + " to " + display_path_of(path) + ".", Gtk::MESSAGE_INFO);
}

void RuleSetsMenu::ask_set_name() {
    // Built on first use and kept, so its widgets and handlers are set up once and reused by later
    // calls.
    if (!name_dialog_) {
        name_dialog_ = std::make_unique<Gtk::Dialog>("Save as Set", window_, true);
        Gtk::Dialog& dialog = *name_dialog_;
        dialog.add_button("_Cancel", Gtk::RESPONSE_CANCEL);
        dialog.add_button("_Save", Gtk::RESPONSE_ACCEPT);
        dialog.set_default_response(Gtk::RESPONSE_ACCEPT);
        name_entry_.set_placeholder_text("Name of the set");
        name_entry_.set_activates_default(true);
        name_entry_.get_accessible()->set_name("Set name");
        name_entry_.signal_changed().connect([this] { update_name_hint(); });
        name_hint_.set_xalign(0);
        name_hint_.get_style_context()->add_class("dim-label");
        Gtk::Box& content = *dialog.get_content_area();
        content.set_spacing(6);
        content.set_border_width(8);
        content.pack_start(name_entry_, Gtk::PACK_SHRINK);
        content.pack_start(name_hint_, Gtk::PACK_SHRINK);
        dialog.signal_response().connect([this](int response) {
            // Hidden before saving, so the outcome shows in the bar with the dialog gone.
            name_dialog_->hide();
            if (response == Gtk::RESPONSE_ACCEPT) save_set(name_entry_.get_text().raw());
        });
    }
    // Prefilled with the last set taken, imported or saved, so saving again offers to replace that
    // set.
    name_entry_.set_text(last_set_name_);
    update_name_hint();
    name_dialog_->show_all();
    name_entry_.grab_focus();
}

void RuleSetsMenu::update_name_hint() {
    const std::string name = trimmed(name_entry_.get_text().raw());
    std::string hint;
    // The hint names the reason only; the Save button below also refuses an empty name, which gets
    // no hint.
    if (is_builtin_set_name(name))
        hint = "A built-in set has this name.";
    else if (library_.find_set(name))
        hint = "Replaces the saved set of this name.";
    name_hint_.set_text(hint);
    // Save stays insensitive for an empty or built-in name, so Enter through the entry cannot
    // submit one; save_set checks both again.
    name_dialog_->set_response_sensitive(Gtk::RESPONSE_ACCEPT, !name.empty() && !is_builtin_set_name(name));
}

void RuleSetsMenu::choose_file(bool for_export) {
    // A chooser shown before is done with: its own response handler has returned.
    chooser_ = std::make_unique<Gtk::FileChooserDialog>(
        window_, for_export ? "Export Rules" : "Import Rule Set",
        for_export ? Gtk::FILE_CHOOSER_ACTION_SAVE : Gtk::FILE_CHOOSER_ACTION_OPEN);
    Gtk::FileChooserDialog& chooser = *chooser_;
    chooser.set_modal(true);
    chooser.add_button("_Cancel", Gtk::RESPONSE_CANCEL);
    chooser.add_button(for_export ? "_Export" : "_Import", Gtk::RESPONSE_ACCEPT);
    chooser.set_default_response(Gtk::RESPONSE_ACCEPT);
    add_yaml_filters(chooser);
    if (for_export) {
        // Saving over an existing file asks first.
        chooser.set_do_overwrite_confirmation(true);
        // Named after the last set taken or saved, or "rules.yaml" before there is one.
        chooser.set_current_name((last_set_name_.empty() ? std::string("rules") : last_set_name_) + ".yaml");
    }
    chooser.signal_response().connect([this, for_export](int response) {
        // Read before hiding; Cancel or closing the chooser gives an empty path, and nothing
        // happens.
        const std::string path = response == Gtk::RESPONSE_ACCEPT ? chooser_->get_filename() : std::string();
        chooser_->hide();
        if (path.empty()) return;
        if (for_export)
            export_to(path);
        else
            import_from(path);
    });
    // Returns at once; the response handler above does the work later.
    chooser.show();
}

void RuleSetsMenu::show_message(const std::string& text, Gtk::MessageType type) {
    // Each message replaces the one before, and its type sets how the bar looks.
    message_.set_text(text);
    bar_.set_message_type(type);
    bar_.show();
}

}  // namespace corvane
