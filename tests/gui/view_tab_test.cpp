// The log tab: creation, Data handling (offsets, tags at byte ranges, counters), rule
// application and counters, Clear/ClearText, follow, closing, a source that cannot be opened.

#include "view_tab_harness.hpp"

#include "app/open_log_reader.hpp"

#include "runtime/logging.hpp"

#include <spdlog/sinks/ringbuffer_sink.h>

#include <algorithm>

namespace corvane {
namespace {

using test::chunk;
using test::data_msg;
using test::rule;
using test::TabHarness;
using test::view_msg_of;

// A std::string copy of SEARCH_RULE_ID, so the expectations below compare against one fixed id.
const std::string SEARCH_ID(SEARCH_RULE_ID);

TEST(ViewTab, NewTabShowsTheSearchRuleAndSendsEveryRuleOnce) {
    auto defaults = get_default_highlighters();
    TabHarness h(defaults);

    // A new tab selects the search rule in three places at once: the combo, the tab and the match
    // navigation.
    EXPECT_EQ(h.toolbar().rule_combo().get_active_id(), SEARCH_ID);
    EXPECT_EQ(h.tab().selected_rule_id(), SEARCH_ID);
    EXPECT_EQ(h.navigation().rule_id(), SEARCH_ID);
    // Labels carry no count yet because nothing has matched; the search rule comes first, ahead of
    // the defaults.
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"Search", "Error", "Warning"}));

    auto& view = h.text_view();
    // With three rules below it, the selected match takes rank 3, the highest, so it paints over
    // any rule range it overlaps.
    EXPECT_EQ(view.paint_rank(CURRENT_CURSOR_TAG), 3u);
    // The system rule sits just below the selected match; the others below it.
    EXPECT_EQ(view.paint_rank(SEARCH_ID), 2u);
    // Non-system rules only have to rank below the search rule; their order among themselves is
    // not checked.
    for (const auto& r : defaults) {
        if (!r.isSystem) {
            ASSERT_TRUE(view.paint_rank(r.id_text()));
            EXPECT_LT(*view.paint_rank(r.id_text()), 2u);
        }
    }


    // Exactly one initial update carries all three rules as added and no text, since the tab has
    // nothing to re-search yet.
    auto updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].added.size(), 3u);
    EXPECT_TRUE(updates[0].removed.empty());
    EXPECT_TRUE(updates[0].changed.empty());
    EXPECT_FALSE(updates[0].text.has_value());
    // The added list must arrive sorted by rule id.
    EXPECT_TRUE(std::is_sorted(updates[0].added.begin(), updates[0].added.end(),
                               [](auto& a, auto& b) { return a.id < b.id; }));
    // Creating the tab sends nothing through the UI channel; the rules go only over the rule
    // channel.
    EXPECT_TRUE(h.take_sent().empty());
}

TEST(ViewTab, EmptyRuleListGivesATabWithoutRules) {
    TabHarness h(std::vector<Highlighter>{});
    EXPECT_TRUE(h.labels().empty());
    EXPECT_EQ(h.text_view().paint_rank(CURRENT_CURSOR_TAG), 0u);  // nothing below the selected match
    EXPECT_TRUE(h.take_updates().empty());  // nothing changed, nothing to tell the task
}

TEST(ViewTab, RulesAddedToATabCreatedWithoutRulesSearchItsText) {
    TabHarness h(std::vector<Highlighter>{});
    h.handle(data_msg(chunk("abc\n")));
    auto a = rule("A", "b");
    h.tab().apply_rules({a});
    auto updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    // The update lists only the new rule as added, because there was nothing to change or remove.
    EXPECT_EQ(updates[0].added, std::vector<Highlighter>{a});
    ASSERT_TRUE(updates[0].text);
    EXPECT_EQ(updates[0].text->text(), "abc\n");  // the text shown so far is searched with the new rule
    EXPECT_EQ(h.labels(), std::vector<std::string>{"A"});
}

