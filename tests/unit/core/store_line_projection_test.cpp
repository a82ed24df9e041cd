#include "store/line_projection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// "n:text" for every view line, and the whole text as the accessible reads it.
std::vector<std::string> shown(const LineProjection& p) {
    std::vector<std::string> out;
    for (std::uint64_t row = p.first_line(); row < p.end_line(); ++row)
        out.push_back(std::to_string(p.store_line(row).value) + ":" + std::string(p.line(row)));
    return out;
}

std::string all_text(const LineProjection& p) {
    return p.empty() ? std::string() : p.text({p.first_line(), 0}, {p.end_line(), 0}) + "\n";
}

// Every offset converts to a position and back, and the count matches the text.
void expect_offsets_agree(const LineProjection& p) {
    const std::string text = all_text(p);
    std::uint64_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    ASSERT_EQ(p.char_count(), chars);
    for (std::uint64_t offset = 0; offset < p.char_count(); ++offset) {
        const TextPos pos = p.pos_at_char(offset);
        ASSERT_EQ(p.char_offset(pos), offset) << "offset " << offset;
    }
}

void mark(TextStore& store, const std::string& rule, std::vector<std::uint64_t> lines) {
    std::vector<MatchPos> list;
    for (std::uint64_t l : lines) list.push_back({l, 0, 1});
    store.add_matches(rule, list, 0);
}

