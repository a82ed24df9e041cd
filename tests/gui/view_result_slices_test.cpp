// Large texts go into the view in slices: the slices must add up to exactly the whole result.

#include "view_tab_harness.hpp"

#include "view/result_slices.hpp"

namespace corvane {
namespace {

TEST(ViewSlices, SlicesAddUpToTheWholeResult) {
    // Lines of varying length, one longer than a slice, and multi-byte text.
    std::string text;
    SearchResult whole;
    for (std::uint32_t i = 0; i < 400; ++i) {
        std::string line = "ä line " + std::to_string(i) + std::string(i == 200 ? 300 : i % 37, 'x');
        if (i % 3 == 0) whole.matches["r"].push_back({i, 0, 2});
        if (i % 5 == 0) whole.matches["s"].push_back({i, 3, 7});
        text += line + "\n";
    }
    whole.text = text;
    whole.matches["empty"];
    whole.generation = 7;

    auto slices = split_into_slices(whole, 100);
    ASSERT_GT(slices.size(), 10u);
    std::string joined;
    std::map<std::string, std::vector<MatchPos>> rebuilt;
    std::uint32_t line = 0;
    for (const auto& s : slices) {
        EXPECT_EQ(s.generation, 7u);
        EXPECT_FALSE(s.full_rescan);
        EXPECT_EQ(s.text.back(), '\n');
        if (s.text.size() > 100) {
            EXPECT_EQ(std::count(s.text.begin(), s.text.end(), '\n'), 1);  // one long line
        }
        for (const auto& [id, list] : s.matches)
            for (const auto& m : list) rebuilt[id].push_back({m.line + line, m.start, m.end});
        joined += s.text;
        line += static_cast<std::uint32_t>(std::count(s.text.begin(), s.text.end(), '\n'));
    }
    EXPECT_EQ(joined, text);
    EXPECT_EQ(rebuilt["r"], whole.matches["r"]);
    EXPECT_EQ(rebuilt["s"], whole.matches["s"]);
    EXPECT_TRUE(slices.front().matches.count("empty"));
}

TEST(ViewSlices, ALargeChunkIsCompleteBeforeTheNextMessageIsHandled) {
    Highlighter a = test::rule("A", "a");
    test::TabHarness h(std::vector<Highlighter>{a});
    std::string text;
    std::vector<MatchPos> matches;
    for (std::uint32_t i = 0; i < 20000; ++i) {
        text += "a line of text " + std::to_string(i) + "\n";
        if (i % 1000 == 999) matches.push_back({i, 0, 1});
    }
    ASSERT_GT(text.size(), 256u * 1024);
    h.tab().handle(test::data_msg(test::chunk("first\n")));
    h.tab().handle(test::data_msg(test::chunk(text, {{a.id_text(), matches}})));
    EXPECT_TRUE(h.text_view().has_pending());
    // Navigation right away (no main-loop iteration in between) sees the whole chunk.
    h.tab().handle(test::view_msg_of(view_msg::SelectRule{a.id_text()}));
    h.tab().handle(test::view_msg_of(view_msg::PrevMatch{}));
    EXPECT_FALSE(h.text_view().has_pending());
    EXPECT_EQ(h.text(), "first\n" + text);
    ASSERT_EQ(h.text_view().matches().at(a.id_text()).size(), 20u);
    EXPECT_EQ(h.text_view().matches().at(a.id_text()).back(), (MatchPos{20000, 0, 1}));
    EXPECT_EQ(h.tagged(CURRENT_CURSOR_TAG), std::vector<std::string>{"20000:0-1"});
    EXPECT_EQ(h.label(a), "A (20)");
}

}  // namespace
}  // namespace corvane
