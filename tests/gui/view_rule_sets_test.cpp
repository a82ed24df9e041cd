// The Rules window's rules that stay: "Use for New Tabs" and "Reset to Built-in" decide what the
// next tabs (and the Pods dialog) start with, the Rule Sets menu puts a saved or built-in set in
// place of the window's rules (the search kept) and saves, exports and imports sets. Every test
// keeps its rules.yaml in a folder of its own.

#include "view_tab_harness.hpp"

#include "pod_selector/pod_selector.hpp"
#include "rules/log_levels.hpp"
#include "rules/rule_set_file.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace corvane {
namespace {

using test::rule;
using test::TabHarness;
using test::view_msg_of;

struct RulesHome {
    fs::path path;
    RulesHome() {
        std::string tmpl = (fs::temp_directory_path() / "corvane-rule-sets-XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    ~RulesHome() { fs::remove_all(path); }
    fs::path rules_file() const { return path / "corvane" / "rules.yaml"; }
};

LogView::Options with_library(RuleLibrary& library) {
    LogView::Options options;
    options.rule_library = &library;
    return options;
}

std::vector<Highlighter> window_rules(LogView& tab) {
    return std::get<std::vector<Highlighter>>(tab.rule_list().get_highlighter());
}

// Names, patterns and types of rules: what a tab shows of them, ids aside.
std::vector<std::string> described(const std::vector<Highlighter>& rules) {
    std::vector<std::string> out;
    for (const auto& r : rules)
        out.push_back(r.ruleType + " " + r.name.value_or("-") + " " + r.regex.value_or("-") + (r.isSystem ? " (system)" : ""));
    return out;
}

RuleSetsMenu& open_rules_window(TabHarness& h) {
    h.handle(view_msg_of(view_msg::ShowRules{}));
    Gtk::Dialog* window = h.tab().rules_window();
    EXPECT_TRUE(window && test::pump_until([&] { return window->get_mapped(); }));
    return *h.tab().rule_sets();
}

void close_rules_window(TabHarness& h) {
    h.tab().rules_window()->close();
    test::pump_until([&] { return !h.tab().rules_window()->get_visible(); });
    h.deliver();
}

// The button in `root` with this label, as a person finds it.
Gtk::Button* find_button(Gtk::Widget& root, const std::string& label) {
    if (auto* button = dynamic_cast<Gtk::Button*>(&root); button && button->get_label() == label) return button;
    if (auto* container = dynamic_cast<Gtk::Container*>(&root))
        for (Gtk::Widget* child : container->get_children())
            if (Gtk::Button* found = find_button(*child, label)) return found;
    return nullptr;
}

// The menu's items as "label -> action(target)", sections in order.
std::vector<std::string> menu_items(const Glib::RefPtr<Gio::MenuModel>& menu) {
    std::vector<std::string> out;
    for (int i = 0; i < menu->get_n_items(); ++i) {
        if (auto section = menu->get_item_link(i, Gio::MENU_LINK_SECTION)) {
            auto items = menu_items(section);
            out.insert(out.end(), items.begin(), items.end());
            continue;
        }
        auto text = [&](Gio::MenuAttribute attribute) -> std::optional<std::string> {
            Glib::VariantBase value = menu->get_item_attribute(i, attribute, Glib::VARIANT_TYPE_STRING);
            if (!value.gobj()) return std::nullopt;
            return Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get().raw();
        };
        std::string item = text(Gio::MENU_ATTRIBUTE_LABEL).value_or("?") + " -> " + text(Gio::MENU_ATTRIBUTE_ACTION).value_or("?");
        if (auto target = text(Gio::MENU_ATTRIBUTE_TARGET)) item += "(" + *target + ")";
        out.push_back(item);
    }
    return out;
}

// The toolbar lists rules in the order of their ids, which are random.
std::vector<std::string> sorted(std::vector<std::string> labels) {
    std::sort(labels.begin(), labels.end());
    return labels;
}

// A file chooser answers after it looked at the chosen file, from the main loop: waits for the
// message that follows.
void wait_for_new_message(RuleSetsMenu& menu, const std::string& before) {
    EXPECT_TRUE(test::pump_until([&] { return menu.message_shown() && menu.message() != before; })) << before;
}

void activate(RuleSetsMenu& menu, const char* action, std::optional<std::string> target = std::nullopt) {
    if (target)
        menu.actions()->activate_action(action, Glib::Variant<Glib::ustring>::create(*target));
    else
        menu.actions()->activate_action(action);
    test::pump_idle();
}

TEST(ViewRuleSets, UseForNewTabsMakesTheNextTabsStartWithTheWindowsRulesUntilReset) {
    RulesHome home;
    RuleLibrary library(home.rules_file());
    const auto builtin = described(get_default_highlighters());

    TabHarness first(std::nullopt, with_library(library));
    EXPECT_EQ(described(window_rules(first.tab())), builtin);
    // A search in effect: its pattern is the tab's own, never something new tabs start with.
    first.handle(view_msg_of(view_msg::SearchTextChanged{"abc"}));
    first.handle(view_msg_of(view_msg::Search{}));

    RuleSetsMenu& menu = open_rules_window(first);
    Gtk::Button* use = find_button(menu.widget(), "Use for New Tabs");
    Gtk::Button* reset = find_button(menu.widget(), "Reset to Built-in");
    ASSERT_TRUE(use && reset);
    EXPECT_FALSE(reset->get_sensitive());  // nothing chosen yet
    first.tab().rule_list().remove(window_rules(first.tab())[2].id_text());  // Warning
    Highlighter quiet = rule("Quiet", "GET /healthz");
    quiet.ruleType = "exclude";
    first.tab().rule_list().add(quiet);
    use->clicked();
    test::pump_idle();
    EXPECT_EQ(menu.message_type(), Gtk::MESSAGE_INFO);
    EXPECT_EQ(menu.message(), "New tabs start with these rules: the search and 2 rules.");
    EXPECT_TRUE(reset->get_sensitive());
    close_rules_window(first);

    const std::vector<std::string> chosen = {"highlight Search - (system)", builtin[1], "exclude Quiet GET /healthz"};
    TabHarness second(std::nullopt, with_library(library));
    const auto rules = window_rules(second.tab());
    EXPECT_EQ(described(rules), chosen);
    EXPECT_EQ(rules[0].id_text(), SEARCH_RULE_ID);
    // Rules of their own: no id is shared with the first tab's.
    for (const Highlighter& r : window_rules(first.tab()))
        if (!r.isSystem) {
            EXPECT_NE(r.id, rules[1].id);
            EXPECT_NE(r.id, rules[2].id);
        }
    // And the tab applied them: the toolbar lists them.
    EXPECT_EQ(sorted(second.labels()), (std::vector<std::string>{"Error", "Quiet", "Search"}));
    // Kept for the next start of the program.
    EXPECT_EQ(described(RuleLibrary(home.rules_file()).new_tab_rules()), chosen);

    // A tab given rules of its own (a pod tab) keeps them.
    TabHarness own(std::vector<Highlighter>{search_rule(), rule("Mine", "mine")}, with_library(library));
    EXPECT_EQ(sorted(own.labels()), (std::vector<std::string>{"Mine", "Search"}));

    RuleSetsMenu& again = open_rules_window(second);
    find_button(again.widget(), "Reset to Built-in")->clicked();
    test::pump_idle();
    EXPECT_EQ(again.message(), "New tabs start with the built-in rules again.");
    close_rules_window(second);
    TabHarness third(std::nullopt, with_library(library));
    EXPECT_EQ(described(window_rules(third.tab())), builtin);
    EXPECT_FALSE(RuleLibrary(home.rules_file()).has_saved_defaults());
}

TEST(ViewRuleSets, TheRuleSetsMenuPutsASetInPlaceOfTheWindowsRulesKeepingTheSearch) {
    RulesHome home;
    RuleLibrary library(home.rules_file());
    TabHarness h(std::nullopt, with_library(library));
    h.handle(view_msg_of(view_msg::SearchTextChanged{"abc"}));
    h.handle(view_msg_of(view_msg::Search{}));
    const Highlighter search = window_rules(h.tab())[0];
    ASSERT_EQ(search.regex, "(?i).*abc.*");

    RuleSetsMenu& menu = open_rules_window(h);
    EXPECT_EQ(menu_items(menu.menu_model()),
              (std::vector<std::string>{"Save as Set… -> rules.save-set",
                                        "Log levels -> rules.apply-built-in-set(Log levels)",
                                        "Import… -> rules.import", "Export… -> rules.export"}));
    activate(menu, "apply-built-in-set", "Log levels");
    auto rules = window_rules(h.tab());
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_EQ(rules[0], search);
    EXPECT_EQ(saved_rules_of(rules), log_levels_rule_set().rules);
    EXPECT_EQ(menu.message(), "This tab takes the rules of “Log levels” when the window closes.");
    // Nothing reaches the tab before the window closes; then all of it does.
    EXPECT_EQ(described(h.tab().applied_rules()).size(), 3u);
    EXPECT_NE(saved_rules_of(h.tab().applied_rules()), log_levels_rule_set().rules);

    // Save as Set… asks a name; the set is then offered in the menu.
    h.tab().rule_list().add(rule("Orders", "order-[0-9]+"));
    activate(menu, "save-set");
    Gtk::Dialog* ask = menu.name_dialog();
    ASSERT_TRUE(ask && test::pump_until([&] { return ask->get_mapped(); }));
    menu.name_entry().set_text("Log levels");  // taken by the built-in set
    EXPECT_FALSE(find_button(*ask, "_Save")->get_sensitive());
    menu.name_entry().set_text("  Mine_1 ");
    EXPECT_TRUE(find_button(*ask, "_Save")->get_sensitive());
    ask->response(Gtk::RESPONSE_ACCEPT);
    test::pump_idle();
    EXPECT_FALSE(ask->get_visible());
    EXPECT_EQ(menu.message(), "Saved the rules as the set “Mine_1”.");
    ASSERT_NE(library.find_set("Mine_1"), nullptr);
    EXPECT_EQ(library.find_set("Mine_1")->rules.size(), 3u);
    EXPECT_EQ(menu_items(menu.menu_model())[1], "Mine__1 -> rules.apply-saved-set(Mine_1)");

    // Back to the built-in pair by hand, then the saved set again.
    h.tab().rule_list().replace_all(get_default_highlighters());
    activate(menu, "apply-saved-set", "Mine_1");
    rules = window_rules(h.tab());
    EXPECT_EQ(rules[0].id_text(), SEARCH_RULE_ID);
    EXPECT_EQ(saved_rules_of(rules), library.find_set("Mine_1")->rules);

    close_rules_window(h);
    EXPECT_EQ(saved_rules_of(h.tab().applied_rules()).size(), 3u);
    EXPECT_EQ(sorted(h.labels()), (std::vector<std::string>{"Error", "Orders", "Search", "Warning"}));
}

TEST(ViewRuleSets, ExportAndImportGoThroughFileChoosersAndReportInTheWindow) {
    RulesHome home;
    RuleLibrary library(home.rules_file());
    TabHarness h(std::nullopt, with_library(library));
    RuleSetsMenu& menu = open_rules_window(h);
    h.tab().rule_list().add(rule("Orders", "order-[0-9]+"));

    activate(menu, "export");
    Gtk::FileChooserDialog* chooser = menu.file_chooser();
    ASSERT_TRUE(chooser && test::pump_until([&] { return chooser->get_mapped(); }));
    EXPECT_EQ(chooser->get_action(), Gtk::FILE_CHOOSER_ACTION_SAVE);
    chooser->set_current_folder(home.path.string());
    chooser->set_current_name("team.yaml");
    ASSERT_TRUE(test::pump_until([&] { return chooser->get_filename() == (home.path / "team.yaml").string(); }));
    chooser->response(Gtk::RESPONSE_ACCEPT);
    wait_for_new_message(menu, "");
    EXPECT_EQ(menu.message(), "Exported 3 rules to " + (home.path / "team.yaml").string() + ".");
    auto exported = import_rule_set(home.path / "team.yaml");
    ASSERT_TRUE(std::holds_alternative<RuleSet>(exported));
    EXPECT_EQ(std::get<RuleSet>(exported).name, "team");
    EXPECT_EQ(std::get<RuleSet>(exported).rules, saved_rules_of(window_rules(h.tab())));

    // A file that is no rule set is refused, naming the file and the line; nothing changes.
    const fs::path other = home.path / "kubeconfig.yaml";
    std::ofstream(other) << "apiVersion: v1\nkind: Config\n";
    const auto before = window_rules(h.tab());
    activate(menu, "import");
    chooser = menu.file_chooser();
    ASSERT_TRUE(chooser && test::pump_until([&] { return chooser->get_mapped(); }));
    EXPECT_EQ(chooser->get_action(), Gtk::FILE_CHOOSER_ACTION_OPEN);
    chooser->select_filename(other.string());
    ASSERT_TRUE(test::pump_until([&] { return chooser->get_filename() == other.string(); }));
    const std::string exported_message = menu.message();
    chooser->response(Gtk::RESPONSE_ACCEPT);
    wait_for_new_message(menu, exported_message);
    EXPECT_EQ(menu.message_type(), Gtk::MESSAGE_ERROR);
    EXPECT_EQ(menu.message(), "Could not import " + other.string() + ": line 1: not a rule set: there is no 'rules' list");
    EXPECT_EQ(window_rules(h.tab()), before);
    EXPECT_TRUE(library.sets().empty());

    // A set comes in: saved under its name and put in place of the window's rules; a pattern
    // that does not compile comes in as it is.
    std::ofstream(home.path / "broken.yaml") << "version: 1\nname: Team\nrules:\n  - name: Bad\n    pattern: '(unclosed'\n";
    menu.import_from(home.path / "broken.yaml");
    EXPECT_EQ(menu.message(), "Imported the set “Team” (1 rule); this tab takes its rules when the window closes.");
    EXPECT_EQ(described(window_rules(h.tab())),
              (std::vector<std::string>{"highlight Search - (system)", "highlight Bad (unclosed"}));
    ASSERT_NE(RuleLibrary(home.rules_file()).find_set("Team"), nullptr);
    close_rules_window(h);
}

TEST(ViewRuleSets, TheFirstTabTellsOnceThatABrokenRulesFileWasMovedAside) {
    RulesHome home;
    fs::create_directories(home.rules_file().parent_path());
    std::ofstream(home.rules_file()) << "defaults: [\n";
    RuleLibrary library(home.rules_file());

    TabHarness first(std::nullopt, with_library(library));
    EXPECT_EQ(described(window_rules(first.tab())), described(get_default_highlighters()));
    TabInfoBar& bar = first.tab().info_bar();
    ASSERT_TRUE(bar.shown());
    EXPECT_EQ(bar.type(), Gtk::MESSAGE_WARNING);
    EXPECT_EQ(bar.text().rfind("The rules file " + home.rules_file().string() + " is not a rules file", 0), 0u) << bar.text();
    EXPECT_NE(bar.text().find("renamed to rules.yaml.broken-"), std::string::npos) << bar.text();
    bar.click("_Dismiss");
    first.deliver();
    EXPECT_FALSE(bar.shown());

    TabHarness second(std::nullopt, with_library(library));
    EXPECT_FALSE(second.tab().info_bar().shown());
}

TEST(ViewRuleSets, ThePodsDialogStartsWithTheDefaultsAndTakesNewOnesAtItsNextShowing) {
    RulesHome home;
    // No cluster configuration: the dialog shows with nothing to pick, and nothing to report.
    const std::string kubeconfig = (home.path / "no-kubeconfig").string();
    const char* old_kubeconfig = std::getenv("KUBECONFIG");
    const std::optional<std::string> saved_kubeconfig = old_kubeconfig ? std::optional<std::string>(old_kubeconfig) : std::nullopt;
    setenv("KUBECONFIG", kubeconfig.c_str(), 1);

    RuleLibrary library(home.rules_file());
    ASSERT_EQ(library.use_for_new_tabs({search_rule(), rule("Orders", "order-[0-9]+")}), std::nullopt);
    UiReceiver channel;
    std::vector<std::string> errors;
    {
        PodSelector selector(channel.sender(), [&](const std::string& e) { errors.push_back(e); }, &library);
        auto shown = [&] { return described(std::get<std::vector<Highlighter>>(selector.dialog().rules_view.get_highlighter())); };
        EXPECT_EQ(shown(), (std::vector<std::string>{"highlight Search - (system)", "highlight Orders order-[0-9]+"}));

        ASSERT_EQ(library.reset_defaults(), std::nullopt);
        selector.handle(pod_selector_msg::Show{});
        test::pump_idle();
        EXPECT_EQ(shown(), described(get_default_highlighters()));
        // Edits made in the dialog stay while the defaults do not change.
        selector.dialog().rules_view.add(rule("Mine", "mine"));
        selector.handle(pod_selector_msg::Close{});
        selector.handle(pod_selector_msg::Show{});
        test::pump_idle();
        EXPECT_EQ(shown().size(), 4u);
        selector.handle(pod_selector_msg::Close{});
    }
    EXPECT_TRUE(errors.empty());
    if (saved_kubeconfig)
        setenv("KUBECONFIG", saved_kubeconfig->c_str(), 1);
    else
        unsetenv("KUBECONFIG");
}

}  // namespace
}  // namespace corvane
