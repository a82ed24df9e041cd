// The rule list editor: rows bound to their rules, adding, deleting, reading back, the search
// rule's pattern.

#include "gui_test.hpp"

#include "runtime/glib_ptr.hpp"
#include "view/highlighter_list_view.hpp"
#include "view/rule_palette.hpp"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <string>

namespace corvane {
namespace {

// The five widgets of a rule row, in the order they are packed in the row's box.
struct RowWidgets {
    Gtk::ComboBoxText* type;
    Gtk::Entry* name;
    Gtk::Entry* pattern;
    Gtk::ColorButton* color;
    Gtk::Button* remove;
};

// Throws instead of returning null, so a changed layout fails with a message rather than a crash.
Gtk::Box& as_box(Gtk::Widget* widget) {
    auto* box = dynamic_cast<Gtk::Box*>(widget);
    if (!box) throw std::runtime_error("expected a Gtk::Box");
    return *box;
}

// The editor's top box holds a toolbar row at index 0 and the list of rule rows at index 1.
Gtk::ListBox& list_box_of(HighlighterListView& editor) {
    auto children = as_box(&editor.widget()).get_children();
    return *dynamic_cast<Gtk::ListBox*>(children.at(1));
}

// The add button is the first child of the toolbar row, which is the first child of the editor's
// top box.
Gtk::Button& add_button_of(HighlighterListView& editor) {
    auto row = as_box(as_box(&editor.widget()).get_children().at(0)).get_children();
    return *dynamic_cast<Gtk::Button*>(row.at(0));
}

int row_count(HighlighterListView& editor) {
    return static_cast<int>(list_box_of(editor).get_children().size());
}

// Looks up the row at this index and splits its box into the five widgets. Any other widget count
// throws, so a change in row layout is reported rather than misread.
RowWidgets row_widgets(HighlighterListView& editor, int index) {
    Gtk::ListBoxRow* row = list_box_of(editor).get_row_at_index(index);
    if (!row) throw std::runtime_error("no row " + std::to_string(index));
    auto c = as_box(row->get_child()).get_children();
    if (c.size() != 5) throw std::runtime_error("a row has five widgets");
    return {dynamic_cast<Gtk::ComboBoxText*>(c[0]), dynamic_cast<Gtk::Entry*>(c[1]),
            dynamic_cast<Gtk::Entry*>(c[2]), dynamic_cast<Gtk::ColorButton*>(c[3]),
            dynamic_cast<Gtk::Button*>(c[4])};
}

// An Error from get_highlighter records a failure and yields an empty list. The caller's
// comparisons then fail too, instead of the test throwing on std::get.
std::vector<Highlighter> rules_of(const HighlighterListView& editor) {
    auto result = editor.get_highlighter();
    if (auto* error = std::get_if<Error>(&result)) {
        ADD_FAILURE() << "get_highlighter failed: " << error->message;
        return {};
    }
    return std::get<std::vector<Highlighter>>(result);
}

// Channels are doubles, and fractions such as 239/255 are not exact, so each channel is compared
// within 1e-6.
void expect_rgba(const Gdk::RGBA& c, double r, double g, double b, double a) {
    EXPECT_NEAR(c.get_red(), r, 1e-6);
    EXPECT_NEAR(c.get_green(), g, 1e-6);
    EXPECT_NEAR(c.get_blue(), b, 1e-6);
    EXPECT_NEAR(c.get_alpha(), a, 1e-6);
}

// The editor shown in a window with the default rules (Search, Error, Warning).
class EditorListView : public testing::Test {
protected:
    // Waits until the window is mapped, so the rows are realized before a test reads or clicks
    // their widgets.
    void SetUp() override {
        defaults_ = get_default_highlighters();
        editor_.add_highlighters(defaults_);
        window_.add(editor_.widget());
        window_.show_all();
        ASSERT_TRUE(test::pump_until([&] { return window_.get_mapped(); }));
    }

    std::vector<Highlighter> defaults_;
    HighlighterListView editor_;
    // Declared after editor_, so it is destroyed first while it still holds the editor's widget.
    Gtk::Window window_;
};

// Five rows: the three defaults plus the two added rules. The second added rule shows the
// normalisation: empty name and pattern read back as absent.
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
    EXPECT_EQ(row_count(editor_), 5);

