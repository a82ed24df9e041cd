// The tab's Rules window and its editor: edits made there reach the toolbar, the tags and the
// ingestion task when the window is closed; the search writes the search rule's pattern.

#include "view_tab_harness.hpp"

namespace corvane {
namespace {

using test::chunk;
using test::data_msg;
using test::rule;
using test::TabHarness;
using test::view_msg_of;

std::optional<std::string> search_pattern(LogView& tab) {
    auto rules = std::get<std::vector<Highlighter>>(tab.rule_list().get_highlighter());
    for (const auto& r : rules)
        if (r.id_text() == SEARCH_RULE_ID) return r.regex;
    ADD_FAILURE() << "no search rule";
    return std::nullopt;
}

TEST(ViewRulesWindow, OpensOnceAndClosingAppliesTheEditedRules) {
    TabHarness h(get_default_highlighters());
    h.take_updates();
    h.handle(data_msg(chunk("one\ntwo\n")));

    EXPECT_EQ(h.tab().rules_window(), nullptr);
    h.handle(view_msg_of(view_msg::ShowRules{}));
    Gtk::Dialog* window = h.tab().rules_window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::pump_until([&] { return window->get_mapped(); }));
    EXPECT_EQ(window->get_title(), "Rules");
    EXPECT_TRUE(window->get_modal());
    EXPECT_TRUE(h.tab().rule_list().widget().is_ancestor(*window));

    // A rule added in the editor takes effect only when the window is closed.
    Highlighter added = rule("Two", "two");
    h.tab().rule_list().add(added);
    h.deliver();
    EXPECT_TRUE(h.take_updates().empty());

    window->close();  // as the title bar's close button does
    ASSERT_TRUE(test::pump_until([&] { return !window->get_visible(); }));
    h.deliver();  // the ApplyRules the window sent
    EXPECT_EQ(h.label(added), "Two");
    auto updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].added, std::vector<Highlighter>{added});
    ASSERT_TRUE(updates[0].text);
    EXPECT_EQ(updates[0].text->text(), "one\ntwo\n");  // the text shown so far is searched again

    // The task answers; the old text is coloured and counted once.
    SearchResult rescan = chunk("", {{added.id_text(), {{1, 0, 3}}}}, updates[0].generation);
    rescan.full_rescan = true;
    h.handle(data_msg(rescan));
    EXPECT_EQ(h.label(added), "Two (1)");
    EXPECT_EQ(h.tagged(added.id_text()), std::vector<std::string>{"1:0-3"});

    // Opening it again shows the same window.
    h.handle(view_msg_of(view_msg::ShowRules{}));
    EXPECT_EQ(h.tab().rules_window(), window);
    EXPECT_TRUE(test::pump_until([&] { return window->get_mapped(); }));
    window->close();
    h.deliver();
}

TEST(ViewRulesWindow, SearchWritesTheSearchRulePatternIntoTheEditor) {
    TabHarness h(get_default_highlighters());
    h.take_updates();
    h.handle(view_msg_of(view_msg::SearchTextChanged{"abc"}));
    h.handle(view_msg_of(view_msg::Search{}));
    EXPECT_EQ(search_pattern(h.tab()), "(?i).*abc.*");
    auto updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0].changed.size(), 1u);
    EXPECT_EQ(updates[0].changed[0].regex, "(?i).*abc.*");

    h.handle(view_msg_of(view_msg::ClearSearch{}));
    EXPECT_EQ(search_pattern(h.tab()), std::nullopt);

    // An empty search text disables the search rule as well.
    h.handle(view_msg_of(view_msg::SearchTextChanged{""}));
    h.handle(view_msg_of(view_msg::Search{}));
    EXPECT_EQ(search_pattern(h.tab()), std::nullopt);
}

}  // namespace
}  // namespace corvane
