// The search field's "Regular expression" toggle and the count beside the rule combo: what the
// toggle makes of the search text and of its mark for broken patterns, and the count shown for
// the rule chosen.

#include "view_tab_harness.hpp"

#include <algorithm>

namespace corvane {
namespace {

using test::chunk;
using test::data_msg;
using test::rule;
using test::TabHarness;
using test::view_msg_of;

std::string accessible_name(Gtk::Widget& widget) { return widget.get_accessible()->get_name(); }

TEST(TabSearchMode, ToolbarPartsAreNamedAndPlacedBesideWhatTheyBelongTo) {
    TabHarness h;
    auto& tb = h.toolbar();
    EXPECT_TRUE(tb.regex_button().get_active());
    for (auto [widget, name] : {std::pair<Gtk::Widget*, const char*>{&tb.regex_button(), "Regular expression"},
                                {&tb.follow_button(), "Follow"}}) {
        EXPECT_EQ(widget->get_tooltip_text(), name);
        EXPECT_EQ(accessible_name(*widget), name);
    }
    EXPECT_EQ(accessible_name(tb.match_count()), "Match count");

    auto children = tb.row().get_children();
    auto position = [&](Gtk::Widget& w) { return std::find(children.begin(), children.end(), &w) - children.begin(); };
    EXPECT_EQ(position(tb.regex_button()), position(tb.search_entry()) + 1);
    // Next, the Matches toggle, then the chosen rule's count.
    EXPECT_EQ(position(tb.matches_button()), position(tb.next_button()) + 1);
    EXPECT_EQ(position(tb.match_count()), position(tb.matches_button()) + 1);
}

TEST(TabSearchMode, TheTextIsAPatternOrLookedForAsItIsAndASearchInEffectFollowsTheToggle) {
    TabHarness h(get_default_highlighters());
    auto& tb = h.toolbar();
    h.take_updates();
    auto search_patterns = [&] {
        std::vector<std::optional<std::string>> out;
        for (const RulesUpdate& update : h.take_updates())
            for (const Highlighter& r : update.changed)
                if (r.id_text() == SEARCH_RULE_ID) out.push_back(r.regex);
        return out;
    };
    using Patterns = std::vector<std::optional<std::string>>;

    // Off before searching: nothing is searched until the search.
    tb.regex_button().clicked();
    h.deliver();
    EXPECT_EQ(search_patterns(), Patterns{});
    tb.search_entry().set_text("[auth]");
    h.deliver();
    h.handle(view_msg_of(view_msg::Search{}));
    EXPECT_EQ(search_patterns(), Patterns{"(?i).*\\[auth\\].*"});

    // Toggled with the search in effect: searched again at once, the other way.
    tb.regex_button().clicked();
    h.deliver();
    EXPECT_EQ(search_patterns(), Patterns{"(?i).*[auth].*"});
    tb.regex_button().clicked();
    h.deliver();
    EXPECT_EQ(search_patterns(), Patterns{"(?i).*\\[auth\\].*"});

    // Without a search in effect the toggle searches nothing.
    h.handle(view_msg_of(view_msg::ClearSearch{}));
    EXPECT_EQ(search_patterns(), Patterns{std::nullopt});
    tb.regex_button().clicked();
    h.deliver();
    EXPECT_EQ(search_patterns(), Patterns{});
}

TEST(TabSearchMode, ABrokenPatternIsMarkedOnlyWhileTheTextIsTakenAsAPattern) {
    TabHarness h;
    auto& tb = h.toolbar();
    Gtk::SearchEntry& entry = tb.search_entry();
    auto marked = [&] { return entry.get_style_context()->has_class("error"); };

    entry.set_text("f(x");
    ASSERT_TRUE(test::pump_until(marked));
    tb.regex_button().set_active(false);
    EXPECT_TRUE(test::pump_until([&] { return !marked(); }));
    tb.regex_button().set_active(true);
    EXPECT_TRUE(test::pump_until(marked));
    h.deliver();
}

TEST(TabMatchCount, TextOfACount) {
    struct Case {
        std::int64_t count;
        const char* text;
    };
    for (auto c : {Case{0, "0 matches"}, Case{1, "1 match"}, Case{2, "2 matches"}, Case{999, "999 matches"},
                   Case{1000, "1,000 matches"}, Case{123456, "123,456 matches"},
                   Case{2147483647, "2,147,483,647 matches"}, Case{-1, "0 matches"}})
        EXPECT_EQ(match_count_text(c.count), c.text);
}

TEST(TabMatchCount, ShowsTheCountOfTheRuleChosenAsItChanges) {
    auto a = rule("A", "a");
    auto b = rule("B", "b");
    TabHarness h(std::vector<Highlighter>{a, b});
    auto& tb = h.toolbar();
    auto shown = [&] { return std::string(tb.match_count().get_text()); };

    EXPECT_EQ(shown(), "0 matches");
    h.handle(data_msg(chunk("a b\nb\n", {{a.id_text(), {{0, 0, 1}}}, {b.id_text(), {{0, 2, 3}, {1, 0, 1}}}})));
    EXPECT_EQ(shown(), "1 match");

    tb.rule_combo().set_active(1);
    h.deliver();
    EXPECT_EQ(shown(), "2 matches");
    tb.add_cnt(*tb.get_rule_iter(b.id_text()), 1'234'565);
    EXPECT_EQ(shown(), "1,234,567 matches");

    h.handle(view_msg_of(view_msg::Clear{}));
    EXPECT_EQ(shown(), "0 matches");
    h.handle(data_msg(chunk("b\n", {{b.id_text(), {{0, 0, 1}}}})));
    EXPECT_EQ(shown(), "1 match");

    // The rule chosen goes: no rule, no count.
    h.tab().apply_rules({a});
    h.deliver();
    EXPECT_EQ(shown(), "");
}

}  // namespace
}  // namespace corvane