TEST(ViewTab, DataAppendsAtTheLastLineAndTagsExactByteRanges) {
    auto a = rule("A", "x");
    auto b = rule("B", "y");
    TabHarness h(std::vector<Highlighter>{a, b});
    const std::string A = a.id_text(), B = b.id_text();

    // First chunk: offset 0. "é" and "日" are multi-byte, so byte and character offsets differ.
    h.handle(data_msg(chunk("é x\n日本 y x\n", {{A, {{0, 3, 4}, {1, 9, 10}}}, {B, {{1, 7, 8}}}})));
    EXPECT_EQ(h.text(), "é x\n日本 y x\n");
    EXPECT_EQ(h.tagged(A), (std::vector<std::string>{"0:3-4", "1:9-10"}));
    EXPECT_EQ(h.tagged(B), (std::vector<std::string>{"1:7-8"}));

    // Eight more lines make ten complete lines; the next chunk continues at line 10.
    std::string filler;
    for (int i = 0; i < 8; ++i) filler += "line\n";
    h.handle(data_msg(chunk(filler)));
    // Match lines in a chunk count from the chunk's own first line. The tab adds the ten lines
    // already stored, so {0,3,4} becomes {10,3,4}.
    h.handle(data_msg(chunk("ab x\n", {{A, {{0, 3, 4}}}})));
    EXPECT_EQ(h.rule_matches(A).back(), (MatchPos{10, 3, 4}));
    EXPECT_EQ(h.tagged(A).back(), "10:3-4");

    // A re-search result: no text, lines counted from the first line, only tags and entries.
    std::string before = h.text();
    SearchResult rescan = chunk("", {{B, {{0, 0, 2}}}});
    rescan.full_rescan = true;
    h.handle(data_msg(rescan));
    EXPECT_EQ(h.text(), before);
    EXPECT_EQ(h.tagged(B), (std::vector<std::string>{"0:0-2", "1:7-8"}));
    EXPECT_EQ(h.rule_matches(B).size(), 2u);

    EXPECT_EQ(h.label(a), "A (3)");
    // B counts its first-chunk match plus the re-search one. Further down, 61 bytes is 5 for "é
    // x", 11 for "日本 y x", 40 for the filler and 5 for "ab x", newlines included, over 2+8+1
    // lines.
    EXPECT_EQ(h.label(b), "B (2)");

    // The toolbar says how big the text is, soon after lines came in.
    EXPECT_TRUE(test::pump_until([&] { return h.toolbar().text_size().get_text() == "61 bytes, 11 lines"; }))
        << h.toolbar().text_size().get_text();
}

TEST(ViewTab, MatchesOfUnknownOrHiddenRulesAreNeitherCountedNorColoured) {
    auto shown = rule("Shown", "s");
    auto excluded = rule("Gone", "g");
    excluded.ruleType = RULE_TYPE_EXCLUDE;
    TabHarness h(std::vector<Highlighter>{shown, excluded});
    h.handle(view_msg_of(view_msg::ClearSearch{}));  // first application drops the exclude row
    ASSERT_EQ(h.labels(), (std::vector<std::string>{"Shown"}));

    // A fresh id from a rule the tab was never given.
    const std::string unknown = rule("x", "x").id_text();
    h.handle(data_msg(chunk("s g u\n", {{shown.id_text(), {{0, 0, 1}}},
                                        {excluded.id_text(), {{0, 2, 3}}},
                                        {unknown, {{0, 4, 5}}}})));
    // Only the shown rule's match is counted. The exclude rule has no row and the unknown id has
    // none either, so neither adds a label or a count.
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"Shown (1)"}));
    EXPECT_TRUE(h.rule_matches(unknown).empty());  // an answer naming a rule that is gone
    EXPECT_TRUE(h.tagged(unknown).empty());
}

