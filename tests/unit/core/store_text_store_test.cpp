#include "rules/compiled_rule.hpp"
#include "rules/search.hpp"
#include "store/search_snapshot.hpp"
#include "store/text_store.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

std::vector<std::string> lines_of(const TextStore& store) {
    std::vector<std::string> out;
    for (std::uint64_t l = store.first_line(); l < store.end_line(); ++l) out.emplace_back(store.line(l));
    return out;
}

SearchResult matches(std::map<std::string, std::vector<MatchPos>> m) {
    SearchResult r;
    r.matches = std::move(m);
    return r;
}

TEST(TextStore, AppendsGiveNumberedLines) {
    struct Case {
        const char* name;
        std::vector<std::string> appends;
        std::vector<std::uint64_t> first_lines;  // what each append returned
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"one append", {"a\nbb\n"}, {0}, {"a", "bb"}},
        {"appends continue the numbers", {"a\n", "b\nc\n", "d\n"}, {0, 1, 3}, {"a", "b", "c", "d"}},
        {"empty lines are lines", {"\n\nx\n"}, {0}, {"", "", "x"}},
        {"a missing last line feed is added", {"a\nb", "c\n"}, {0, 2}, {"a", "b", "c"}},
        {"an empty append adds nothing", {"a\n", "", "b\n"}, {0, 1, 1}, {"a", "b"}},
        {"multi-byte text", {"é€😀\nñ\n"}, {0}, {"é€😀", "ñ"}},
    };
    for (const Case& c : cases) {
        TextStore store;
        std::vector<std::uint64_t> firsts;
        for (const auto& a : c.appends) firsts.push_back(store.append(a));
        EXPECT_EQ(firsts, c.first_lines) << c.name;
        EXPECT_EQ(lines_of(store), c.lines) << c.name;
        EXPECT_EQ(store.first_line(), 0u) << c.name;
        EXPECT_EQ(store.line(store.end_line()), "") << c.name;
    }
}

// Lines of `width` bytes (line feed included), numbered in their text.
std::string numbered_lines(std::size_t from, std::size_t count, std::size_t width) {
    std::string out;
    for (std::size_t i = from; i < from + count; ++i) {
        std::string line = std::to_string(i);
        line.resize(width - 1, '.');
        out += line + '\n';
    }
    return out;
}

TEST(TextStore, ChunkEdgesKeepLinesWhole) {
    TextStore store;
    // Three chunks' worth in appends that end anywhere relative to the chunk size, and a line
    // longer than a chunk.
    const std::size_t width = 77;
    const std::size_t per_append = TEXT_CHUNK_BYTES / width / 3 + 5;
    std::size_t n = 0;
    for (int i = 0; i < 9; ++i, n += per_append) {
        store.append(numbered_lines(n, per_append, width));
    }
    std::string long_line(3 * TEXT_CHUNK_BYTES, 'x');
    store.append(long_line + "\nlast\n");

    ASSERT_EQ(store.line_count(), n + 2);
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(store.line(i).size(), width - 1) << i;
        ASSERT_EQ(store.line(i).substr(0, std::to_string(i).size()), std::to_string(i)) << i;
    }
    EXPECT_EQ(store.line(n), long_line);
    EXPECT_EQ(store.line(n + 1), "last");
    EXPECT_EQ(store.max_line_bytes(), long_line.size());
    EXPECT_EQ(store.byte_size(), n * width + long_line.size() + 6);
    // Chunks are filled before the next one starts and follow one another without a gap.
    TextSnapshot snap = store.snapshot();
    ASSERT_GE(snap.chunks.size(), 4u);
    for (std::size_t i = 0; i + 1 < snap.chunks.size(); ++i) {
        EXPECT_GE(snap.chunks[i]->byte_size(), TEXT_CHUNK_BYTES) << i;
        EXPECT_EQ(snap.chunks[i]->end_line(), snap.chunks[i + 1]->first_line()) << i;
    }
}