    auto search = row_widgets(editor_, 0);
    EXPECT_EQ(search.type->get_active_id(), "highlight");
    EXPECT_EQ(search.name->get_text(), "Search");
    EXPECT_EQ(search.pattern->get_text(), "");
    auto error = row_widgets(editor_, 1);
    EXPECT_EQ(error.pattern->get_text(), *defaults_[1].regex);
    // The Error row's button shows its colour as 239, 41, 41 at full opacity.
    expect_rgba(error.color->get_rgba(), 239 / 255.0, 41 / 255.0, 41 / 255.0, 1);
    auto exclude = row_widgets(editor_, 3);
    // Row 3 is the first added rule. Its combo id "exclude" shows the label "Exclude".
    EXPECT_EQ(exclude.type->get_active_id(), "exclude");
    EXPECT_EQ(exclude.type->get_active_text(), "Exclude");
}

// The added row comes after the three defaults, as a highlight rule with empty name and pattern.
// Its colour is the palette's first, which the button shows as 138, 226, 52.
TEST_F(EditorListView, AddRuleAppendsAHighlightRuleWithAColourOfItsOwn) {
    add_button_of(editor_).clicked();
    ASSERT_EQ(row_count(editor_), 4);

    auto row = row_widgets(editor_, 3);
    EXPECT_EQ(row.type->get_active_id(), "highlight");
    EXPECT_EQ(row.type->get_active_text(), "Highlight");
    EXPECT_EQ(row.name->get_text(), "");
    EXPECT_EQ(row.pattern->get_text(), "");
    // What the button shows is the colour the rule's matches get.
    expect_rgba(row.color->get_rgba(), 138 / 255.0, 226 / 255.0, 52 / 255.0, 1);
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
    EXPECT_EQ(added.color, RULE_PALETTE[0]);
    EXPECT_EQ(added.ruleType, "highlight");
    EXPECT_FALSE(added.isSystem);
    // The id is a random-based (version 4) UUID that differs from every default's id.
    EXPECT_EQ(added.id.version(), boost::uuids::uuid::version_random_number_based);
    for (const Highlighter& rule : defaults_) EXPECT_NE(added.id, rule.id);
}

// Each widget edit writes straight into the rule. Clearing the name makes it absent. An opaque
// colour reads back as "rgb(r,g,b)" and a translucent one as "rgba(r,g,b,alpha)", e.g. 50% blue
// gives "rgba(0,0,255,0.5)".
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
    EXPECT_EQ(rules_of(editor_).at(1).color, "rgba(0,0,255,0.5)");

    row.type->set_active_id("highlight");
    row.name->set_text("Err");
    error = rules_of(editor_).at(1);
    EXPECT_EQ(error.ruleType, "highlight");
    EXPECT_EQ(error.name, "Err");
}