TEST(LineProjection, FollowsFiltersAppendsRetentionAndClears) {
    TextStore store;
    store.append("a1\nb2\nc3\nd4\ne5\n");
    const RuleKey err = store.rule_key("err");
    const RuleKey hide = store.rule_key("hide");
    mark(store, "err", {1, 3});
    mark(store, "hide", {2, 3});

    LineProjection all(store);
    EXPECT_EQ(shown(all), (std::vector<std::string>{"0:a1", "1:b2", "2:c3", "3:d4", "4:e5"}));
    // Over a store with nothing left out the view lines are the store's.
    EXPECT_EQ(all.row_of(StoreLine{3}), 3u);

    struct Case {
        const char* name;
        LineFilter filter;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"exclusion hides lines already there", {LineFilter::Show::All, {}, {hide}, {}}, {"0:a1", "1:b2", "4:e5"}},
        {"a rule's lines", {LineFilter::Show::Matches, {err}, {}, {}}, {"1:b2", "3:d4"}},
        {"a rule's lines without the hidden ones", {LineFilter::Show::Matches, {err}, {hide}, {}}, {"1:b2"}},
        {"several rules, each line once", {LineFilter::Show::Matches, {err, hide}, {}, {}}, {"1:b2", "2:c3", "3:d4"}},
        {"bookmarks", {LineFilter::Show::Bookmarks, {}, {hide}, {0, 2, 4, 9}}, {"0:a1", "4:e5"}},
        {"exclusion removed shows them again", {}, {"0:a1", "1:b2", "2:c3", "3:d4", "4:e5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        all.set_filter(c.filter);
        EXPECT_EQ(shown(all), c.lines);
        expect_offsets_agree(all);
        // The same lines as runs, for saving them.
        std::vector<std::string> from_ranges;
        for (const LineRange& r : all.store_ranges())
            for (std::uint64_t l = r.first; l < r.end; ++l)
                from_ranges.push_back(std::to_string(l) + ":" + std::string(store.line(l)));
        EXPECT_EQ(from_ranges, c.lines);
    }

    // New lines come in as the filter says, with the matches recorded for them.
    LineProjection pane(store);
    pane.set_filter({LineFilter::Show::Matches, {err}, {hide}, {}});
    store.append("f6\ng7\nh8\n");
    mark(store, "err", {5, 7});
    mark(store, "hide", {7});
    pane.sync();
    EXPECT_EQ(shown(pane), (std::vector<std::string>{"1:b2", "5:f6"}));
    EXPECT_EQ(pane.row_of(StoreLine{5}), pane.first_line() + 1);
    EXPECT_EQ(pane.row_of(StoreLine{3}), std::nullopt);
    EXPECT_EQ(pane.row_at_or_after(StoreLine{2}), pane.first_line() + 1);

    // A cleared store empties it; numbers start again.
    store.clear();
    pane.sync();
    EXPECT_TRUE(pane.empty());
    store.append("x\ny\n");
    mark(store, "err", {1});
    pane.sync();
    EXPECT_EQ(shown(pane), (std::vector<std::string>{"1:y"}));
}

TEST(LineProjection, LinesDroppedFromTheStoreFrontGoWithTheirCharacters) {
    // Chunks of about a megabyte: retention drops them from the front.
    TextStore store(3 * TEXT_CHUNK_BYTES);
    LineProjection hidden(store);
    const RuleKey x = store.rule_key("x");
    hidden.set_filter({LineFilter::Show::All, {}, {x}, {}});
    const std::string line(999, 'e');  // 1000 bytes with its line feed
    for (int piece = 0; piece < 8; ++piece) {
        std::string text;
        for (int i = 0; i < 1000; ++i) text += (i % 3 == 0 ? "é" : "") + line + "\n";
        const std::uint64_t first = store.append(text);
        std::vector<MatchPos> every_tenth;
        for (std::uint64_t l = first; l < store.end_line(); l += 10) every_tenth.push_back({l - first, 0, 1});
        store.add_matches("x", every_tenth, first);
        hidden.sync();
    }
    ASSERT_GT(store.first_line(), 0u);
    const std::uint64_t kept = store.end_line() - store.first_line();
    EXPECT_EQ(hidden.line_count(), kept - (kept + 9) / 10);
    EXPECT_NE(hidden.store_line(hidden.first_line()).value % 10, 0u);
    EXPECT_GT(hidden.chars_dropped(), 0u);
    // Everything still converts; the text is the store's kept lines without the hidden ones.
    std::string expected;
    for (std::uint64_t l = store.first_line(); l < store.end_line(); ++l)
        if (l % 10 != 0) expected.append(store.line(l)).push_back('\n');
    EXPECT_EQ(all_text(hidden), expected);
    const TextPos last{hidden.end_line() - 1, 4};
    EXPECT_EQ(hidden.pos_at_char(hidden.char_offset(last)), last);
}

TEST(LineProjection, ARebuildSaysFromWhereTheTextChanged) {
    TextStore store;
    store.append("a\nb\nc\nd\n");
    LineProjection p(store);
    const std::uint64_t clears = p.clears();
    mark(store, "h", {2});
    const RuleKey h = store.rule_key("h");
    p.set_filter({LineFilter::Show::All, {}, {h}, {}});
    // "a\nb\n" stayed: the accessible hears of the change from character 4 on.
    EXPECT_EQ(p.take_changed_from(), 4u);
    EXPECT_EQ(p.take_changed_from(), std::nullopt);
    EXPECT_EQ(p.clears(), clears);
    // A first line that changes starts the text anew.
    store.add_matches("h", {{0, 0, 1}}, 0);
    p.rebuild();
    EXPECT_EQ(p.clears(), clears + 1);
    EXPECT_EQ(all_text(p), "b\nd\n");
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Lines that come in before the first one (a file read back to its start) take view lines below
// the first: the projection followed that way equals one built afresh, and the view lines it
// had stay the same.
TEST(LineProjection, LinesComingInAtTheFrontKeepTheOthersWhereTheyAre) {
    TextStore store;
    store.start_numbers_at(EARLIER_LINES_BASE);
    const RuleKey hide = store.rule_key("hide");
    const RuleKey err = store.rule_key("err");
    auto piece = [](int from, int count) {
        std::string text;
        for (int i = from; i < from + count; ++i) text += (i % 3 == 0 ? "é" : "") + std::to_string(i) + "\n";
        return text;
    };
    // Hidden: every fourth line; matched: every fifth, relative to the piece.
    auto mark_piece = [&](std::uint64_t first, int count) {
        std::vector<MatchPos> hidden, matched;
        for (int i = 0; i < count; ++i) {
            if (i % 4 == 1) hidden.push_back({static_cast<std::uint64_t>(i), 0, 1});
            if (i % 5 == 0) matched.push_back({static_cast<std::uint64_t>(i), 0, 1});
        }
        store.add_matches("hide", hidden, first);
        store.add_matches("err", matched, first);
    };
    const LineFilter filters[] = {
        {LineFilter::Show::All, {}, {}, {}},
        {LineFilter::Show::All, {}, {hide}, {}},
        {LineFilter::Show::Matches, {err}, {hide}, {}},
    };
    std::vector<std::unique_ptr<LineProjection>> followed;
    for (const LineFilter& filter : filters) {
        followed.push_back(std::make_unique<LineProjection>(store));
        followed.back()->set_filter(filter);
    }
    mark_piece(store.append(piece(100, 10)), 10);
    for (auto& p : followed) p->sync();
    std::vector<std::vector<std::string>> before;
    std::vector<std::uint64_t> end_rows;
    for (auto& p : followed) {
        before.push_back(shown(*p));
        end_rows.push_back(p->end_line());
    }
    // Pieces before, of several sizes, and more at the end between them.
    int first = 100;
    for (int count : {7, 1, 12}) {
        first -= count;
        const auto at = store.prepend(piece(first, count));
        ASSERT_TRUE(at);
        mark_piece(*at, count);
        for (auto& p : followed) p->sync();
    }
    mark_piece(store.append(piece(110, 3)), 3);
    for (auto& p : followed) p->sync();

    for (std::size_t i = 0; i < followed.size(); ++i) {
        LineProjection& p = *followed[i];
        LineProjection fresh(store);
        fresh.set_filter(filters[i]);
        EXPECT_EQ(all_text(p), all_text(fresh)) << i;
        EXPECT_EQ(p.store_ranges(), fresh.store_ranges()) << i;
        EXPECT_EQ(p.line_count(), fresh.line_count()) << i;
        expect_offsets_agree(p);
        // The lines it had keep their view lines.
        std::vector<std::string> kept;
        for (std::uint64_t row = end_rows[i] - before[i].size(); row < end_rows[i]; ++row)
            kept.push_back(std::to_string(p.store_line(row).value) + ":" + std::string(p.line(row)));
        EXPECT_EQ(kept, before[i]) << i;
    }
}

}  // namespace
}  // namespace corvane