TEST(TextStore, ABigTextIsTakenOverWholeAndSmallOnesFillChunks) {
    TextStore store;
    store.adopt(std::string("é first\n"));
    std::string big = numbered_lines(1, TEXT_CHUNK_BYTES / 2 / 20, 20);
    big.pop_back();  // without its last line feed
    const char* data = big.data();
    const std::size_t big_lines = TEXT_CHUNK_BYTES / 2 / 20;
    EXPECT_EQ(store.adopt(std::move(big)), 1u);
    store.adopt(std::string("after\n"));

    ASSERT_EQ(store.line_count(), big_lines + 2);
    EXPECT_EQ(store.line(0), "é first");
    EXPECT_EQ(store.line(1).substr(0, 2), "1.");
    EXPECT_EQ(store.line(big_lines).size(), 19u);
    EXPECT_EQ(store.line(big_lines + 1), "after");
    EXPECT_EQ(store.char_count(), 8 + big_lines * 20 + 6);
    EXPECT_EQ(store.char_offset({big_lines + 1, 0}), 8 + big_lines * 20);
    TextSnapshot snap = store.snapshot();
    ASSERT_EQ(snap.chunks.size(), 3u);
    EXPECT_EQ(snap.chunks[1]->text().data(), data);  // not copied
    EXPECT_EQ(snap.chunks[2]->line(0), "after");

    // A line of several chunks' size is taken over as well.
    std::string huge(6 * TEXT_CHUNK_BYTES, 'x');
    huge.back() = '\n';
    const char* huge_data = huge.data();
    store.adopt(std::move(huge));
    EXPECT_EQ(store.line(store.end_line() - 1).data(), huge_data);
    EXPECT_EQ(store.line(store.end_line() - 1).size(), 6 * TEXT_CHUNK_BYTES - 1);
}

// Counting characters a word at a time agrees with counting them byte by byte, whatever the
// characters and wherever they fall across words.
TEST(TextStore, CharacterCountsAgreeWithAByteByByteCount) {
    const std::string pieces[] = {"a", "é", "€", "😀", "\n", "\x7f"};
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int length = static_cast<int>(rng() % 40);
        for (int i = 0; i < length; ++i) text += pieces[rng() % std::size(pieces)];
        std::uint64_t expected = 0;
        for (char c : text) expected += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        ASSERT_EQ(count_chars(text), expected) << testing::PrintToString(text);
    }
}

TEST(TextStore, RetentionDropsWholeChunksAndKeepsNumbers) {
    TextStore store(2 * TEXT_CHUNK_BYTES);
    const std::size_t width = 64;
    const std::size_t per_chunk = TEXT_CHUNK_BYTES / width;
    store.append(numbered_lines(0, per_chunk, width));
    store.append(numbered_lines(per_chunk, per_chunk, width));
    EXPECT_EQ(store.first_line(), 0u);  // exactly at the limit: nothing goes

    store.add_matches(matches({{"r", {{0, 0, 1}, {static_cast<std::uint32_t>(per_chunk), 0, 1}}}}), 0);
    std::uint64_t first = store.append("new\n");
    EXPECT_EQ(first, 2 * per_chunk);
    EXPECT_EQ(store.first_line(), per_chunk);  // the first chunk went, and only it
    EXPECT_EQ(store.end_line(), 2 * per_chunk + 1);
    EXPECT_EQ(store.byte_size(), per_chunk * width + 4);
    EXPECT_FALSE(store.has_line(per_chunk - 1));
    EXPECT_EQ(store.line(per_chunk - 1), "");
    EXPECT_EQ(store.line(per_chunk).substr(0, 5), std::to_string(per_chunk));
    EXPECT_EQ(store.line(2 * per_chunk), "new");
    // Matches went with their lines; those on kept lines stay; matches for dropped lines are
    // left out.
    EXPECT_TRUE(store.line_spans(0).empty());
    EXPECT_EQ(store.line_spans(per_chunk).size(), 1u);
    store.add_matches(matches({{"r", {{0, 0, 1}, {1, 0, 2}}}}), per_chunk - 1);
    EXPECT_EQ(store.line_spans(per_chunk).size(), 2u);
    // Character offsets count from the first line kept.
    EXPECT_EQ(store.char_offset({per_chunk, 0}), 0u);
    EXPECT_EQ(store.pos_at_char(width), (TextPos{per_chunk + 1, 0}));

    // The last chunk stays even when it alone exceeds the limit.
    store.set_limit(10);
    EXPECT_EQ(lines_of(store), std::vector<std::string>{"new"});
    EXPECT_EQ(store.first_line(), 2 * per_chunk);

    store.clear();
    EXPECT_TRUE(store.empty());
    EXPECT_EQ(store.append("again\n"), 0u);
}

