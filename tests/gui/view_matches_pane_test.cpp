// Exclude rules that hide lines at once, and the pane of matching lines under the text.

#include "view_tab_harness.hpp"

#include "rules/compiled_rule.hpp"
#include "rules/search.hpp"
#include "store/search_snapshot.hpp"
#include "view/size_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using test::rule;
using test::TabHarness;
using test::view_msg_of;

std::vector<CompiledRule> compiled(const std::vector<Highlighter>& rules) {
    std::vector<CompiledRule> out;
    for (const auto& r : rules) out.push_back(compile_rule(r));
    return out;
}

// Plays the ingestion task: searches new text, and answers the re-searches the tab asked for,
// with the rules the tab applied.
struct Task {
    TabHarness& h;
    std::uint64_t generation = 0;

    void read(const std::string& text) {
        answer();
        SearchResult r = search(text, compiled(h.tab().applied_rules()), false);
        r.generation = generation;
        h.handle(test::data_msg(std::move(r)));
    }
    void answer() {
        for (RulesUpdate& update : h.take_updates()) {
            generation = update.generation;
            if (!update.text) continue;
            SearchResult r = search_snapshot(*update.text, compiled(h.tab().applied_rules()));
            r.full_rescan = true;
            r.first_line = update.text->first_line();
            r.generation = update.generation;
            h.handle(test::data_msg(std::move(r)));
        }
    }
};

std::string pane_text(LogTextView& view) {
    const LineProjection& lines = view.pane_lines();
    return lines.empty() ? "" : lines.text({lines.first_line(), 0}, {lines.end_line(), 0}) + "\n";
}

std::string accessible_text(GtkWidget* widget) {
    AtkObject* a = gtk_widget_get_accessible(widget);
    gchar* text = atk_text_get_text(ATK_TEXT(a), 0, -1);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

TEST(MatchesPane, ExcludeRulesHideShownLinesAtOnceAndShowThemAgain) {
    auto err = rule("Err", "error");
    TabHarness h(std::vector<Highlighter>{err});
    Task task{h};
    task.read("a error\nDEBUG error\nb\n");
    ASSERT_EQ(h.text(), "a error\nDEBUG error\nb\n");
    EXPECT_EQ(h.label(err), "Err (2)");

    auto debug = rule("Debug", "DEBUG");
    debug.ruleType = RULE_TYPE_EXCLUDE;
    h.tab().apply_rules({err, debug});
    task.answer();
    EXPECT_EQ(h.text(), "a error\nb\n");
    // The counters count the lines shown; the gutter keeps the store's numbers.
    EXPECT_EQ(h.label(err), "Err (1)");
    EXPECT_EQ(h.text_view().shown().store_line(1).value, 2u);

    task.read("DEBUG c\nd error\n");
    EXPECT_EQ(h.text(), "a error\nb\nd error\n");
    EXPECT_EQ(h.label(err), "Err (2)");

    // Changing the rule shows what it no longer matches before the re-search is in.
    debug.regex = "c$";
    h.tab().apply_rules({err, debug});
    EXPECT_EQ(h.text(), "a error\nDEBUG error\nb\nDEBUG c\nd error\n");
    task.answer();
    EXPECT_EQ(h.text(), "a error\nDEBUG error\nb\nd error\n");
    EXPECT_EQ(h.label(err), "Err (3)");

    h.tab().apply_rules({err});
    EXPECT_EQ(h.text(), "a error\nDEBUG error\nb\nDEBUG c\nd error\n");
    // Nothing was dropped from the store.
    EXPECT_EQ(h.text_view().store().line_count(), 5u);
}

TEST(MatchesPane, ListsTheChosenRulesLinesLiveAndJumpsToThem) {
    auto err = rule("Err", "error");
    auto warn = rule("Warn", "warn");
    TabHarness h(std::vector<Highlighter>{err, warn});
    Task task{h};
    task.read("1 error\n2 warn\n3 ok\n4 error warn\n");

    MatchesPane& pane = h.tab().matches_pane();
    h.handle(view_msg_of(view_msg::SelectRule{err.id_text()}));
    h.handle(view_msg_of(view_msg::ShowMatches{true}));
    EXPECT_TRUE(pane.shown());
    EXPECT_EQ(pane_text(h.text_view()), "1 error\n4 error warn\n");
    EXPECT_EQ(pane.header().get_text(), "Err — 2 lines");
    GtkWidget* pane_widget = h.text_view().pane_text().gobj();
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(pane_widget)), "Matching lines");
    // As the text's accessible: each line ended by a line feed.
    EXPECT_EQ(accessible_text(pane_widget), "1 error\n4 error warn\n");

    // Lines that arrive and match come in at once.
    task.read("5 error\n6 ok\n");
    EXPECT_EQ(pane_text(h.text_view()), "1 error\n4 error warn\n5 error\n");
    EXPECT_EQ(pane.header().get_text(), "Err — 3 lines");

    // The toolbar's choice and the header's choose what is listed.
    h.handle(view_msg_of(view_msg::SelectRule{warn.id_text()}));
    EXPECT_EQ(pane_text(h.text_view()), "2 warn\n4 error warn\n");
    pane.source_combo().set_active(1);
    h.deliver();
    EXPECT_EQ(pane_text(h.text_view()), "1 error\n2 warn\n4 error warn\n5 error\n");
    EXPECT_EQ(pane.header().get_text(), "All highlight rules — 4 lines");
    h.place_caret({2, 0});
    h.handle(tab_msg::TextViewMsg{text_view_msg::SetBookmark{11}});
    pane.source_combo().set_active(2);
    h.deliver();
    EXPECT_EQ(pane_text(h.text_view()), "3 ok\n");
    pane.source_combo().set_active(0);
    h.deliver();

    // A jump from the pane: the text's caret on the line, the rule's match on it selected.
    h.text_view().pane_show_line(3);
    h.handle(view_msg_of(view_msg::PaneJump{}));
    EXPECT_EQ(h.text_view().caret(), (TextPos{3, 0}));
    ASSERT_TRUE(h.text_view().text().selected_match());
    EXPECT_EQ(h.text_view().text().selected_match()->line, 3u);
    EXPECT_EQ(h.text_view().text().selected_match()->start, 8u);
    // Prev and Next move the pane's caret along.
    h.handle(view_msg_of(view_msg::PrevMatch{}));
    EXPECT_EQ(h.text_view().pane_caret_line(), 1u);

    // An exclude rule and a clear keep the pane to what the text shows.
    auto hide = rule("Hide", "^2");
    hide.ruleType = RULE_TYPE_EXCLUDE;
    h.tab().apply_rules({err, warn, hide});
    task.answer();
    EXPECT_EQ(pane_text(h.text_view()), "4 error warn\n");
    h.handle(view_msg_of(view_msg::Clear{}));
    EXPECT_EQ(pane_text(h.text_view()), "");
    EXPECT_EQ(pane.header().get_text(), "Warn — 0 lines");

    h.handle(view_msg_of(view_msg::ShowMatches{false}));
    EXPECT_FALSE(pane.shown());
    EXPECT_TRUE(h.text_view().pane_lines().empty());
}

TEST(MatchesPane, CountsAreGroupedByThousands) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {1204, "1,204"}, {123456, "123,456"}, {1234567, "1,234,567"}};
    for (auto [n, text] : cases) EXPECT_EQ(grouped_number(n), text) << n;
}

}  // namespace
}  // namespace corvane
