// Stepping through a rule's matches: wrap rules, starting from a click, switching rules, the
// selected-match highlight and centring.

#include "view_tab_harness.hpp"

namespace corvane {
namespace {

using test::chunk;
using test::data_msg;
using test::rule;
using test::TabHarness;
using test::view_msg_of;

// 200 lines "ab cd"; rule A matches "ab" on lines 0, 2, ..., 12 and 100 (8 matches), rule B
// matches "cd" on lines 3, 9 and 11.
class ViewNavigation : public ::testing::Test {
protected:
    // Rule A's pattern "ab" occurs on every line of the text, but the matches the tests count are
    // only the eight positions SetUp hands over.
    Highlighter a = rule("A", "ab");
    Highlighter b = rule("B", "cd");
    // Given no matches at all, so selecting it checks that a rule with nothing to step through
    // leaves the current selection alone.
    Highlighter none = rule("None", "zz");
    TabHarness h{std::vector<Highlighter>{a, b, none}};
    // Rule ids as strings: the keys of the match map given to chunk and of the selection lookups.
    std::string A = a.id_text(), B = b.id_text();

    void SetUp() override {
        std::string text;
        for (int i = 0; i < 200; ++i) text += "ab cd\n";
        std::vector<MatchPos> am, bm;
        // Positions are line, start and end with end exclusive, "ab" at columns 0-2 and "cd" at
        // 3-5, which highlighted() renders as "3:3-5".
        for (std::uint32_t line : {0, 2, 4, 6, 8, 10, 12, 100}) am.push_back({line, 0, 2});
        for (std::uint32_t line : {3, 9, 11}) bm.push_back({line, 3, 5});
        // One data message carries the whole text and both rules' matches, handed straight to the
        // harness with no ingestion task involved.
        h.handle(data_msg(chunk(text, {{A, am}, {B, bm}})));
    }
    // Starts again from the same text without a selection.
    void reload() {
        // Clear empties the view so SetUp can feed the same text again; the Prev half of the wrap
        // test relies on starting with nothing selected.
        h.handle(view_msg_of(view_msg::Clear{}));
        SetUp();
    }
    void select_rule(const std::string& id) {
        h.handle(view_msg_of(view_msg::SelectRule{id}));
    }
    void step(bool forward) {
        // Both arms of the conditional need one type, so NextMatch is wrapped in ViewMessage
        // explicitly and PrevMatch converts to it.
        h.handle(view_msg_of(forward ? ViewMessage(view_msg::NextMatch{}) : view_msg::PrevMatch{}));
    }
    void click(int line, int index) {
        // Placing the caret stands for a click; the next step searches from this position.
        h.place_caret({static_cast<std::uint64_t>(line), static_cast<std::uint64_t>(index)});
    }
    // Index of the selection within the rule's match list, or nullopt when nothing is selected,
    // another rule holds the selection, or the selected match is not in the list.
    std::optional<std::size_t> selected(const std::string& rule_id) {
        const auto& s = h.navigation().selection();
        if (!s || s->rule_id != rule_id) return std::nullopt;
        const auto all = h.rule_matches(rule_id);
        auto at = std::find(all.begin(), all.end(), s->match);
        if (at == all.end()) return std::nullopt;
        return static_cast<std::size_t>(at - all.begin());
    }
    // Each entry is a range with the current-match tag, as "line:start-end"; one entry means
    // exactly one match is marked.
    std::vector<std::string> highlighted() { return h.tagged(CURRENT_CURSOR_TAG); }
};

TEST_F(ViewNavigation, NextWrapsToTheFirstPrevStopsAtTheFirst) {
    select_rule(B);
    std::vector<std::size_t> seen;
    for (int i = 0; i < 4; ++i) {
        step(true);
        seen.push_back(*selected(B));
    }
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2, 0}));
    EXPECT_EQ(highlighted(), std::vector<std::string>{"3:3-5"});

    reload();
    seen.clear();
    for (int i = 0; i < 4; ++i) {
        step(false);
        seen.push_back(*selected(B));
    }
    EXPECT_EQ(seen, (std::vector<std::size_t>{2, 1, 0, 0}));
}

