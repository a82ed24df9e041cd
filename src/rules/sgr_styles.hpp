#pragma once
// The colours and attributes that SGR escape sequences (ESC [ … m) give a line's text: the text
// as decoding shows it, and the spans of it that carry a style. Plain data, for the text's own
// colours under the rules' backgrounds.

#include "rules/decode_data.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

struct TextStyle {
    std::optional<Rgb> foreground{};  // none: the view's own
    std::optional<Rgb> background{};
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    bool operator==(const TextStyle&) const = default;
    bool plain() const { return *this == TextStyle{}; }
};

// Bytes [start, end) of the decoded text, in one style that is not plain.
struct StyleSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    TextStyle style{};
    bool operator==(const StyleSpan&) const = default;
};

// Bytes [start, end) of one line of a text, in a style; `line` counts the text's non-empty lines
// only (the lines a tab keeps).
struct LineStyleSpan {
    std::uint64_t line = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    TextStyle style{};
    bool operator==(const LineStyleSpan&) const = default;
};

struct StyledText {
    std::string text;              // exactly what decode_data makes of the bytes
    std::vector<StyleSpan> spans;  // in order, not overlapping, never empty
};

// The colour of index `index` of the 256-colour palette: the 16 basic colours (xterm's), the
// 6×6×6 cube and the 24 greys.
Rgb palette_colour(std::uint8_t index);

// Decodes bytes as decode_data does and follows the SGR sequences in them. Every line starts in
// the plain style, so that a line looks the same wherever reading started: 0 or nothing resets; 1 bold, 22 not; 4 underline (4:0
// not), 24 not; 7 reverse, 27 not; 30-37, 90-97 and 40-47, 100-107 the 16 colours; 38 and 48
// with 5;N (256 colours) or 2;R;G;B (24-bit), also with colons; 39 and 49 the default colours.
// Other codes and malformed colour forms change nothing; CSI sequences with private
// parameters (ESC [ > … m) or intermediates are not SGR.
StyledText sgr_styles(std::string_view raw);

// The spans that the marks of decoding (see decode_data) give its text, line by line as above.
std::vector<LineStyleSpan> line_styles(std::string_view text, const SgrMarks& marks);

}  // namespace corvane
