/*
 * Checks that SGR escape sequences are stripped from log text and turned into style spans.
 * sgr_styles gives the text without codes plus byte-range spans over it. decode_data can record
 * where codes were in SgrMarks, and line_styles rebuilds spans per line from those marks.
 * palette_colour maps 256-colour indices to RGB. A table covers the forms of code, and other tests
 * check that styles reset at each line, the palette's edge entries, and random byte mixes whose
 * text must equal decode_data's.
 */
#include "rules/sgr_styles.hpp"

#include "rules/decode_data.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace corvane {
namespace {

using namespace std::string_literals;

// The 16-colour values the tests expect: code 31 gives RED, 91 gives BRIGHT_RED and 44 gives a
// BLUE background.
constexpr Rgb RED{205, 0, 0};
constexpr Rgb BRIGHT_RED{255, 0, 0};
constexpr Rgb BLUE{0, 0, 238};

// A style with only a foreground colour set.
TextStyle fg(Rgb colour) { return TextStyle{colour}; }

// Renders spans as text, listing only the attributes that are set, so a failed comparison shows
// both sides readably. The tests compare spans through this rendering.
std::string printable(const std::vector<StyleSpan>& spans) {
    std::string out;
    for (const auto& s : spans) {
        out += "[" + std::to_string(s.start) + "," + std::to_string(s.end) + ")";
        if (s.style.foreground)
            out += " fg " + std::to_string(s.style.foreground->r) + "," + std::to_string(s.style.foreground->g) + "," +
                   std::to_string(s.style.foreground->b);
        if (s.style.background)
            out += " bg " + std::to_string(s.style.background->r) + "," + std::to_string(s.style.background->g) + "," +
                   std::to_string(s.style.background->b);
        if (s.style.bold) out += " bold";
        if (s.style.underline) out += " underline";
        if (s.style.reverse) out += " reverse";
        out += "; ";
    }
    return out;
}

// The text without codes and the spans the codes leave, for the forms that SGR comes in.
TEST(SgrStyles, TextAndSpansAsATable) {
    struct Case {
        std::string name;
        std::string in;
        std::string text;
        std::vector<StyleSpan> spans;
    };
    TextStyle bold;
    bold.bold = true;
    TextStyle bold_red = fg(RED);
    bold_red.bold = true;
    TextStyle underline;
    underline.underline = true;
    TextStyle reverse;
    reverse.reverse = true;
    TextStyle on_blue;
    on_blue.background = BLUE;
    // Spans are [start, end) byte offsets in the text left once codes are removed; in the
    // multi-byte case, café and the space take bytes 0 to 5, so the three-byte character sits at 6
    // to 9. In 256 colours, 196 and 21 lie in the colour cube, 244 on the grey ramp at 8 + 10 × 12
    // = 128, and 1 gives the 16-colour red.
    const std::vector<Case> cases{
        {"16 colours and reset", "\x1b[31mERROR\x1b[0m ok", "ERROR ok", {{0, 5, fg(RED)}}},
        {"reset without parameters", "\x1b[31mA\x1b[mB", "AB", {{0, 1, fg(RED)}}},
        {"bright colours", "\x1b[91mA\x1b[39mB", "AB", {{0, 1, fg(BRIGHT_RED)}}},
        {"background", "\x1b[44mA\x1b[49mB", "AB", {{0, 1, on_blue}}},
        {"bright background", "\x1b[101mA", "A", {{0, 1, TextStyle{std::nullopt, BRIGHT_RED}}}},
        {"bold on red, then bold off", "\x1b[1;31mA\x1b[22mB", "AB", {{0, 1, bold_red}, {1, 2, fg(RED)}}},
        {"underline, reverse", "\x1b[4mA\x1b[24m\x1b[7mB\x1b[27mC", "ABC", {{0, 1, underline}, {1, 2, reverse}}},
        {"underline off by sub-parameter", "\x1b[4:3mA\x1b[4:0mB", "AB", {{0, 1, underline}}},
        {"256 colours", "\x1b[38;5;196mA\x1b[38;5;21mB\x1b[38;5;244mC\x1b[38;5;1mD", "ABCD",
         {{0, 1, fg({255, 0, 0})}, {1, 2, fg({0, 0, 255})}, {2, 3, fg({128, 128, 128})}, {3, 4, fg(RED)}}},
        {"24-bit", "\x1b[38;2;1;2;3mA\x1b[48;2;4;5;6mB", "AB",
         {{0, 1, fg({1, 2, 3})}, {1, 2, TextStyle{Rgb{1, 2, 3}, Rgb{4, 5, 6}}}}},
        {"24-bit with colons, with and without a colour space", "\x1b[38:2::7:8:9mA\x1b[38:2:10:11:12mB", "AB",
         {{0, 1, fg({7, 8, 9})}, {1, 2, fg({10, 11, 12})}}},
        {"a colour after an extended one", "\x1b[38;5;196;44mA", "A", {{0, 1, TextStyle{Rgb{255, 0, 0}, BLUE}}}},
        {"malformed colours change nothing", "\x1b[38;5;300mA\x1b[38;2;1;2mB\x1b[38;9mC", "ABC", {}},
        {"same style again continues the span", "\x1b[31mA\x1b[31mB\x1b[0m\x1b[31mC", "ABC", {{0, 3, fg(RED)}}},
        {"unknown codes change nothing", "\x1b[1m\x1b[3;5;53mA", "A", {{0, 1, bold}}},
        {"not SGR: private, intermediates, other finals", "\x1b[>4;2mA\x1b[1 mB\x1b[31HC\x1b]0;x\x07" "D", "ABCD", {}},
        {"codes around multi-byte text", "caf\xC3\xA9 \x1b[31m\xE6\x97\xA5\x1b[0m", "caf\xC3\xA9 \xE6\x97\xA5",
         {{6, 9, fg(RED)}}},
        {"cut by the end: the style stays", "\x1b[31mA\x1b[0", "A", {{0, 1, fg(RED)}}},
        {"NUL and invalid bytes inside a code", "\x1b[3\0" "1mA\x1b[\xFF" "0mB"s, "AB", {{0, 1, fg(RED)}}},
        {"lone ESC", "\x1b\tA\x1b", "\tA", {}},
        {"no codes", "plain", "plain", {}},
        {"empty", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StyledText got = sgr_styles(c.in);
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(printable(got.spans), printable(c.spans));
    }
}

// Every line starts plain, wherever reading started; lines decoding leaves empty (codes only)
// are not counted, as the tab drops them.
TEST(SgrStyles, EachLineStartsPlainAndEmptyLinesAreNotCounted) {
    StyledText got = sgr_styles("\x1b[31mA\nB\x1b[32mC\n");
    EXPECT_EQ(got.text, "A\nBC\n");
    EXPECT_EQ(printable(got.spans), printable({{0, 1, fg(RED)}, {3, 4, fg({0, 205, 0})}}));

    SgrMarks marks;
    // decode_data drops the codes and notes them in marks. The line holding only a reset and the
    // lone carriage return both become empty lines in the text.
    std::string text = std::get<std::string>(decode_data(std::string("\x1b[31mA\n\x1b[0m\n\r\nx\x1b[1mB\n"), marks));
    ASSERT_EQ(text, "A\n\n\nxB\n");
    TextStyle bold;
    bold.bold = true;
    EXPECT_EQ(line_styles(text, marks), (std::vector<LineStyleSpan>{{0, 0, 1, fg(RED)}, {1, 1, 2, bold}}));
    // Without codes nothing is noted.
    marks = {};
    std::string plain = std::get<std::string>(decode_data(std::string("plain\r\ntext\n"), marks));
    EXPECT_TRUE(marks.empty());
    EXPECT_TRUE(line_styles(plain, marks).empty());
}

TEST(SgrStyles, PaletteCorners) {
    // 16 and 231 are the ends of the 6×6×6 colour cube, 232 and 255 are the ends of the grey ramp
    // at 10 per step, and 9 is bright red among the 16 basic colours.
    EXPECT_EQ(palette_colour(16), (Rgb{0, 0, 0}));
    EXPECT_EQ(palette_colour(231), (Rgb{255, 255, 255}));
    EXPECT_EQ(palette_colour(232), (Rgb{8, 8, 8}));
    EXPECT_EQ(palette_colour(255), (Rgb{238, 238, 238}));
    EXPECT_EQ(palette_colour(9), BRIGHT_RED);
}

// Whatever the bytes, the text is decode_data's and the spans lie in it in order.
TEST(SgrStyles, TextIsWhatDecodingMakesOfAnyBytes) {
    // Fragments of codes, separators, control bytes, invalid and multi-byte UTF-8 and an OSC
    // sequence, joined at random so that codes are cut off, mixed and run together.
    const std::string pieces[] = {"\x1b[", "31", ";", "m", "38;5;", "2;", ":", "0", "\x1b", "\n", "\r", "\0"s,
                                  "\xFF", "\xC3\xA9", "\xE2\x80\xA9", "text ", "\x1b]0;t\x07", "[", "\x1b[0m"};
    std::mt19937 rng(99);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string in;
        // Up to 29 pieces per round, with a fixed seed so any failing input can be reproduced.
        for (int i = static_cast<int>(rng() % 30); i > 0; --i) in += pieces[pick(rng)];
        StyledText got = sgr_styles(in);
        ASSERT_EQ(got.text, std::get<std::string>(decode_data(in))) << testing::PrintToString(in);
        std::size_t at = 0;
        // Spans must come in order without overlap, be non-empty, carry a style and end within the
        // text.
        for (const auto& span : got.spans) {
            ASSERT_LE(at, span.start);
            ASSERT_LT(span.start, span.end);
            ASSERT_FALSE(span.style.plain());
            at = span.end;
        }
        ASSERT_LE(at, got.text.size());
    }
}

}  // namespace
}  // namespace corvane
