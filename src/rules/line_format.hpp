#pragma once
// How a tab turns the bytes it reads into the lines it shows: decoded (see decode_data), the
// colours of their SGR codes kept as style spans, and with the structured view JSON-object lines
// shown as "time level message key=value …" with the level coloured. The same bytes and format
// always give the same lines, so a file's text decoded again matches what was shown first.

#include "rules/json_line.hpp"
#include "rules/sgr_styles.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The time and level columns of the structured view.
inline constexpr std::size_t JSON_TIME_WIDTH = 24;
inline constexpr std::size_t JSON_LEVEL_WIDTH = 5;

struct LineFormat {
    bool json = false;  // JSON-object lines shown structured
    std::vector<std::string> hidden_keys{};
    bool operator==(const LineFormat&) const = default;
};

struct DecodedLines {
    std::string text;                   // may hold empty lines, which the tab drops
    std::vector<LineStyleSpan> styles;  // lines counted as the tab keeps them
    bool escapes = true;                // the bytes held ESC (false only when known)
};

// `bytes` (whole lines or not) as the tab shows them; `format` null: the plain view. Without
// `styles` the colours are not worked out (the text is the same), only whether the bytes held
// any escape.
DecodedLines decode_lines(std::string&& bytes, const LineFormat* format, bool styles = true);

// The colour a record's level is shown in: red for errors, orange for warnings, grey for debug
// and trace; none (the text's own) for the rest. Names in any case, and the numbers some
// loggers write (10 trace … 60 fatal).
std::optional<Rgb> level_colour(std::string_view level);

}  // namespace corvane