TEST(ViewTab, PositionsOutsideTheTextAreClampedNotPassedToTheBuffer) {
    // A re-search computed before the user cleared the view refers to text that is gone.
    auto a = rule("A", "x");
    TabHarness h(std::vector<Highlighter>{a});
    h.handle(data_msg(chunk("日本\n")));
    // There are three stale positions: one inside the first three-byte character, one running past
    // the line's six bytes, and one on a line that does not exist. Only 3-6 survives, from the
    // second character to the line end.
    SearchResult stale = chunk("", {{a.id_text(), {{0, 1, 2}, {0, 4, 99}, {7, 0, 3}}}});
    stale.full_rescan = true;
    h.handle(data_msg(stale));
    EXPECT_EQ(h.tagged(a.id_text()), (std::vector<std::string>{"0:3-6"}));
    EXPECT_EQ(h.text(), "日本\n");
}

TEST(ViewTab, CounterLabels) {
    // The first rule is named Search and the second has no name, so that the fallback label can be
    // checked.
    TabHarness h(std::vector<Highlighter>{rule("Search", std::nullopt), rule(nullptr, "u")});
    auto& tb = h.toolbar();
    auto row = *tb.store()->children().begin();
    struct Case {
        std::int32_t count;
        const char* label;
    };
    // Zero and negative counts show the bare name. get_cnt returns the value exactly as set, -1
    // included.
    for (auto c : {Case{0, "Search"}, Case{3, "Search (3)"}, Case{-1, "Search"},
                   Case{2147483647, "Search (2147483647)"}}) {
        tb.set_cnt(row, c.count);
        EXPECT_EQ(Glib::ustring(row[tb.columns().label]), c.label);
        EXPECT_EQ(tb.get_cnt(row), c.count);
    }
    // Counts saturate instead of wrapping to negative numbers.
    tb.add_cnt(row, 5);
    EXPECT_EQ(tb.get_cnt(row), 2147483647);

    auto unnamed = *std::next(tb.store()->children().begin());
    tb.set_cnt(unnamed, 2);
    // A rule without a name is labelled "Unnamed rule", and the count is appended as usual.
    EXPECT_EQ(Glib::ustring(unnamed[tb.columns().label]), "Unnamed rule (2)");

    // clear_counts strips every count suffix, and on an empty store it does nothing.
    tb.clear_counts();
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"Search", "Unnamed rule"}));
    TabHarness empty(std::vector<Highlighter>{});
    empty.toolbar().clear_counts();
    EXPECT_TRUE(empty.labels().empty());
}

// The tab's rules are changed through the rule list and applied as the Rules window does.
class ViewTabRules : public ::testing::Test {
protected:
    Highlighter a = rule("A", "a");
    Highlighter b = rule("B", "b");
    // Declared after a and b, so both are built before the harness is constructed from them.
    TabHarness h{std::vector<Highlighter>{a, b}};

    // Each test starts with the initial update drained and one chunk counted: A matches once, and
    // B twice on two lines.
    void SetUp() override {
        h.take_updates();
        h.handle(data_msg(chunk("a b\nb\n", {{a.id_text(), {{0, 0, 1}}},
                                            {b.id_text(), {{0, 2, 3}, {1, 0, 1}}}})));
        ASSERT_EQ(h.labels(), (std::vector<std::string>{"A (1)", "B (2)"}));
    }
    // Applies the rules as the Rules window does, then delivers whatever the tab sent in response,
    // so labels and tags are settled before the checks.
    void apply(std::vector<Highlighter> rules) {
        h.tab().apply_rules(std::move(rules));
        h.deliver();
    }
    // Plays the task: answers a re-search request with the true matches of the rules.
    void answer_research(const RulesUpdate& update,
                         std::map<std::string, std::vector<MatchPos>> matches) {
        ASSERT_TRUE(update.text.has_value());
        SearchResult r = chunk("", std::move(matches), update.generation);
        r.full_rescan = true;
        h.handle(data_msg(r));
    }
};

