#include "view_model/line_slice.hpp"
#include "view_model/overview_scale.hpp"
#include "view_model/overview_shade.hpp"
#include "view_model/paint_runs.hpp"
#include "view_model/rule_ranks.hpp"
#include "view_model/text_selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(PaintRuns, HighestRankedColouredRuleShows) {
    // Added in this order: plain 1, system 2, plain 3 (below 1), system 4 (above 2), plain 5
    // without a colour. Ranks, lowest first: 5 3 1 2 4, then the selected match.
    RuleRanks ranks;
    ranks.add(1, false, "red");
    ranks.add(2, true, "green");
    ranks.add(3, false, "blue");
    ranks.add(4, true, "yellow");
    ranks.add(5, false, std::nullopt);
    using Runs = std::vector<PaintRun>;
    struct Case {
        const char* name;
        std::vector<LineSpan> spans;
        Runs runs;
    };
    const Case cases[] = {
        {"no spans", {}, {}},
        {"one span", {{1, 2, 5}}, {{2, 5, 1}}},
        {"an earlier plain rule is above a later one", {{3, 0, 10}, {1, 4, 6}}, {{0, 4, 3}, {4, 6, 1}, {6, 10, 3}}},
        {"a system rule is above plain ones", {{2, 3, 8}, {1, 0, 10}}, {{0, 3, 1}, {3, 8, 2}, {8, 10, 1}}},
        {"a later system rule is above an earlier one", {{2, 0, 4}, {4, 2, 6}}, {{0, 2, 2}, {2, 6, 4}}},
        {"the selected match is above all", {{4, 0, 9}, {SELECTED_MATCH, 3, 5}}, {{0, 3, 4}, {3, 5, SELECTED_MATCH}, {5, 9, 4}}},
        {"a rule without a colour lets the one below show", {{5, 0, 4}, {3, 2, 6}}, {{2, 6, 3}}},
        {"unknown rules and empty spans paint nothing", {{77, 0, 4}, {1, 3, 3}}, {}},
        {"touching spans of one rule are one run", {{1, 0, 2}, {1, 2, 4}, {1, 6, 7}}, {{0, 4, 1}, {6, 7, 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(paint_runs(c.spans, ranks), c.runs) << c.name;
    // Clipped to a window of the line (a slice of a long line).
    EXPECT_EQ(paint_runs({{1, 0, 10}, {2, 12, 20}}, ranks, 5, 15), (Runs{{5, 10, 1}, {12, 15, 2}}));

    // A colour change keeps the rank; a removed rule paints nothing; adding it back puts it at
    // the bottom again.
    ranks.set_colour(3, "black");
    EXPECT_EQ(*ranks.colour(3), "black");
    EXPECT_EQ(paint_runs({{3, 0, 4}, {1, 0, 4}}, ranks), (Runs{{0, 4, 1}}));
    ranks.remove(1);
    EXPECT_EQ(paint_runs({{3, 0, 4}, {1, 0, 4}}, ranks), (Runs{{0, 4, 3}}));
    ranks.add(1, false, "red");
    EXPECT_EQ(paint_runs({{3, 0, 4}, {1, 0, 4}}, ranks), (Runs{{0, 4, 3}}));
}

TEST(TextSelection, KeysMoveTheCaret) {
    TextStore text;
    text.append("héllo wörld\n\nshort\nthe last line\n");
    const LineProjection store(text);
    TextSelection sel;
    auto at = [&](std::uint64_t line, std::uint64_t byte) { sel.place(store, {line, byte}, false); };
    struct Case {
        TextPos from;
        CaretMove move;
        TextPos to;
    };
    const Case cases[] = {
        {{0, 3}, CaretMove::CharLeft, {0, 1}},     // over "é"
        {{0, 1}, CaretMove::CharRight, {0, 3}},
        {{1, 0}, CaretMove::CharLeft, {0, 13}},    // to the end of the line above
        {{0, 13}, CaretMove::CharRight, {1, 0}},
        {{0, 0}, CaretMove::CharLeft, {0, 0}},     // at the start of the text
        {{3, 13}, CaretMove::CharRight, {3, 13}},  // at its end
        {{0, 9}, CaretMove::LineDown, {1, 0}},     // column 8 on an empty line
        {{3, 10}, CaretMove::LineUp, {2, 5}},      // past the end of a short line
        {{2, 2}, CaretMove::LineUp, {1, 0}},
        {{0, 4}, CaretMove::PageDown, {2, 3}},     // two lines down, same column
        {{3, 4}, CaretMove::PageDown, {3, 4}},     // at the last line: stays, column kept
        {{3, 0}, CaretMove::PageUp, {1, 0}},
        {{1, 0}, CaretMove::PageUp, {0, 0}},
        {{2, 3}, CaretMove::LineStart, {2, 0}},
        {{2, 3}, CaretMove::LineEnd, {2, 5}},
        {{2, 3}, CaretMove::TextStart, {0, 0}},
        {{2, 3}, CaretMove::TextEnd, {3, 13}},
    };
    for (const Case& c : cases) {
        at(c.from.line, c.from.byte);
        sel.move(store, c.move, 2, false);
        EXPECT_EQ(sel.caret(), c.to) << c.from.line << ":" << c.from.byte << " move " << static_cast<int>(c.move);
        EXPECT_TRUE(sel.empty());
    }

    // Up and down keep the column of the first step across a shorter line.
    at(3, 9);
    sel.move(store, CaretMove::LineUp, 2, false);
    sel.move(store, CaretMove::LineUp, 2, false);
    sel.move(store, CaretMove::LineUp, 2, false);
    EXPECT_EQ(sel.caret(), (TextPos{0, 11}));  // column 9 in "héllo wörld"

    // Shift keeps the anchor; the selection is read in text order.
    at(2, 3);
    sel.move(store, CaretMove::LineUp, 2, true);
    sel.move(store, CaretMove::LineUp, 2, true);
    EXPECT_EQ(sel.anchor(), (TextPos{2, 3}));
    EXPECT_EQ(sel.selected_text(store), "lo wörld\n\nsho");
    sel.place(store, {3, 3}, true);  // shift-click
    EXPECT_EQ(sel.selected_text(store), "rt\nthe");
}

TEST(TextSelection, ClicksSelectWordsLinesAndAll) {
    TextStore text;
    text.append("key=välue_1, next\nsecond\n");
    LineProjection store(text);
    TextSelection sel;
    struct Case {
        TextPos at;
        const char* word;
    };
    const Case cases[] = {
        {{0, 6}, "välue_1"}, {{0, 0}, "key"}, {{0, 3}, "="}, {{0, 13}, " "}, {{0, 15}, "next"}, {{1, 6}, ""},
    };
    for (const Case& c : cases) {
        sel.select_word(store, c.at);
        EXPECT_EQ(sel.selected_text(store), c.word) << c.at.byte;
    }
    sel.select_line(store, {0, 4});
    EXPECT_EQ(sel.selected_text(store), "key=välue_1, next\n");
    sel.select_line(store, {1, 2});
    EXPECT_EQ(sel.selected_text(store), "second");
    sel.select_all(store);
    EXPECT_EQ(sel.selected_text(store), "key=välue_1, next\nsecond");

    // The text goes: the selection moves into what is left.
    text.clear();
    text.append("x\n");
    store.sync();
    sel.clamp(store);
    EXPECT_EQ(sel.selected_text(store), "x");
}

TEST(LineSlice, LongLinesAreCutAroundTheView) {
    // 3 bytes per character: columns and bytes differ.
    std::string line;
    for (int i = 0; i < 20000; ++i) line += "€";
    ColumnIndex index(line);
    EXPECT_EQ(index.columns(), 20000u);
    for (std::uint64_t c : {0u, 1u, 1365u, 1366u, 4097u, 19999u}) {
        EXPECT_EQ(index.byte_at(c), 3 * c) << c;
        EXPECT_EQ(index.column_at(3 * c), c) << c;
    }
    EXPECT_EQ(index.byte_at(20000), line.size());
    EXPECT_EQ(index.byte_at(99999), line.size());

    struct Case {
        std::uint64_t first, visible;
        LineSlice slice;
    };
    const Case cases[] = {
        {0, 100, {0, 3 * 4096, 0}},
        {1500, 100, {0, 3 * 4096, 0}},
        {5000, 100, {3 * 3072, 3 * 7168, 3072}},
        {5100, 100, {3 * 3072, 3 * 7168, 3072}},  // a small scroll keeps the slice
        {19950, 100, {3 * 18432, line.size(), 18432}},
        {30000, 100, {line.size(), line.size(), 20000}},
    };
    for (const Case& c : cases) EXPECT_EQ(slice_for_view(line, &index, c.first, c.visible), c.slice) << c.first;
    // Short lines are laid out whole.
    EXPECT_EQ(slice_for_view("short", nullptr, 3, 1), (LineSlice{0, 5, 0}));
}

TEST(OverviewShade, FollowsTheShareAgainstTheDensestRow) {
    EXPECT_EQ(overview_shade(0, 0.5), 0.0);
    EXPECT_EQ(overview_shade(0.5, 0.5), 1.0);
    EXPECT_EQ(overview_shade(1, 1), 1.0);  // a matched row of one line, as on a short text
    // A single match among thousands of lines stays visible, and more matches shade darker.
    double previous = 0;
    for (double share : {1e-5, 0.01, 0.1, 0.3}) {
        const double shade = overview_shade(share, 0.3);
        EXPECT_GE(shade, OVERVIEW_MIN_SHADE);
        EXPECT_GT(shade, previous);
        previous = shade;
    }
}

TEST(OverviewScale, RowsAndLines) {
    // More lines than rows: each row stands for a run of lines; every line has a row.
    OverviewScale many(100, 1000, 300);
    EXPECT_EQ(many.used_rows(), 300);
    EXPECT_EQ(many.lines_at(0), (std::pair<std::uint64_t, std::uint64_t>{100, 103}));
    EXPECT_EQ(many.lines_at(299).second, 1100u);
    for (std::uint64_t l = 100; l < 1100; ++l) {
        auto [from, to] = many.lines_at(many.row_of(l));
        ASSERT_TRUE(from <= l && l < to) << l;
    }
    EXPECT_EQ(many.line_at(-5), 100u);
    EXPECT_EQ(many.line_at(1000), 1096u);

    // Few lines: each takes up to three rows, the rest stays empty.
    OverviewScale few(0, 10, 300);
    EXPECT_EQ(few.used_rows(), 30);
    EXPECT_EQ(few.row_of(4), 12);
    EXPECT_EQ(few.lines_at(14), (std::pair<std::uint64_t, std::uint64_t>{4, 5}));
    EXPECT_EQ(few.lines_at(30).first, few.lines_at(30).second);
    EXPECT_EQ(few.line_at(200), 9u);

    OverviewScale none(5, 0, 300);
    EXPECT_EQ(none.used_rows(), 0);
    EXPECT_EQ(none.line_at(3), 5u);
}

}  // namespace
}  // namespace corvane
