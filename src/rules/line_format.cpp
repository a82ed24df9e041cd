#include "rules/line_format.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace corvane {

namespace {

constexpr Rgb ERROR_RED{204, 0, 0};
constexpr Rgb WARNING_ORANGE{206, 92, 0};
constexpr Rgb DEBUG_GREY{128, 128, 128};

// Lines of `text` that are JSON objects, shown structured; their SGR spans go (a record's codes
// are its strings' business) and the level's colour comes instead. Other lines stay as they are.
// A record usually comes out shorter than it was written (no quotes, no ": "), so the lines are
// written over the text itself as it is read, each record formatted aside first (see
// shown_json_record): no second text as big as the first to fill. Once a line would not fit
// before the next one to read, the rest goes to a new text.
DecodedLines structured(std::string&& text, std::vector<LineStyleSpan>&& styles, const LineFormat& format) {
    const JsonLineFormat columns{JSON_TIME_WIDTH, JSON_LEVEL_WIDTH, format.hidden_keys};
    DecodedLines out;
    std::string moved;      // the new text, once the lines no longer fit in place
    bool in_place = true;
    std::size_t written = 0;  // in place: the length of the lines shown so far
    std::string last_level;
    std::optional<Rgb> last_colour;
    std::size_t next_style = 0;
    std::uint64_t kept = 0;  // non-empty lines so far
    std::size_t pos = 0;
    while (pos < text.size()) {
        const void* nl = std::memchr(text.data() + pos, '\n', text.size() - pos);
        const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
        std::string_view shown(text.data() + pos, end - pos);
        if (!shown.empty()) {
            // A record starts with '{', maybe after white space: most other lines are told at once.
            const std::size_t first = shown.find_first_not_of(" \t");
            JsonLevel level;
            std::optional<std::string_view> record;
            if (first != std::string_view::npos && (shown[first] == '{' || shown[first] == '\xEF'))
                record = shown_json_record(shown, columns, level);
            // A record with every member hidden stays as it is: an empty line would go.
            if (record && !record->empty()) {
                shown = *record;
                while (next_style < styles.size() && styles[next_style].line == kept) ++next_style;
                if (level.end > level.start) {
                    // Most records of a log share a few levels: the last one's colour is kept.
                    const std::string_view name = shown.substr(level.start, level.end - level.start);
                    if (name != last_level) {
                        last_level.assign(name);
                        last_colour = level_colour(name);
                    }
                    if (auto colour = last_colour)
                        out.styles.push_back({kept, static_cast<std::uint32_t>(level.start),
                                              static_cast<std::uint32_t>(level.end), TextStyle{*colour}});
                }
            } else {
                for (; next_style < styles.size() && styles[next_style].line == kept; ++next_style)
                    out.styles.push_back(std::move(styles[next_style]));
            }
            ++kept;
        }
        if (in_place && written + shown.size() > end) {
            in_place = false;
            moved.reserve(written + shown.size() + (text.size() - pos) + (text.size() - pos) / 8);
            moved.assign(text.data(), written);
        }
        if (in_place) {
            // Before the line's own place, or on it (a line shown as it was written).
            if (shown.data() != text.data() + written) std::memmove(text.data() + written, shown.data(), shown.size());
            written += shown.size();
            if (nl) text[written++] = '\n';
        } else {
            moved += shown;
            if (nl) moved += '\n';
        }
        pos = end + 1;
    }
    if (in_place) {
        text.resize(written);
        out.text = std::move(text);
    } else {
        out.text = std::move(moved);
    }
    return out;
}

}  // namespace

DecodedLines decode_lines(std::string&& bytes, const LineFormat* format, bool styles) {
    DecodedLines out;
    if (styles) {
        SgrMarks marks;
        out.text = std::move(std::get<std::string>(decode_data(std::move(bytes), marks)));
        if (!marks.empty()) out.styles = line_styles(out.text, marks);
    } else {
        out.text = std::move(std::get<std::string>(decode_data(std::move(bytes), out.escapes)));
    }
    if (format && format->json) {
        out = structured(std::move(out.text), std::move(out.styles), *format);
        if (!styles) out.styles.clear();
    }
    return out;
}

std::optional<Rgb> level_colour(std::string_view level) {
    // Lower case, in room of its own: a name longer than any known is none of them.
    char lower[16];
    std::size_t size = 0;
    for (char c : level) {
        if (c == ' ') continue;
        if (size == sizeof lower) return std::nullopt;
        lower[size++] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;  // ASCII only, as the names
    }
    const std::string_view name(lower, size);
    constexpr std::array<std::string_view, 10> errors{"error", "err", "fatal", "critical", "crit",
                                                      "panic", "emerg", "emergency", "alert", "e"};
    constexpr std::array<std::string_view, 3> warnings{"warn", "warning", "w"};
    constexpr std::array<std::string_view, 4> debug{"debug", "trace", "verbose", "d"};
    auto in = [&](const auto& names) { return std::find(names.begin(), names.end(), name) != names.end(); };
    if (in(errors) || name == "50" || name == "60") return ERROR_RED;
    if (in(warnings) || name == "40") return WARNING_ORANGE;
    if (in(debug) || name == "10" || name == "20") return DEBUG_GREY;
    return std::nullopt;
}

}  // namespace corvane