TEST_F(ViewTabRules, RenameAndColourChangesKeepCountsAndSendNothing) {
    Highlighter renamed = a;
    renamed.name = "Alpha";
    Highlighter recoloured = b;
    recoloured.color = "rgba(9,9,9,1)";
    // Name and colour are not searched, so no update goes to the task and both counts are kept.
    apply({renamed, recoloured});
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"Alpha (1)", "B (2)"}));
    EXPECT_TRUE(h.take_updates().empty());
    auto painted = h.text_view().text().run_at(0, 2).background;
    ASSERT_TRUE(painted);
    EXPECT_EQ(Gdk::RGBA(gdk_rgba_to_string(&*painted)).to_string(), "rgb(9,9,9)");

    // Dropping the name falls back to the "Unnamed rule" label while keeping the count.
    renamed.name.reset();
    apply({renamed, recoloured});
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"Unnamed rule (1)", "B (2)"}));
}

TEST_F(ViewTabRules, PatternChangeRecountsEveryRuleFromTheReSearch) {
    Highlighter changed = a;
    changed.regex = "b";
    // Changing one rule's pattern clears the counters of every rule, not only the changed one,
    // until the re-search answer arrives.
    apply({changed, b});
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(h.rule_matches(a.id_text()).empty());
    EXPECT_TRUE(h.tagged(a.id_text()).empty());
    EXPECT_EQ(h.tagged(b.id_text()).size(), 2u);  // unchanged rules keep their colour

    auto updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].changed, std::vector<Highlighter>{changed});
    EXPECT_TRUE(updates[0].added.empty() && updates[0].removed.empty());
    ASSERT_TRUE(updates[0].text);
    EXPECT_EQ(updates[0].text->text(), "a b\nb\n");

    answer_research(updates[0], {{a.id_text(), {{0, 2, 3}, {1, 0, 1}}},
                                 {b.id_text(), {{0, 2, 3}, {1, 0, 1}}}});
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A (2)", "B (2)"}));
    EXPECT_EQ(h.rule_matches(b.id_text()).size(), 2u);  // no duplicates
}

TEST_F(ViewTabRules, AddingAndRemovingRulesUpdatesRowsAndTags) {
    Highlighter c = rule("C", "b");
    // Adding C also clears the counters of A and B, since the re-search recounts every rule.
    apply({a, b, c});
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A", "B", "C"}));
    auto updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].added, std::vector<Highlighter>{c});
    answer_research(updates[0], {{a.id_text(), {{0, 0, 1}}},
                                 {b.id_text(), {{0, 2, 3}, {1, 0, 1}}},
                                 {c.id_text(), {{0, 2, 3}, {1, 0, 1}}}});
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A (1)", "B (2)", "C (2)"}));
    EXPECT_EQ(h.tagged(c.id_text()).size(), 2u);

    // Removing B drops its row and its paint rank, and the update names only B's id as removed.
    apply({a, c});
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A", "C"}));
    EXPECT_FALSE(h.text_view().paint_rank(b.id_text()));
    updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].removed, std::vector<std::string>{b.id_text()});
}

TEST_F(ViewTabRules, ExcludeRuleIsListedUntilTheFirstApplication) {
    Highlighter ex = rule("Ex", "z");
    ex.ruleType = RULE_TYPE_EXCLUDE;
    // A separate tab is needed so the exclude rule can be seen before any application has
    // happened.
    TabHarness t(std::vector<Highlighter>{a, ex});
    EXPECT_EQ(t.labels(), (std::vector<std::string>{"A", "Ex"}));
    // ClearSearch counts as the first application, and it drops the exclude row.
    t.handle(view_msg_of(view_msg::ClearSearch{}));
    EXPECT_EQ(t.labels(), (std::vector<std::string>{"A"}));

    // Turning a highlight rule into an exclude rule removes its row; back appends it anew.
    Highlighter b_ex = b;
    b_ex.ruleType = RULE_TYPE_EXCLUDE;
    apply({a, b_ex});
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A"}));
    apply({a, b});
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(ViewTabRules, SearchAndClearSearchSetTheSearchRulesPattern) {
    TabHarness t(get_default_highlighters());
    t.take_updates();
    t.handle(view_msg_of(view_msg::SearchTextChanged{"a.b"}));
    EXPECT_TRUE(t.take_updates().empty());  // nothing is searched before Enter
    t.handle(view_msg_of(view_msg::Search{}));
    auto updates = t.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0].changed.size(), 1u);
    // The regex toggle starts on, so "a.b" goes in unescaped, wrapped in (?i).* and .* to match a
    // whole line case-insensitively.
    EXPECT_EQ(updates[0].changed[0].regex, "(?i).*a.b.*");

    t.handle(view_msg_of(view_msg::ClearSearch{}));
    updates = t.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    // Clearing sets the search rule's pattern to none instead of removing the rule.
    EXPECT_EQ(updates[0].changed[0].regex, std::nullopt);
    EXPECT_EQ(t.tab().search_text(), "a.b");  // the stored text stays
}

