#include "store/chunk_styles.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace corvane {
namespace {

// Whatever lines, offsets and styles go in, each line gives back its stretches: lines without
// any, lines with more stretches than lie between two marks, offsets far into long lines.
TEST(ChunkStyles, EachLineGivesBackWhatWentIn) {
    std::mt19937 rng(7);
    ChunkStyles styles;
    EXPECT_TRUE(styles.line(0).empty());
    std::map<std::uint32_t, std::vector<StyleSpan>> added;
    std::uint32_t line = 0;
    for (int i = 0; i < 3000; ++i) {
        line += rng() % 4 == 0 ? 1 + rng() % 300 : 0;
        std::uint32_t at = added[line].empty() ? 0 : static_cast<std::uint32_t>(added[line].back().end);
        const std::uint32_t start = at + rng() % (rng() % 8 == 0 ? 100000 : 20);
        const std::uint32_t end = start + 1 + rng() % 300;
        TextStyle style;
        style.foreground = palette_colour(static_cast<std::uint8_t>(rng() % 6));
        style.bold = rng() % 2 == 0;
        styles.add(line, start, end, style);
        added[line].push_back({start, end, style});
    }
    for (std::uint32_t l = 0; l <= line + 1; ++l) {
        auto it = added.find(l);
        ASSERT_EQ(styles.line(l), it == added.end() ? std::vector<StyleSpan>{} : it->second) << "line " << l;
    }
    // Small: a few bytes a stretch.
    EXPECT_LT(styles.memory(), 3000u * 8);
}

}  // namespace
}  // namespace corvane
