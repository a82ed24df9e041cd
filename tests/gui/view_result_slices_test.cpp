// Large texts, and re-searches with many matches, go into the view in slices: the slices must
// add up to exactly the whole result.

#include "view_tab_harness.hpp"

#include "view/result_slices.hpp"

#include <optional>
#include <set>

namespace corvane {
namespace {

TEST(ViewSlices, SlicesAddUpToTheWholeResult) {
    // Lines of varying length, one longer than a slice, and multi-byte text.
    std::string text;
    SearchResult whole;
    for (std::uint32_t i = 0; i < 400; ++i) {
        std::string line = "ä line " + std::to_string(i) + std::string(i == 200 ? 300 : i % 37, 'x');
        // Rule r matches every third line and s every fifth.
        if (i % 3 == 0) whole.matches["r"].push_back({i, 0, 2});
        if (i % 5 == 0) whole.matches["s"].push_back({i, 3, 7});
        text += line + "\n";
    }
    whole.text = text;
    // operator[] creates an empty list, checking that a rule with no matches still reaches the
    // slices.
    whole.matches["empty"];
    whole.generation = 7;

    // A copy is split so whole stays intact for the comparisons; 100 is the slice limit in bytes.
    auto slices = split_into_slices(SearchResult(whole), 100);
    ASSERT_GT(slices.size(), 10u);
    std::string joined;
    std::map<std::string, std::vector<MatchPos>> rebuilt;
    std::uint32_t line = 0;
    for (const auto& s : slices) {
        EXPECT_EQ(s.generation, 7u);
        EXPECT_FALSE(s.full_rescan);
        // Every slice ends with a line feed, so no line is cut between slices.
        EXPECT_EQ(s.text.back(), '\n');
        if (s.text.size() > 100) {
            EXPECT_EQ(std::count(s.text.begin(), s.text.end(), '\n'), 1);  // one long line
        }
        // Match lines in a slice count from the slice's first line; adding the lines of earlier
        // slices gives back whole-result line numbers.
        for (const auto& [id, list] : s.matches)
            for (const auto& m : list) rebuilt[id].push_back({m.line + line, m.start, m.end});
        joined += s.text;
        line += static_cast<std::uint32_t>(std::count(s.text.begin(), s.text.end(), '\n'));
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(rebuilt["r"], whole.matches["r"]);
    EXPECT_EQ(rebuilt["s"], whole.matches["s"]);
    EXPECT_TRUE(slices.front().matches.count("empty"));

    // A text that stays one slice (one line longer than a slice) is moved, not copied.
    SearchResult one;
    one.text = std::string(1000, 'y') + "\n";
    one.matches["r"].push_back({0, 1, 2});
    // The buffer's address shows whether the single slice took over the string or copied it.
    const char* data = one.text.data();
    auto single = split_into_slices(std::move(one), 100);
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].text.data(), data);
    EXPECT_EQ(single[0].matches["r"], (std::vector<MatchPos>{{0, 1, 2}}));
}

TEST(ViewSlices, ALargeChunkIsCompleteBeforeTheNextMessageIsHandled) {
    Highlighter a = test::rule("A", "a");
    test::TabHarness h(std::vector<Highlighter>{a});
    std::string text;
    std::vector<MatchPos> matches;
    for (std::uint32_t i = 0; i < 60000; ++i) {
        text += "a line of text " + std::to_string(i) + "\n";
        if (i % 1000 == 999) matches.push_back({i, 0, 1});
    }
    // More than 1 MiB, so the tab takes it in slices over several iterations rather than at once.
    ASSERT_GT(text.size(), 1024u * 1024);
    h.tab().handle(test::data_msg(test::chunk("first\n")));
    h.tab().handle(test::data_msg(test::chunk(text, {{a.id_text(), matches}})));
    // When handle returns, part of the big chunk is still waiting in the feed.
    EXPECT_TRUE(h.feed().has_pending());
    // Navigation right away (no main-loop iteration in between) sees the whole chunk.
    h.tab().handle(test::view_msg_of(view_msg::SelectRule{a.id_text()}));
    h.tab().handle(test::view_msg_of(view_msg::PrevMatch{}));
    EXPECT_FALSE(h.feed().has_pending());
    EXPECT_EQ(h.text(), "first\n" + text);
    ASSERT_EQ(h.rule_matches(a.id_text()).size(), 60u);
    EXPECT_EQ(h.rule_matches(a.id_text()).back(), (MatchPos{60000, 0, 1}));
    EXPECT_EQ(h.tagged(CURRENT_CURSOR_TAG), std::vector<std::string>{"60000:0-1"});
    EXPECT_EQ(h.label(a), "A (60)");
}

TEST(ViewSlices, RescanSlicesKeepWholeLinesAndAddUpToTheWholeResult) {
    SearchResult whole;
    whole.full_rescan = true;
    whole.generation = 3;
    for (std::uint32_t line = 0; line < 50; ++line) {
        whole.matches["r"].push_back({line, 0, 1});
        if (line == 20)  // one line with more matches than a slice holds
            for (std::uint64_t k = 0; k < 12; ++k) whole.matches["s"].push_back({line, 2 * k, 2 * k + 1});
    }
    whole.matches["empty"];

    // The limit here is a count of matches per slice; rescan slices carry no text.
    auto slices = split_rescan(whole, 5);
    ASSERT_GT(slices.size(), 5u);
    std::map<std::string, std::vector<MatchPos>> rebuilt;
    std::optional<std::uint32_t> last_line;
    for (const auto& slice : slices) {
        EXPECT_TRUE(slice.full_rescan);
        EXPECT_EQ(slice.generation, 3u);
        EXPECT_TRUE(slice.text.empty());
        std::set<std::uint32_t> lines;
        for (const auto& [id, list] : slice.matches)
            for (const auto& m : list) {
                rebuilt[id].push_back(m);
                lines.insert(m.line);
            }
        if (lines.empty()) continue;
        // Each slice's lowest line must be past the previous slice's highest, so one line's
        // matches never straddle two slices.
        EXPECT_TRUE(!last_line || *lines.begin() > *last_line) << "a line is cut between slices";
        last_line = *lines.rbegin();
        EXPECT_TRUE(match_count(slice) <= 5 || lines.size() == 1 || lines.count(20))
            << match_count(slice) << " matches";
    }
    EXPECT_EQ(rebuilt["r"], whole.matches["r"]);
    EXPECT_EQ(rebuilt["s"], whole.matches["s"]);
    EXPECT_TRUE(slices.front().matches.count("empty"));
    // An empty result still gives one slice.
    EXPECT_EQ(split_rescan(SearchResult{}, 5).size(), 1u);
}

TEST(ViewSlices, AReSearchColouringEveryLineIsAppliedOverSeveralIterations) {
    Highlighter a = test::rule("A", "a");
    test::TabHarness h(std::vector<Highlighter>{a});
    std::string text;
    for (std::uint32_t i = 0; i < 150000; ++i) text += "a line\n";
    h.tab().handle(test::data_msg(test::chunk(text)));
    // flush_pending applies everything waiting at once, and take_updates discards earlier updates
    // so only the one from the rule change is checked.
    h.feed().flush_pending();
    h.take_updates();

    // The pattern changes: the answer is a re-search that colours every line.
    Highlighter changed = a;
    changed.regex = "line";
    h.tab().apply_rules({changed});
    auto updates = h.take_updates();
    ASSERT_EQ(updates.size(), 1u);
    SearchResult rescan;
    rescan.full_rescan = true;
    rescan.generation = updates[0].generation;
    // Columns 2-6 are "line" within "a line", one match on each of the 150000 lines.
    for (std::uint32_t i = 0; i < 150000; ++i) rescan.matches[a.id_text()].push_back({i, 2, 6});
    h.tab().handle(test::data_msg(rescan));
    // The rescan must still be pending after handle returns, spread over later iterations.
    EXPECT_TRUE(h.feed().has_pending()) << "all 150000 matches applied in one iteration";
    // Runs the main loop until the feed has nothing left, then every line must carry the tag.
    EXPECT_TRUE(test::pump_until([&] { return !h.feed().has_pending(); }));
    EXPECT_EQ(h.tagged(a.id_text()).size(), 150000u);
    EXPECT_EQ(h.rule_matches(a.id_text()).size(), 150000u);
    EXPECT_EQ(h.label(a), "A (150000)");
}

}  // namespace
}  // namespace corvane