TEST_F(ViewTabRules, ClearAndClearTextKeepBookmarks) {
    h.place_caret({1, 0});
    h.text_view().set_bookmark(12);
    ASSERT_EQ(h.text_view().bookmarks().size(), 1u);

    // Clear empties the text, counters and matches, but keeps the rule rows and the bookmark.
    h.handle(view_msg_of(view_msg::Clear{}));
    EXPECT_EQ(h.text(), "");
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(h.any_matches());
    EXPECT_EQ(h.text_view().bookmarks().size(), 1u);

    h.handle(data_msg(chunk("a\n", {{a.id_text(), {{0, 0, 1}}}})));
    // ClearText empties the text and matches like Clear does, but it leaves the counters alone.
    h.handle(tab_msg::TextViewMsg{text_view_msg::ClearText{}});
    EXPECT_EQ(h.text(), "");
    EXPECT_EQ(h.labels(), (std::vector<std::string>{"A (1)", "B"}));  // counters stay
    EXPECT_FALSE(h.any_matches());
    EXPECT_EQ(h.text_view().bookmarks().size(), 1u);
    h.handle(tab_msg::TextViewMsg{text_view_msg::GotoBookmark{12}});  // clamped, harmless
}

TEST(ViewTab, FollowOnAndOffTwiceIsHarmlessAndKeepsTheEndInView) {
    TabHarness h(get_default_highlighters());
    std::string lines;
    for (int i = 0; i < 500; ++i) lines += "line " + std::to_string(i) + "\n";
    // The sequence of repeated and toggled FollowTail messages ends on true, and following must
    // reflect only that last one.
    for (bool on : {true, true, false, false, true}) h.handle(view_msg_of(view_msg::FollowTail{on}));
    EXPECT_TRUE(h.text_view().following());
    h.handle(data_msg(chunk(lines)));
    GtkAdjustment* adj = h.text_view().text().vadjustment();
    // Waits until the text is taller than the page and the scroll position has reached the bottom,
    // allowing one pixel of slack.
    EXPECT_TRUE(test::pump_until([&] {
        return gtk_adjustment_get_upper(adj) > gtk_adjustment_get_page_size(adj) &&
               gtk_adjustment_get_value(adj) + gtk_adjustment_get_page_size(adj) >= gtk_adjustment_get_upper(adj) - 1;
    }));

    h.handle(view_msg_of(view_msg::FollowTail{false}));
    EXPECT_FALSE(h.text_view().following());
    // With follow off, a view scrolled to the top must stay there when more lines arrive.
    gtk_adjustment_set_value(adj, 0);
    h.handle(data_msg(chunk(lines)));
    test::pump_idle();
    EXPECT_EQ(gtk_adjustment_get_value(adj), 0);
}

