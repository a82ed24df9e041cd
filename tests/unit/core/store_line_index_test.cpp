// A chunk's index of lines packed and unpacked: the same starts and character marks back, for
// lines of every length, lines of several-byte characters and any count of lines; and small.

#include "store/line_index.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace corvane {
namespace {

// Byte length and character count of one line; a line whose chars is below its bytes stands for a
// line of several-byte characters.
struct LineSpec {
    std::uint32_t bytes = 0;
    std::uint32_t chars = 0;
};

// An index of lines of `lengths` bytes in turn, every `wide_every`-th with fewer characters.
LineIndex index_of(std::size_t lines, const std::vector<std::uint32_t>& lengths, std::size_t wide_every,
                   std::vector<LineSpec>& specs) {
    LineIndex index;
    std::uint32_t start = 0;
    std::uint64_t chars_before = 0;
    for (std::size_t i = 0; i < lines; ++i) {
        LineSpec line{lengths[i % lengths.size()], lengths[i % lengths.size()]};
        if (wide_every != 0 && i % wide_every == 0 && line.bytes >= 2) line.chars = line.bytes / 2;
        index.add_line(start, line.bytes, line.chars, chars_before);
        specs.push_back(line);
        // The line feed takes one byte and counts as one character, so a 59-byte line at 0 puts
        // the next start at 60.
        start += line.bytes + 1;
        chars_before += line.chars + 1;
    }
    return index;
}

void expect_same(const LineIndex& a, const LineIndex& b, const char* name) {
    ASSERT_EQ(a.size(), b.size()) << name;
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a.starts()[i], b.starts()[i]) << name << " line " << i;
    // Runs while the mark's first line is inside the index, so a last group with fewer than
    // CHAR_MARK_LINES lines is compared too.
    for (std::size_t m = 0; m * LineIndex::CHAR_MARK_LINES < a.size(); ++m)
        ASSERT_EQ(a.char_mark(m), b.char_mark(m)) << name << " mark " << m;
    ASSERT_EQ(a.wide_lines().size(), b.wide_lines().size()) << name;
    for (std::size_t w = 0; w < a.wide_lines().size(); ++w) {
        EXPECT_EQ(a.wide_lines()[w].line, b.wide_lines()[w].line) << name;
        EXPECT_EQ(a.wide_lines()[w].chars, b.wide_lines()[w].chars) << name;
    }
}

TEST(LineIndex, UnpacksToTheSameIndex) {
    struct Case {
        const char* name;
        std::size_t lines;
        std::vector<std::uint32_t> lengths;
        std::size_t wide_every;
    };
    const Case cases[] = {
        {"no line", 0, {1}, 0},
        {"one empty line", 1, {0}, 0},
        {"a mark's worth and one more", 33, {59, 61, 60}, 0},
        {"lengths around a byte's worth, and a very long one", 500, {253, 254, 255, 256, 70'000, 0}, 0},
        {"several-byte characters, a wide line first", 100, {40, 120}, 3},
        {"many log lines", 20'000, {58, 60, 61, 63, 59}, 97},
    };
    for (const Case& c : cases) {
        std::vector<LineSpec> specs;
        const LineIndex index = index_of(c.lines, c.lengths, c.wide_every, specs);
        const std::string packed = index.pack();
        // An empty result means the packed text was refused.
        const std::optional<LineIndex> unpacked = LineIndex::unpack(packed);
        ASSERT_TRUE(unpacked.has_value()) << c.name;
        expect_same(index, *unpacked, c.name);
    }
}

TEST(LineIndex, PackedLogLinesTakeAFractionOfAByteEachAndGarbageIsRefused) {
    std::mt19937 random(7);
    std::vector<std::uint32_t> lengths;
    // Seed 7 gives the same 1000 lengths of 55 to 64 bytes on every run.
    for (int i = 0; i < 1000; ++i) lengths.push_back(55 + static_cast<std::uint32_t>(random() % 10));
    std::vector<LineSpec> specs;
    const LineIndex index = index_of(17'000, lengths, 0, specs);
    const std::string packed = index.pack();
    // With 17,000 lines the packed text must stay under 8,500 bytes.
    EXPECT_LT(packed.size() * 2, 17'000u) << "under half a byte a line";
    EXPECT_LT(packed.size() * 3, index.memory_bytes());

    // Refused: an empty text, two short hand-made texts and the first half of a valid packing.
    for (std::string_view bad : {std::string_view(), std::string_view("\1garbage"), std::string_view("\0\5\0\0\0", 5),
                                 std::string_view(packed).substr(0, packed.size() / 2)})
        EXPECT_FALSE(LineIndex::unpack(bad).has_value());
}

}  // namespace
}  // namespace corvane
