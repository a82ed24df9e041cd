// The rule list editor: rows bound to their rules, adding, deleting, reading back, the search
// rule's pattern.

#include "gui_test.hpp"

#include "view/highlighter_list_view.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

namespace corvane {
namespace {

// The five widgets of a rule row, in the order in which the row's box holds them.
struct RowWidgets {
    Gtk::ComboBoxText* type;
    Gtk::Entry* name;
    Gtk::Entry* pattern;
    Gtk::ColorButton* color;
    Gtk::Button* remove;
};

Gtk::Box& as_box(Gtk::Widget* widget) {
    auto* box = dynamic_cast<Gtk::Box*>(widget);
    // Throws instead of returning null, so a changed layout fails with a message rather than a
    // crash.
    if (!box) throw std::runtime_error("expected a Gtk::Box");
    return *box;
}

Gtk::ListBox& list_box_of(HighlighterListView& editor) {
    auto children = as_box(&editor.widget()).get_children();
    // The editor's top box holds the button row first and the list of rules second.
    return *dynamic_cast<Gtk::ListBox*>(children.at(1));
}

Gtk::Button& add_button_of(HighlighterListView& editor) {
    auto row = as_box(as_box(&editor.widget()).get_children().at(0)).get_children();
    // The add button is the first child of the button row.
    return *dynamic_cast<Gtk::Button*>(row.at(0));
}

int row_count(HighlighterListView& editor) {
    return static_cast<int>(list_box_of(editor).get_children().size());
}

// Throws when the index has no row or when the row does not hold exactly five widgets; a widget of
// an unexpected type comes back as a null pointer from dynamic_cast.
RowWidgets row_widgets(HighlighterListView& editor, int index) {
    Gtk::ListBoxRow* row = list_box_of(editor).get_row_at_index(index);
    if (!row) throw std::runtime_error("no row " + std::to_string(index));
    auto c = as_box(row->get_child()).get_children();
    if (c.size() != 5) throw std::runtime_error("a row has five widgets");
    return {dynamic_cast<Gtk::ComboBoxText*>(c[0]), dynamic_cast<Gtk::Entry*>(c[1]),
            dynamic_cast<Gtk::Entry*>(c[2]), dynamic_cast<Gtk::ColorButton*>(c[3]),
            dynamic_cast<Gtk::Button*>(c[4])};
}

std::vector<Highlighter> rules_of(const HighlighterListView& editor) {
    auto result = editor.get_highlighter();
    // A read error is recorded as a test failure, and an empty list is returned so that the
    // calling test can go on.
    if (auto* error = std::get_if<std::string>(&result)) {
        ADD_FAILURE() << "get_highlighter failed: " << *error;
        return {};
    }
    return std::get<std::vector<Highlighter>>(result);
}

void expect_rgba(const Gdk::RGBA& c, double r, double g, double b, double a) {
    EXPECT_NEAR(c.get_red(), r, 1e-6);
    EXPECT_NEAR(c.get_green(), g, 1e-6);
    EXPECT_NEAR(c.get_blue(), b, 1e-6);
    EXPECT_NEAR(c.get_alpha(), a, 1e-6);
}

// The editor shown in a window with the default rules (Search, Error, Warning).
class EditorListView : public testing::Test {
protected:
    // Rows are added before the window is shown, and the fixture waits for mapping, so every test
    // works on realized row widgets.
    void SetUp() override {
        defaults_ = get_default_highlighters();
        editor_.add_highlighters(defaults_);
        window_.add(editor_.widget());
        window_.show_all();
        ASSERT_TRUE(test::pump_until([&] { return window_.get_mapped(); }));
    }