TEST_F(ViewNavigation, StepsStartFromTheCursor) {
    select_rule(B);
    struct Case {
        int line, index;
        bool forward;
        std::size_t expected;
    };
    for (auto c : {Case{5, 0, true, 1}, Case{5, 0, false, 1},   // between match 0 and 1
                   Case{150, 0, true, 2}, Case{150, 0, false, 2},  // behind the last match
                   Case{9, 3, true, 2}}) {                    // exactly at match 1: strictly after
        // Each case reloads so an earlier case's selection cannot serve as the starting point
        // instead of the caret.
        reload();
        click(c.line, c.index);
        step(c.forward);
        EXPECT_EQ(selected(B), c.expected) << "click at line " << c.line;
        EXPECT_EQ(highlighted().size(), 1u);
    }
}

TEST_F(ViewNavigation, SwitchingRulesContinuesAfterThePreviousMatch) {
    for (int i = 0; i < 6; ++i) step(true);  // the search rule has no matches: nothing happens
    EXPECT_FALSE(h.navigation().selection());
    select_rule(A);
    for (int i = 0; i < 6; ++i) step(true);
    ASSERT_EQ(selected(A), 5u);  // line 10
    // The new rule's step starts from where the previous selection lies, not from the caret.
    select_rule(B);
    step(true);
    EXPECT_EQ(selected(B), 2u);  // line 11, the first B match after line 10
    EXPECT_EQ(highlighted(), std::vector<std::string>{"11:3-5"});

    select_rule(A);
    step(true);  // A's first match after B's line 11: line 12
    step(true);
    ASSERT_EQ(selected(A), 7u);  // line 100: no B match after it
    select_rule(B);
    step(false);
    EXPECT_EQ(selected(B), 2u);
    EXPECT_EQ(highlighted(), std::vector<std::string>{"11:3-5"});

    // A rule without matches changes nothing.
    select_rule(none.id_text());
    step(true);
    // Stepping with "None" left B's selection, index 2, and its tag as they were.
    EXPECT_EQ(selected(B), 2u);
    EXPECT_EQ(highlighted(), std::vector<std::string>{"11:3-5"});
}

TEST_F(ViewNavigation, TheSelectedMatchIsDrawnAboveRuleColoursAndCentred) {
    select_rule(A);
    click(90, 0);
    step(true);
    ASSERT_EQ(selected(A), 7u);
    auto& view = h.text_view();
    // The current-match tag must outrank A's rule tag so its background wins where both cover the
    // same text.
    EXPECT_GT(view.paint_rank(CURRENT_CURSOR_TAG), view.paint_rank(A));
    const MatchPos match = h.rule_matches(A)[7];
    ASSERT_EQ(match.line, 100u);
    // The style of the run at the match's first column; its background is optional and must be set
    // here.
    auto painted = view.text().run_at(match.line, static_cast<std::uint32_t>(match.start)).background;
    ASSERT_TRUE(painted);
    // Converting through gdk_rgba_to_string and back gives one canonical "rgb(r,g,b)" form to
    // compare.
    EXPECT_EQ(Gdk::RGBA(gdk_rgba_to_string(&*painted)).to_string(), "rgb(114,159,207)");

    EXPECT_TRUE(test::pump_until([&] {
        const double centre = static_cast<double>(view.text().top_line()) + view.text().page_lines() / 2.0;
        return view.text().top_line() > 0 && std::abs(centre - 100.5) <= 1.0;
    }));
}

TEST_F(ViewNavigation, RuleChangeForgetsTheSelection) {
    select_rule(B);
    step(true);
    step(true);
    Highlighter changed = b;
    // The same id with a new pattern makes apply_rules a rule change, which must drop the
    // selection on B and its tag.
    changed.regex = "ab";
    h.tab().apply_rules({a, changed, none});
    EXPECT_FALSE(h.navigation().selection());
    EXPECT_TRUE(highlighted().empty());
    // The last update holds the generation the tab now expects; the rescan built below carries it
    // so it answers that update.
    auto update = h.take_updates().back();
    SearchResult rescan = chunk("", {{B, {{0, 0, 2}, {2, 0, 2}}}}, update.generation);
    rescan.full_rescan = true;
    h.handle(data_msg(rescan));
    step(true);
    EXPECT_EQ(selected(B), 0u);
    EXPECT_EQ(highlighted(), std::vector<std::string>{"0:0-2"});
}

}  // namespace
}  // namespace corvane
