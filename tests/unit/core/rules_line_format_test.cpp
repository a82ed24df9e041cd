/*
 * Tests decode_lines, which turns raw bytes into display text plus style spans. With a LineFormat,
 * JSON records are set out in columns with their level coloured and chosen members hidden, and
 * other lines keep the colours from their escape codes. With nullptr, records are shown as
 * written. level_colour maps level words to the colour of that column.
 */
#include "rules/line_format.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// The colour expected from the escape code 31 around the plain line, which is distinct from the
// level red 204,0,0.
constexpr Rgb FORMAT_RED{205, 0, 0};

// Pads with spaces up to width; a text that is already as long or longer comes back unchanged, so
// the subtraction cannot wrap.
std::string padded(const std::string& text, std::size_t width) {
    return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The structured view: records in columns with their level coloured, hidden members left out,
// every other line as it was with its own colours.
TEST(LineFormat, StructuredViewAsATable) {
    // The second member lists the member names to leave out; hide_all hides every member of its
    // record, which makes decode_lines keep that line raw.
    const LineFormat json{true, {}};
    const LineFormat hide_user{true, {"user"}};
    const LineFormat hide_all{true, {"msg", "x"}};
    struct Case {
        const char* name;
        std::string bytes;
        const LineFormat* format;
        std::string text;
        std::vector<LineStyleSpan> styles;
    };
    // The time column is JSON_TIME_WIDTH wide and is followed by one space, so the level starts at
    // JSON_TIME_WIDTH + 1 and "error" ends five bytes later at JSON_TIME_WIDTH + 6.
    const std::string time = padded("2024-05-01T10:00:00Z", JSON_TIME_WIDTH);
    const std::vector<Case> cases{
        {"record in columns, level red", "{\"ts\":\"2024-05-01T10:00:00Z\",\"level\":\"error\",\"msg\":\"failed\",\"user\":42}\n",
         &json, time + " error failed user=42\n", {{0, JSON_TIME_WIDTH + 1, JSON_TIME_WIDTH + 6, TextStyle{Rgb{204, 0, 0}}}}},
        {"short level padded, info not coloured", "{\"level\":\"info\",\"msg\":\"ok\"}\n", &json, "info  ok\n", {}},
        {"hidden member", "{\"msg\":\"hi\",\"user\":1,\"x\":2}\n", &hide_user, "hi x=2\n", {}},
        {"every member hidden: the line stays", "{\"msg\":\"hi\",\"x\":2}\n", &hide_all, "{\"msg\":\"hi\",\"x\":2}\n", {}},
        {"other lines keep their colours; empty lines not counted",
         "\x1b[31mplain\x1b[0m\n\n{\"level\":\"warn\",\"msg\":\"w\"}\n{broken\n", &json,
         "plain\n\nwarn  w\n{broken\n", {{0, 0, 5, TextStyle{FORMAT_RED}}, {1, 0, 4, TextStyle{Rgb{206, 92, 0}}}}},
        {"a record longer shown than written, then other lines", "{\"ts\":\"1\",\"level\":\"e\"}\nplain\n{\"msg\":\"m\"}\n",
         &json, padded("1", JSON_TIME_WIDTH) + " e\nplain\nm\n",
         {{0, JSON_TIME_WIDTH + 1, JSON_TIME_WIDTH + 2, TextStyle{Rgb{204, 0, 0}}}}},
        {"raw view: records as they are", "{\"level\":\"error\"}\n", nullptr, "{\"level\":\"error\"}\n", {}},
        {"no codes, no styles", "a\r\nb\n", nullptr, "a\nb\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedLines got = decode_lines(std::string(c.bytes), c.format);
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.styles, c.styles);
    }
}

// Matching ignores case, as ERROR and Warning show; error, fatal and "50" get one red, warning an
// orange, debug and trace grey, and info, notice and the empty text no colour.
TEST(LineFormat, LevelColours) {
    struct Case {
        const char* level;
        std::optional<Rgb> colour;
    };
    const Case cases[] = {{"ERROR", Rgb{204, 0, 0}}, {"fatal", Rgb{204, 0, 0}}, {"50", Rgb{204, 0, 0}},
                          {"Warning", Rgb{206, 92, 0}}, {"debug", Rgb{128, 128, 128}}, {"trace", Rgb{128, 128, 128}},
                          {"info", std::nullopt}, {"notice", std::nullopt}, {"", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(level_colour(c.level), c.colour) << c.level;
}

}  // namespace
}  // namespace corvane