    std::vector<Highlighter> defaults_;
    HighlighterListView editor_;
    Gtk::Window window_;
};

TEST_F(EditorListView, RulesReadBackAsTheyWereAdded) {
    Highlighter unnamed_exclude{new_rule_id(), std::nullopt, std::nullopt, "DEBUG", false,
                                std::string(RULE_TYPE_EXCLUDE)};
    Highlighter empty_texts{new_rule_id(), "", "", "", false, std::string(RULE_TYPE_HIGHLIGHT)};
    editor_.add(unnamed_exclude);
    editor_.add(empty_texts);

    auto expected = defaults_;
    expected.push_back(unnamed_exclude);
    // Empty names and patterns are stored as absent; an empty colour text stays as it is.
    expected.push_back({empty_texts.id, std::nullopt, "", std::nullopt, false,
                        std::string(RULE_TYPE_HIGHLIGHT)});
    EXPECT_EQ(rules_of(editor_), expected);
    // Three default rules plus the two just added gives five rows.
    EXPECT_EQ(row_count(editor_), 5);

    auto search = row_widgets(editor_, 0);
    EXPECT_EQ(search.type->get_active_id(), "highlight");
    EXPECT_EQ(search.name->get_text(), "Search");
    EXPECT_EQ(search.pattern->get_text(), "");
    auto error = row_widgets(editor_, 1);
    EXPECT_EQ(error.pattern->get_text(), *defaults_[1].regex);
    // Error's colour text shows in the button as 239/255, 41/255, 41/255, fully opaque.
    expect_rgba(error.color->get_rgba(), 239 / 255.0, 41 / 255.0, 41 / 255.0, 1);
    auto exclude = row_widgets(editor_, 3);
    EXPECT_EQ(exclude.type->get_active_id(), "exclude");
    EXPECT_EQ(exclude.type->get_active_text(), "Exclude");
}

TEST_F(EditorListView, AddRuleAppendsABareHighlightRule) {
    add_button_of(editor_).clicked();
    ASSERT_EQ(row_count(editor_), 4);

    auto row = row_widgets(editor_, 3);
    EXPECT_EQ(row.type->get_active_id(), "highlight");
    EXPECT_EQ(row.type->get_active_text(), "Highlight");
    EXPECT_EQ(row.name->get_text(), "");
    EXPECT_EQ(row.pattern->get_text(), "");
    // The button shows opaque black, but the rule still reads back with no colour.
    expect_rgba(row.color->get_rgba(), 0, 0, 0, 1);
    EXPECT_TRUE(row.type->get_sensitive());
    EXPECT_TRUE(row.remove->get_sensitive());
    // Assistive technologies (and the end-to-end tests) tell the row's widgets apart by name.
    EXPECT_EQ(row.name->get_accessible()->get_name(), "Rule name");
    EXPECT_EQ(row.pattern->get_accessible()->get_name(), "Rule pattern");
    EXPECT_EQ(row.remove->get_accessible()->get_name(), "Delete rule");

    auto rules = rules_of(editor_);
    ASSERT_EQ(rules.size(), 4u);
    const Highlighter& added = rules[3];
    EXPECT_EQ(added.name, std::nullopt);
    EXPECT_EQ(added.regex, std::nullopt);
    EXPECT_EQ(added.color, std::nullopt) << "the black of the button is not a chosen colour";
    EXPECT_EQ(added.ruleType, "highlight");
    EXPECT_FALSE(added.isSystem);
    // The new id is a random-based UUID and differs from the id of every default rule.
    EXPECT_EQ(added.id.version(), boost::uuids::uuid::version_random_number_based);
    for (const Highlighter& rule : defaults_) EXPECT_NE(added.id, rule.id);
}

// Edits take effect in the rule immediately, with no apply step: an emptied name reads back as
// absent, and an opaque colour is written in rgb(…) form.
TEST_F(EditorListView, EditsInTheRowChangeTheRule) {
    auto row = row_widgets(editor_, 1);  // Error
    row.name->set_text("");
    row.pattern->set_text("x+");
    row.type->set_active_id("exclude");
    row.color->set_rgba(Gdk::RGBA("red"));

    Highlighter error = rules_of(editor_).at(1);
    EXPECT_EQ(error.name, std::nullopt);
    EXPECT_EQ(error.regex, "x+");
    EXPECT_EQ(error.ruleType, "exclude");
    EXPECT_EQ(error.color, "rgb(255,0,0)");

    Gdk::RGBA translucent;
    translucent.set_rgba(0, 0, 1, 0.5);
    row.color->set_rgba(translucent);
    // A colour that is not fully opaque is written in rgba(…) form with its alpha value, here 0.5.
    EXPECT_EQ(rules_of(editor_).at(1).color, "rgba(0,0,255,0.5)");

    row.type->set_active_id("highlight");
    row.name->set_text("Err");
    error = rules_of(editor_).at(1);
    EXPECT_EQ(error.ruleType, "highlight");
    EXPECT_EQ(error.name, "Err");
}

TEST_F(EditorListView, ColourTextsShowInTheButtonAndReadBackUnchanged) {
    struct Case {
        std::optional<std::string> text;
        double r, g, b, a;
    };
    // Every case expects the button colour and the stored text. Text that cannot be parsed, empty
    // text and absent text all show opaque black, while the stored text stays exactly as given.
    const Case cases[] = {
        {"rgba(188,150,0,1)", 188 / 255.0, 150 / 255.0, 0, 1},
        {"#00ff00", 0, 1, 0, 1},
        {"rgba(0,0,255,0.25)", 0, 0, 1, 0.25},
        {"no colour at all", 0, 0, 0, 1},
        {"", 0, 0, 0, 1},
        {std::nullopt, 0, 0, 0, 1},
    };
    // A separate editor, never shown, so the rows start from these cases only.
    HighlighterListView editor;
    for (const Case& c : cases)
        editor.add({new_rule_id(), "r", c.text, "x", false, std::string(RULE_TYPE_HIGHLIGHT)});

    auto rules = rules_of(editor);
    ASSERT_EQ(rules.size(), std::size(cases));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text.value_or("<absent>"));
        expect_rgba(row_widgets(editor, i).color->get_rgba(), c.r, c.g, c.b, c.a);
        // Showing a colour must not rewrite the rule's own text.
        EXPECT_EQ(rules[i].color, c.text);
    }
}