// Any text the button can parse is shown as that colour. Unparsable, empty or absent text shows
// opaque black. In every case the rule keeps its original text, so "#00ff00" is not rewritten as
// an rgb() text.
TEST_F(EditorListView, ColourTextsShowInTheButtonAndReadBackUnchanged) {
    struct Case {
        std::optional<std::string> text;
        double r, g, b, a;
    };
    const Case cases[] = {
        {"rgba(188,150,0,1)", 188 / 255.0, 150 / 255.0, 0, 1},
        {"#00ff00", 0, 1, 0, 1},
        {"rgba(0,0,255,0.25)", 0, 0, 1, 0.25},
        {"no colour at all", 0, 0, 0, 1},
        {"", 0, 0, 0, 1},
        {std::nullopt, 0, 0, 0, 1},
    };
    // A fresh editor with no defaults, so row i holds case i.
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

// In the search rule's row (index 0) only the type selector and the delete button are disabled.
// The Error row keeps both enabled.
TEST_F(EditorListView, TheSearchRuleCannotBeRetypedOrDeleted) {
    auto search = row_widgets(editor_, 0);
    EXPECT_FALSE(search.type->get_sensitive());
    EXPECT_FALSE(search.remove->get_sensitive());
    EXPECT_TRUE(search.name->get_sensitive());
    EXPECT_TRUE(search.pattern->get_sensitive());
    EXPECT_TRUE(search.color->get_sensitive());

    auto error = row_widgets(editor_, 1);
    EXPECT_TRUE(error.type->get_sensitive());
    EXPECT_TRUE(error.remove->get_sensitive());
}

// After the delete, pump_idle lets pending main-loop work run before the editor is inspected. The
// rows below move up: Warning goes from index 2 to 1.
TEST_F(EditorListView, DeleteRemovesTheRowAndANewRuleGetsAFreshId) {
    const std::string error_id = defaults_[1].id_text();
    EXPECT_EQ(editor_.get_highlighter_idx(error_id), 1u);

    row_widgets(editor_, 1).remove->clicked();
    test::pump_idle();
    EXPECT_EQ(editor_.get_highlighter_idx(error_id), std::nullopt);
    EXPECT_EQ(editor_.get_highlighter_idx(defaults_[2].id_text()), 1u);
    EXPECT_EQ(row_count(editor_), 2);
    EXPECT_EQ(row_widgets(editor_, 1).name->get_text(), "Warning");

    // The new rule gets a new id, not the one freed by the deleted Error rule.
    add_button_of(editor_).clicked();
    auto rules = rules_of(editor_);
    ASSERT_EQ(rules.size(), 3u);
    EXPECT_NE(rules[2].id, defaults_[1].id);
    EXPECT_EQ(row_count(editor_), 3);

    // Deleting by id: an unknown id changes nothing.
    editor_.remove("00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(rules_of(editor_).size(), 3u);
    // A known id removes its row, leaving two of the three.
    editor_.remove(defaults_[2].id_text());
    EXPECT_EQ(rules_of(editor_).size(), 2u);
}

// With Warning at indices 2 and 4, the lookup returns 2. Text that is not a rule id gives no
// index.
TEST_F(EditorListView, IndexIsThatOfTheFirstRowWithTheId) {
    editor_.add(defaults_[2]);  // Warning a second time, at the end
    EXPECT_EQ(editor_.get_highlighter_idx(SEARCH_RULE_ID), 0u);
    EXPECT_EQ(editor_.get_highlighter_idx(defaults_[2].id_text()), 2u);
    EXPECT_EQ(editor_.get_highlighter_idx("not an id"), std::nullopt);
}

// set_regex updates both the search rule and its visible entry. An empty pattern reads back as
// absent.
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
    EXPECT_EQ(std::vector(rules.begin() + 1, rules.end()),
              std::vector(defaults_.begin() + 1, defaults_.end()));
}

// Search is erased from the defaults, so no row has the search id. set_regex then leaves every
// rule unchanged.
TEST(EditorListViewAlone, SetRegexWithoutASearchRuleChangesNothing) {
    HighlighterListView editor;
    auto rules = get_default_highlighters();
    rules.erase(rules.begin());
    editor.add_highlighters(rules);
    editor.set_regex("x");
    EXPECT_EQ(rules_of(editor), rules);
}

// get_highlighter reads the rows in order and stops at the first broken one. Clearing row 2's type
// gives "No type for rule"; nulling row 1's id then changes the error to "No id".
TEST_F(EditorListView, TheFirstBrokenRowEndsTheReadWithItsError) {
    // The model's items are the rows' HighlighterData objects, so setting a property on one
    // changes that row's rule directly.
    auto model = editor_.model();
    // Clearing the type selector of the Warning row leaves that rule without a type.
    row_widgets(editor_, 2).type->unset_active();
    auto result = editor_.get_highlighter();
    ASSERT_TRUE(is_error(result));
    EXPECT_EQ(std::get<Error>(result).message, "No type for rule");

    // A row without id before it is reported first.
    g_object_set(model->get_item(1)->gobj(), "id", nullptr, nullptr);
    result = editor_.get_highlighter();
    ASSERT_TRUE(is_error(result));
    EXPECT_EQ(std::get<Error>(result).message, "No id");
}

// The button stores PALETTE[1] for Error in another text form, yet the three adds take PALETTE[0],
// [2] and [3] and skip [1]. Removing the rule holding [0] makes [0] the next pick.
TEST_F(EditorListView, EachNewRuleTakesThePaletteColourNoOtherRuleUses) {
    // A rule whose colour was picked in the button (other text form) takes the second colour.
    row_widgets(editor_, 1).color->set_rgba(Gdk::RGBA(RULE_PALETTE[1]));
    for (int i = 0; i < 3; ++i) add_button_of(editor_).clicked();
    auto rules = rules_of(editor_);
    ASSERT_EQ(rules.size(), 6u);
    EXPECT_EQ(rules[3].color, RULE_PALETTE[0]);
    EXPECT_EQ(rules[4].color, RULE_PALETTE[2]);
    EXPECT_EQ(rules[5].color, RULE_PALETTE[3]);

    // Deleting a rule frees its colour for the next one.
    editor_.remove(rules[3].id_text());
    add_button_of(editor_).clicked();
    EXPECT_EQ(rules_of(editor_).back().color, RULE_PALETTE[0]);
}

// Uses are counted by parsed colour, not by text. The pick is the first palette entry with the
// fewest uses. Each colour used once ties everything and gives [0]; each twice but [5] once gives
// [5].
TEST(RulePalette, NextColourIsTheFirstUnusedOrTheFirstOfTheLeastUsed) {
    using Used = std::vector<std::optional<std::string>>;
    // The whole palette listed `times` times in order, so erasing position i removes one use of
    // colour i.
    auto all = [](int times) {
        Used used;
        for (int i = 0; i < times; ++i)
            for (const char* c : RULE_PALETTE) used.emplace_back(c);
        return used;
    };
    Used all_but_fourth = all(1);
    all_but_fourth.erase(all_but_fourth.begin() + 3);
    Used twice_but_sixth_once = all(2);
    twice_but_sixth_once.erase(twice_but_sixth_once.begin() + 5);
    const struct {
        const char* what;
        Used used;
        const char* expected;
    } cases[] = {
        {"nothing used", {}, RULE_PALETTE[0]},
        {"absent and unparsable colours count for nothing", {std::nullopt, "", "no colour"}, RULE_PALETTE[0]},
        {"the same colour in another form", {"rgb(138,226,52)", "#fce94f"}, RULE_PALETTE[2]},
        {"a colour near but not equal", {"rgb(138,226,53)"}, RULE_PALETTE[0]},
        {"every colour but one", all_but_fourth, RULE_PALETTE[3]},
        {"every colour", all(1), RULE_PALETTE[0]},
        {"the least used", twice_but_sixth_once, RULE_PALETTE[5]},
    };
    for (const auto& c : cases) EXPECT_EQ(next_rule_color(c.used), c.expected) << c.what;
}

// The error mark of a pattern entry, once the check of its current text has answered.
struct Mark {
    // Whether the entry carries the "error" style class.
    bool error;
    std::string tooltip;
};
// gtk_widget_get_tooltip_text returns an allocated copy, which take_string takes ownership of.
Mark mark_of(Gtk::Entry& entry) {
    return {entry.get_style_context()->has_class("error"),
            take_string(gtk_widget_get_tooltip_text(GTK_WIDGET(entry.gobj())))};
}
// Waits for the mark of an invalid pattern with this message, or (message "") for none.
bool settles_to(Gtk::Entry& entry, const std::string& message) {
    // Waits until the "error" class is present exactly when the message is non-empty and the
    // tooltip equals it. Returns false if pump_until gives up first.
    return test::pump_until([&] {
        Mark m = mark_of(entry);
        return m.error == !message.empty() && m.tooltip == message;
    });
}

// The check answers asynchronously, so each case waits with settles_to. The message is the
// engine's text, with the offending part after a colon. An empty pattern counts as valid.
TEST_F(EditorListView, APatternThatDoesNotCompileMarksItsEntryWithTheEnginesMessage) {
    auto row = row_widgets(editor_, 1);  // Error, a valid pattern
    test::pump_idle();
    EXPECT_FALSE(mark_of(*row.pattern).error);
    EXPECT_EQ(mark_of(*row.pattern).tooltip, "");

    const struct {
        const char* pattern;
        const char* message;  // empty: valid
    } cases[] = {
        {"(", "missing ): ("},
        {"[a-", "missing ]: [a-"},
        {"a(b)", ""},
        {"x{1,1001}", "invalid repetition size: {1,1001}"},
        {"", ""},  // no pattern
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        row.pattern->set_text(c.pattern);
        ASSERT_TRUE(settles_to(*row.pattern, c.message)) << mark_of(*row.pattern).tooltip;
        // The rule itself keeps the pattern as typed.
        EXPECT_EQ(rules_of(editor_).at(1).regex.value_or(""), c.pattern);
    }

    // A row created with an invalid pattern is marked from the start; only the answer for the
    // entry's current text counts, however the answers arrive.
    editor_.add({new_rule_id(), "bad", std::nullopt, "(", false, std::string(RULE_TYPE_HIGHLIGHT)});
    // Index 3, after the three defaults.
    auto added = row_widgets(editor_, 3);
    EXPECT_TRUE(settles_to(*added.pattern, "missing ): ("));
    added.pattern->set_text("ok");
    added.pattern->set_text("[");
    added.pattern->set_text("fine");
    // The predicate is never true, so this waits the full 200 ms for any late answer to "[" to
    // arrive. Only the answer for "fine", the current text, may set the mark.
    test::pump_until([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_FALSE(mark_of(*added.pattern).error);
}

}  // namespace
}  // namespace corvane