TEST(TextStore, CharacterOffsetsAndPositionsAgree) {
    TextStore store;
    // "aé€😀" is 4 characters in 10 bytes; each line is ended by a counted line feed.
    store.append("aé€😀\n\nb\n");
    const std::string big = numbered_lines(0, TEXT_CHUNK_BYTES / 20 + 3, 20);  // into a second chunk
    store.append(big);
    struct Case {
        TextPos pos;
        std::uint64_t offset;
    };
    const Case cases[] = {
        {{0, 0}, 0}, {{0, 1}, 1}, {{0, 3}, 2}, {{0, 6}, 3}, {{0, 10}, 4},  // end of line 0
        {{1, 0}, 5}, {{2, 0}, 6}, {{2, 1}, 7}, {{3, 0}, 8}, {{4, 5}, 8 + 20 + 5},
        // The second chunk is plain ASCII: offsets convert without counting there.
        {{store.end_line() - 2, 0}, store.char_count() - 40}, {{store.end_line() - 2, 19}, store.char_count() - 21},
        {{store.end_line() - 1, 19}, store.char_count() - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(store.char_offset(c.pos), c.offset) << c.pos.line << ":" << c.pos.byte;
        EXPECT_EQ(store.pos_at_char(c.offset), c.pos) << c.offset;
    }
    EXPECT_EQ(store.char_count(), 8 + count_chars(big));
    // Inside a character, past a line's end, past the text: clamped.
    EXPECT_EQ(store.char_offset({0, 2}), 1u);
    EXPECT_EQ(store.char_offset({0, 99}), 4u);
    EXPECT_EQ(store.pos_at_char(store.char_count() + 5), (TextPos{store.end_line() - 1, 19}));
    EXPECT_EQ(store.clamp({0, 5}), (TextPos{0, 3}));
}

TEST(TextStore, TextBetweenPositions) {
    TextStore store;
    store.append("first\nsécond\nthird\n");
    struct Case {
        TextPos from, to;
        const char* text;
    };
    const Case cases[] = {
        {{0, 0}, {0, 5}, "first"},
        {{0, 2}, {1, 3}, "rst\nsé"},
        {{0, 0}, {2, 5}, "first\nsécond\nthird"},
        {{1, 0}, {1, 0}, ""},
        {{2, 0}, {0, 0}, ""},                       // reversed
        {{1, 2}, {1, 3}, "é"},                      // from inside "é": its start
        {{2, 3}, {9, 0}, "rd"},                     // past the end
    };
    for (const Case& c : cases) EXPECT_EQ(store.text(c.from, c.to), c.text) << c.text;
}

TEST(TextStore, MatchesPerLine) {
    TextStore store;
    store.append("error here\nfine\nwarn é error\n");
    const RuleKey error = store.rule_key("error");
    const RuleKey warn = store.rule_key("warn");
    EXPECT_EQ(store.rule_key("error"), error);
    EXPECT_EQ(store.rule_id(warn), "warn");

    // Lines count from the result's first line; byte ranges are clamped to the line and to
    // character starts; lines outside the text are left out.
    SearchResult result = matches({{"error", {{0, 0, 5}, {2, 8, 13}, {7, 0, 1}}}, {"warn", {{2, 0, 4}, {2, 6, 99}}}});
    store.add_matches(result, 0);
    using S = std::vector<LineSpan>;
    EXPECT_EQ(store.line_spans(0), (S{{error, 0, 5}}));
    EXPECT_EQ(store.line_spans(1), S{});
    EXPECT_EQ(store.line_spans(2), (S{{error, 8, 13}, {warn, 0, 4}, {warn, 5, 13}}));
    EXPECT_EQ(store.rules_in_lines(0, 2), (std::vector<RuleKey>{error}));
    EXPECT_EQ(store.rules_in_lines(1, 2), std::vector<RuleKey>{});
    EXPECT_EQ(store.rules_in_lines(0, 100), (std::vector<RuleKey>{error, warn}));

    // A re-search finds the same matches again: they are not doubled; and one at a line
    // already passed goes in order.
    store.add_matches(result, 0);
    store.add_matches(matches({{"error", {{0, 6, 10}}}}), 0);
    EXPECT_EQ(store.line_spans(0), (S{{error, 0, 5}, {error, 6, 10}}));
    EXPECT_EQ(store.line_spans(2).size(), 3u);

    store.drop_rule("error");
    EXPECT_EQ(store.line_spans(0), S{});
    EXPECT_EQ(store.line_spans(2), (S{{warn, 0, 4}, {warn, 5, 13}}));
    store.drop_rule("unknown");
    store.clear_matches();
    EXPECT_EQ(store.rules_in_lines(0, 3), std::vector<RuleKey>{});
}

TEST(TextStore, StepsThroughARulesMatchesAcrossChunks) {
    // Three chunks of 20,000 lines; the rule matches on lines 5 (twice), 19,999 and 45,000, and
    // nowhere in the middle chunk, which another rule's hits fill.
    TextStore store;
    std::string lines;
    for (int i = 0; i < 20'000; ++i) lines += std::string(51, 'x') + "\n";
    for (int c = 0; c < 3; ++c) store.adopt(std::string(lines));
    ASSERT_GE(store.line_count(), 60'000u);
    store.add_matches(matches({{"r", {{5, 1, 2}, {5, 7, 9}, {19'999, 0, 3}, {45'000, 4, 6}}},
                               {"other", {{20'000, 0, 1}, {30'000, 0, 1}}}}),
                      0);
    const RuleKey r = *store.find_rule_key("r");
    using M = std::optional<MatchPos>;
    EXPECT_EQ(store.first_match(r), (M{{5, 1, 2}}));
    EXPECT_EQ(store.last_match(r), (M{{45'000, 4, 6}}));
    struct Case {
        TextPos at;
        M after, before;
    };
    for (const Case& c : {Case{{0, 0}, M{{5, 1, 2}}, std::nullopt},
                          Case{{5, 1}, M{{5, 7, 9}}, std::nullopt},  // strictly after and before
                          Case{{5, 7}, M{{19'999, 0, 3}}, M{{5, 1, 2}}},
                          Case{{25'000, 0}, M{{45'000, 4, 6}}, M{{19'999, 0, 3}}},  // over a chunk without any
                          Case{{45'000, 4}, std::nullopt, M{{19'999, 0, 3}}},
                          Case{{99'999, 0}, std::nullopt, M{{45'000, 4, 6}}}}) {
        EXPECT_EQ(store.match_after(r, c.at), c.after) << c.at.line << ":" << c.at.byte;
        EXPECT_EQ(store.match_before(r, c.at), c.before) << c.at.line << ":" << c.at.byte;
    }
    EXPECT_EQ(store.match_on_line(r, 5), (M{{5, 1, 2}}));
    EXPECT_EQ(store.match_on_line(r, 6), std::nullopt);
    EXPECT_EQ(store.match_on_line(r, 20'000), std::nullopt);
    store.drop_rule("r");
    EXPECT_EQ(store.first_match(r), std::nullopt);
    EXPECT_EQ(store.match_after(r, {0, 0}), std::nullopt);
}

TEST(TextStore, SnapshotIsSharedAndSearchedLikeTheWholeText) {
    Highlighter h;
    h.regex = "7.?3";
    h.id.data[15] = 1;
    Highlighter x;
    x.regex = "^12";
    x.ruleType = RULE_TYPE_EXCLUDE;
    x.id.data[15] = 2;
    const std::vector<CompiledRule> rules{compile_rule(h), compile_rule(x)};

    TextStore store;
    std::mt19937 rng(7);
    std::string all;
    for (int i = 0; i < 40; ++i) {
        std::string piece = numbered_lines(rng() % 100000, 1 + rng() % 9000, 8 + rng() % 40);
        all += piece;
        store.append(piece);
    }
    TextSnapshot snap = store.snapshot();
    ASSERT_GT(snap.chunks.size(), 3u);
    EXPECT_EQ(snap.first_line(), 0u);
    EXPECT_EQ(snap.line_count(), store.line_count());

    SearchResult expected = search(all, rules, true);
    EXPECT_FALSE(expected.matches.empty());
    EXPECT_EQ(search_snapshot(snap, rules), expected);

    // Lines appended later go into new chunks; the snapshot's text stays as it was.
    const std::string last_text(snap.chunks.back()->text());
    store.append("more\n");
    EXPECT_EQ(snap.chunks.back()->text(), last_text);
    EXPECT_EQ(store.snapshot().chunks.size(), snap.chunks.size() + 1);
    EXPECT_EQ(store.line(store.end_line() - 1), "more");

    // A part of the text, across chunk edges, is searched like that part alone; its line 0 is
    // the part's first line.
    const std::uint64_t from = snap.chunks[1]->first_line() - 3, to = snap.chunks[2]->end_line() + 5;
    TextSnapshot part = store.snapshot(from, to);
    EXPECT_EQ(part.first_line(), from);
    EXPECT_EQ(part.line_count(), to - from);
    std::string part_text;
    for (std::uint64_t l = from; l < to; ++l) part_text.append(store.line(l)).push_back('\n');
    EXPECT_EQ(part.text(), part_text);
    SearchResult part_expected = search(part_text, rules, true);
    part_expected.first_line = from;
    EXPECT_EQ(search_snapshot(part, rules), part_expected);

    // Cut into parts searched on their own, the matches are the same.
    for (std::size_t parts : {1u, 2u, 3u, 7u}) {
        for (const TextSnapshot* whole : {&snap, &part}) {
            const std::vector<TextSnapshot> pieces = split_snapshot(*whole, parts);
            ASSERT_FALSE(pieces.empty());
            EXPECT_LE(pieces.size(), parts);
            SearchResult joined = search_snapshot(pieces.front(), rules);
            for (std::size_t i = 1; i < pieces.size(); ++i)
                append_matches(joined, search_snapshot(pieces[i], rules), pieces[i].first_line() - joined.first_line);
            EXPECT_EQ(joined, search_snapshot(*whole, rules)) << parts << " parts";
        }
    }

    // A snapshot outlives the chunks the store drops.
    store.set_limit(1);
    EXPECT_EQ(search_snapshot(snap, rules), expected);
    EXPECT_EQ(search_snapshot(part, rules), part_expected);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(TextStore, LinesBeforeTheFirstGoInFrontNumberedDownFromIt) {
    TextStore store;
    // Without room below the first line nothing can go in front.
    store.append("x\n");
    EXPECT_EQ(store.prepend("w\n"), std::nullopt);
    EXPECT_EQ(lines_of(store), std::vector<std::string>{"x"});
    EXPECT_EQ(store.line_number(0), 1u);

    store.clear();
    store.start_numbers_at(1000);
    EXPECT_EQ(store.append("c\nd\n"), 1000u);
    EXPECT_EQ(store.prepend("a\néb\n"), 998u);
    EXPECT_EQ(store.prepend(""), 998u);
    EXPECT_EQ(lines_of(store), (std::vector<std::string>{"a", "éb", "c", "d"}));
    EXPECT_EQ(store.first_line(), 998u);
    EXPECT_EQ(store.line_number(1000), std::nullopt) << "not known before the text reaches its start";
    store.mark_beginning();
    EXPECT_EQ(store.line_number(1000), 3u);
    // Character offsets count from the new first line.
    EXPECT_EQ(store.char_count(), 9u);
    EXPECT_EQ(store.char_offset({1000, 0}), 5u);
    EXPECT_EQ(store.pos_at_char(2), (TextPos{999, 0}));
    EXPECT_EQ(store.pos_at_char(3), (TextPos{999, 2}));
    EXPECT_EQ(store.chars_in_lines(998, 1001), 7u);
    store.add_matches("r", {{0, 0, 1}, {2, 0, 1}}, 998);
    EXPECT_EQ(store.lines_matched({*store.find_rule_key("r")}, 0, 2000), (std::vector<std::uint64_t>{998, 1000}));
    EXPECT_EQ(store.snapshot().text(), "a\néb\nc\nd\n");

    store.clear();
    EXPECT_EQ(store.line_number(0), 1u) << "a cleared text numbers from its first line again";
}

}  // namespace
}  // namespace corvane