TEST_F(EditorListView, TheSearchRuleCannotBeRetypedOrDeleted) {
    auto search = row_widgets(editor_, 0);
    // The Search row's type and delete controls are disabled, but its name, pattern and colour
    // remain editable.
    EXPECT_FALSE(search.type->get_sensitive());
    EXPECT_FALSE(search.remove->get_sensitive());
    EXPECT_TRUE(search.name->get_sensitive());
    EXPECT_TRUE(search.pattern->get_sensitive());
    EXPECT_TRUE(search.color->get_sensitive());

    auto error = row_widgets(editor_, 1);
    EXPECT_TRUE(error.type->get_sensitive());
    EXPECT_TRUE(error.remove->get_sensitive());
}

TEST_F(EditorListView, DeleteRemovesTheRowAndANewRuleGetsAFreshId) {
    const std::string error_id = defaults_[1].id_text();
    EXPECT_EQ(editor_.get_highlighter_idx(error_id), 1u);

    row_widgets(editor_, 1).remove->clicked();
    test::pump_idle();
    // Deleting Error shifts the rows after it: Warning moves from index 2 to index 1.
    EXPECT_EQ(editor_.get_highlighter_idx(error_id), std::nullopt);
    EXPECT_EQ(editor_.get_highlighter_idx(defaults_[2].id_text()), 1u);
    EXPECT_EQ(row_count(editor_), 2);
    EXPECT_EQ(row_widgets(editor_, 1).name->get_text(), "Warning");

    add_button_of(editor_).clicked();
    auto rules = rules_of(editor_);
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_NE(rules[2].id, defaults_[1].id);
    EXPECT_EQ(row_count(editor_), 3);

    // Deleting by id: an unknown id changes nothing.
    editor_.remove("00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(rules_of(editor_).size(), 3u);
    editor_.remove(defaults_[2].id_text());
    EXPECT_EQ(rules_of(editor_).size(), 2u);
}

TEST_F(EditorListView, IndexIsThatOfTheFirstRowWithTheId) {
    // A duplicate id is allowed; the index lookup finds the first row that carries it.
    editor_.add(defaults_[2]);  // Warning a second time, at the end
    EXPECT_EQ(editor_.get_highlighter_idx(SEARCH_RULE_ID), 0u);
    EXPECT_EQ(editor_.get_highlighter_idx(defaults_[2].id_text()), 2u);
    EXPECT_EQ(editor_.get_highlighter_idx("not an id"), std::nullopt);
}

// set_regex writes the pattern straight into the Search row's entry; an empty pattern reads back
// as absent.
TEST_F(EditorListView, SetRegexShowsInTheOpenEditorAtOnce) {
    auto search = row_widgets(editor_, 0);
    editor_.set_regex("(?i).*abc.*");
    EXPECT_EQ(search.pattern->get_text(), "(?i).*abc.*");
    EXPECT_EQ(rules_of(editor_).at(0).regex, "(?i).*abc.*");

    editor_.set_regex("");
    EXPECT_EQ(search.pattern->get_text(), "");
    EXPECT_EQ(rules_of(editor_).at(0).regex, std::nullopt);
    // The other rules are untouched.
    auto rules = rules_of(editor_);
    // Only the Search rule changes; every other rule compares equal to its default.
    EXPECT_EQ(std::vector(rules.begin() + 1, rules.end()),
              std::vector(defaults_.begin() + 1, defaults_.end()));
}

TEST(EditorListViewAlone, SetRegexWithoutASearchRuleChangesNothing) {
    HighlighterListView editor;
    auto rules = get_default_highlighters();
    // Dropping the first default rule removes Search, so set_regex finds no row to change.
    rules.erase(rules.begin());
    editor.add_highlighters(rules);
    editor.set_regex("x");
    EXPECT_EQ(rules_of(editor), rules);
}

TEST_F(EditorListView, TheFirstBrokenRowEndsTheReadWithItsError) {
    auto model = editor_.model();
    // Clearing the type selector of the Warning row leaves that rule without a type.
    row_widgets(editor_, 2).type->unset_active();
    auto result = editor_.get_highlighter();
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "No type for rule");

    // A row without id before it is reported first.
    g_object_set(model->get_item(1)->gobj(), "id", nullptr, nullptr);
    result = editor_.get_highlighter();
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "No id");
}

}  // namespace
}  // namespace corvane