TEST(ViewTab, ToolbarWidgetsSendTheirMessages) {
    TabHarness h(get_default_highlighters());
    auto& tb = h.toolbar();
    // Each widget is driven once in a fixed order, and the messages must come back in that same
    // order.
    tb.search_entry().set_text("abc");
    // The regex toggle starts on, so one click sends SearchRegexChanged with on set to false.
    tb.regex_button().clicked();
    tb.search_button().clicked();
    tb.prev_button().clicked();
    tb.next_button().clicked();
    tb.rules_button().clicked();
    tb.follow_button().clicked();
    tb.clear_button().clicked();
    // Index 1 in the combo is the first rule after Search.
    tb.rule_combo().set_active(1);
    auto sent = h.take_sent();
    std::vector<std::size_t> kinds;
    // Only the variant indexes are compared here; the payloads that matter are checked separately
    // below.
    for (auto& m : sent) kinds.push_back(std::get<tab_msg::ViewMsg>(m).msg.index());
    using VM = ViewMessage;
    EXPECT_EQ(kinds, (std::vector<std::size_t>{
                         VM(view_msg::SearchTextChanged{}).index(), VM(view_msg::SearchRegexChanged{}).index(),
                         VM(view_msg::Search{}).index(), VM(view_msg::PrevMatch{}).index(),
                         VM(view_msg::NextMatch{}).index(), VM(view_msg::ShowRules{}).index(),
                         VM(view_msg::FollowTail{}).index(), VM(view_msg::Clear{}).index(),
                         VM(view_msg::SelectRule{}).index()}));
    EXPECT_EQ(std::get<view_msg::SearchTextChanged>(std::get<tab_msg::ViewMsg>(sent[0]).msg).text, "abc");
    EXPECT_FALSE(std::get<view_msg::SearchRegexChanged>(std::get<tab_msg::ViewMsg>(sent[1]).msg).on);
    EXPECT_TRUE(std::get<view_msg::FollowTail>(std::get<tab_msg::ViewMsg>(sent[6]).msg).on);
    EXPECT_EQ(std::get<view_msg::SelectRule>(std::get<tab_msg::ViewMsg>(sent[8]).msg).rule_id,
              Glib::ustring(tb.store()->children()[1][tb.columns().id]));
}

TEST(ViewTab, ASourceThatCannotBeOpenedGivesAnEmptyWorkingTab) {
    auto logger = logging::get("corvane::log_text_view");
    // A ring buffer sink of 16 records catches the text view logger's output, and the level is
    // lowered to trace so no record is filtered out.
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
    auto old_level = logger->level();
    // The sink and the level are restored after the block; otherwise later tests would keep
    // logging into this buffer.
    logger->sinks().push_back(sink);
    logger->set_level(spdlog::level::trace);

    {
        LogView::Options program;
        program.open_reader = open_log_reader;
        // With explicit options the harness installs neither the IdleReader nor its task starter,
        // so the program's open_log_reader meets the missing path.
        TabHarness h(std::nullopt, program);  // the program's reader: the path is missing
        h.handle(view_msg_of(view_msg::SearchTextChanged{"x"}));
        h.handle(view_msg_of(view_msg::Search{}));
        h.handle(view_msg_of(view_msg::Clear{}));
        h.handle(view_msg_of(view_msg::NextMatch{}));
        EXPECT_EQ(h.text(), "");
        // Closed inside the block so that its log records land before the sink is removed.
        h.close();
    }
    logger->sinks().pop_back();
    logger->set_level(old_level);

    auto records = sink->last_formatted();
    auto has = [&](const std::string& prefix) {
        return std::any_of(records.begin(), records.end(),
                           [&](const std::string& r) { return r.find(prefix) != std::string::npos; });
    };
    // Both the failure to open the file and the failed quit message on close must show up in the
    // log.
    EXPECT_TRUE(has("Could not open file: "));
    EXPECT_TRUE(has("Could not send quit msg: "));
}

TEST(ViewTab, CloseSendsTheStopRequest) {
    TabHarness h(get_default_highlighters());
    // The initial update is drained first, so the Stop poll is the very next thing the receiver
    // yields.
    h.take_updates();
    h.tab().close();
    EXPECT_TRUE(h.stop_received());
}

}  // namespace
}  // namespace corvane
