/*
 * Checks LineOffsets, a list of line starts filled by push_back: indexing gives each start back,
 * bounds gives a line's start with the next start or the given end, line_at finds the line holding
 * a byte offset, and for_each walks a range of lines in order. The starts come from a seeded
 * generator, so every run sees the same lines. A second test packs 100,000 evenly spaced starts
 * and bounds the memory they take after shrink_to_fit.
 */
#include "store/line_offsets.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace corvane {
namespace {

// Line lengths of every kind a log has: short, a byte's worth and just past it, very long, empty.
std::vector<std::uint32_t> starts_of_lengths(std::size_t lines, unsigned seed) {
    std::mt19937 random(seed);
    // Each length is one of these plus 0 to 2 bytes, so lengths of 254 to 258 occur beside 1-byte
    // and 70,000-byte lines; every length is at least 1, so starts strictly increase.
    const std::uint32_t kinds[] = {1, 80, 254, 255, 256, 70'000};
    std::vector<std::uint32_t> starts;
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        starts.push_back(at);
        at += kinds[random() % std::size(kinds)] + static_cast<std::uint32_t>(random() % 3);
    }
    return starts;
}

TEST(LineOffsets, GivesBackEveryStartAndFindsTheLineOfAnOffset) {
    // Line counts just below, at and just past 32, besides one line and many.
    for (std::size_t lines : {1u, 31u, 32u, 33u, 1000u}) {
        const std::vector<std::uint32_t> starts = starts_of_lengths(lines, static_cast<unsigned>(lines));
        // The last line runs 7 bytes past its start, so its bounds end there.
        const std::uint32_t end = starts.back() + 7;
        LineOffsets offsets;
        for (std::uint32_t s : starts) offsets.push_back(s);
        ASSERT_EQ(offsets.size(), lines);
        for (std::size_t i = 0; i < lines; ++i) {
            ASSERT_EQ(offsets[i], starts[i]) << "line " << i << " of " << lines;
            const std::uint32_t next = i + 1 < lines ? starts[i + 1] : end;
            ASSERT_EQ(offsets.bounds(i, end), std::make_pair(starts[i], next)) << i;
            // The line of its first byte, its last byte and the byte after it.
            ASSERT_EQ(offsets.line_at(starts[i]), i);
            // A one-byte line's last byte is its first, already checked.
            if (next > starts[i] + 1) {
                ASSERT_EQ(offsets.line_at(next - 1), i);
            }
        }
        // An offset far past the text still maps to the last line.
        EXPECT_EQ(offsets.line_at(end + 100), lines - 1);
        std::vector<std::uint32_t> walked;
        offsets.for_each(lines / 3, lines, [&](std::size_t i, std::uint32_t start) {
            EXPECT_EQ(i, lines / 3 + walked.size());
            walked.push_back(start);
        });
        EXPECT_EQ(walked, std::vector<std::uint32_t>(starts.begin() + static_cast<std::ptrdiff_t>(lines / 3), starts.end()));
    }
}

TEST(LineOffsets, TakesLittleMoreThanAByteALineForLogLines) {
    LineOffsets offsets;
    for (std::uint32_t i = 0; i < 100'000; ++i) offsets.push_back(i * 120);
    offsets.shrink_to_fit();
    // 125,000 bytes for 100,000 lines: at most a quarter byte a line above one byte.
    EXPECT_LE(offsets.memory_bytes(), 100'000u * 5 / 4);
}

}  // namespace
}  // namespace corvane
