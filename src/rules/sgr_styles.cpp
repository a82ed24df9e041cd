#include "rules/sgr_styles.hpp"

#include "rules/decode_data.hpp"

#include <array>
#include <algorithm>
#include <optional>

namespace corvane {
namespace {

// xterm's 16 colours.
constexpr std::array<Rgb, 16> BASIC{{
    {0, 0, 0}, {205, 0, 0}, {0, 205, 0}, {205, 205, 0}, {0, 0, 238}, {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
    {127, 127, 127}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {92, 92, 255}, {255, 0, 255}, {0, 255, 255},
    {255, 255, 255},
}};

// One parameter of an SGR sequence with its colon-separated sub-parameters; a missing number
// is -1 (default). Fixed room: sequences are short, and this runs for every code of a log full
// of them.
struct Param {
    std::array<int, 6> parts;  // left uninitialised: filled as parsed, up to count
    std::size_t count;
};
constexpr std::size_t MAX_PARAMS = 32;

// The parameters of `s`; those beyond MAX_PARAMS and sub-parameters beyond six are left out.
std::size_t parse_params(std::string_view s, std::array<Param, MAX_PARAMS>& params) {
    std::size_t n = 1;
    params[0] = Param{{-1}, 1};
    for (const char c : s) {
        if (c == ';') {
            if (n == MAX_PARAMS) break;
            params[n++] = Param{{-1}, 1};
        } else if (c == ':') {
            Param& p = params[n - 1];
            if (p.count < p.parts.size()) p.parts[p.count++] = -1;
        } else {
            Param& p = params[n - 1];
            int& value = p.parts[p.count - 1];
            // Large numbers saturate rather than wrap.
            value = value < 0 ? c - '0' : (value > 100000 ? value : value * 10 + (c - '0'));
        }
    }
    return n;
}

int number(const Param& param, std::size_t i) { return i < param.count ? param.parts[i] : -1; }

std::optional<Rgb> rgb_of(int r, int g, int b) {
    if (r < 0 || g < 0 || b < 0 || r > 255 || g > 255 || b > 255) return std::nullopt;
    return Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

// An extended colour (38 or 48): from the sub-parameters (38:5:N, 38:2::R:G:B, 38:2:R:G:B) or
// from the parameters that follow (38;5;N, 38;2;R;G;B), which it then uses up. Nothing when
// malformed.
std::optional<Rgb> extended_colour(const std::array<Param, MAX_PARAMS>& params, std::size_t n, std::size_t& i) {
    const Param& parts = params[i];
    if (parts.count > 1) {
        const int kind = parts.parts[1];
        if (kind == 5) {
            const int index = number(parts, 2);
            if (index < 0 || index > 255) return std::nullopt;
            return palette_colour(static_cast<std::uint8_t>(index));
        }
        if (kind == 2) {
            // With a colour space id (possibly empty) when there are six parts.
            const std::size_t first = parts.count >= 6 ? 3 : 2;
            return rgb_of(number(parts, first), number(parts, first + 1), number(parts, first + 2));
        }
        return std::nullopt;
    }
    auto next = [&](std::size_t k) { return i + k < n ? params[i + k].parts[0] : -1; };
    const int kind = next(1);
    if (kind == 5) {
        const int index = next(2);
        i += 2;
        if (index < 0 || index > 255) return std::nullopt;
        return palette_colour(static_cast<std::uint8_t>(index));
    }
    if (kind == 2) {
        auto colour = rgb_of(next(2), next(3), next(4));
        i += 4;
        return colour;
    }
    i += 1;
    return std::nullopt;
}

// A code that needs no parameters after it; `sub` is its first sub-parameter (-1: none).
void apply_code(int code, int sub, TextStyle& style) {
    if (code == 0) {
        style = TextStyle{};
    } else if (code == 1) {
        style.bold = true;
    } else if (code == 22) {
        style.bold = false;
    } else if (code == 4) {
        style.underline = sub != 0;  // 4:0 is "not underlined"
    } else if (code == 24) {
        style.underline = false;
    } else if (code == 7) {
        style.reverse = true;
    } else if (code == 27) {
        style.reverse = false;
    } else if (code >= 30 && code <= 37) {
        style.foreground = BASIC[static_cast<std::size_t>(code - 30)];
    } else if (code >= 90 && code <= 97) {
        style.foreground = BASIC[static_cast<std::size_t>(code - 90 + 8)];
    } else if (code >= 40 && code <= 47) {
        style.background = BASIC[static_cast<std::size_t>(code - 40)];
    } else if (code >= 100 && code <= 107) {
        style.background = BASIC[static_cast<std::size_t>(code - 100 + 8)];
    } else if (code == 39) {
        style.foreground.reset();
    } else if (code == 49) {
        style.background.reset();
    }
}

void apply_sgr(std::string_view parameters, TextStyle& style) {
    // One code of up to three digits, the usual case ("0", "1", "32"): no list to build.
    if (parameters.size() <= 3 && parameters.find_first_of(";:") == std::string_view::npos) {
        int code = 0;
        for (const char c : parameters) code = code * 10 + (c - '0');
        if (code != 38 && code != 48) {
            apply_code(code, -1, style);
            return;
        }
    }
    std::array<Param, MAX_PARAMS> params;
    const std::size_t n = parse_params(parameters, params);
    for (std::size_t i = 0; i < n; ++i) {
        const Param& parts = params[i];
        const int code = parts.parts[0] < 0 ? 0 : parts.parts[0];
        if (code == 38 || code == 48) {
            auto colour = extended_colour(params, n, i);
            if (colour) (code == 38 ? style.foreground : style.background) = colour;
        } else {
            apply_code(code, number(parts, 1), style);
        }
    }
}

// Walks the text's lines with the marks, each line from the plain style, and gives every
// stretch in a style that is not plain as emit(line number among non-empty lines, line start,
// start, end, style); neighbouring stretches of one style come as one.
template <class Emit>
void walk_styles(std::string_view text, const SgrMarks& marks, Emit&& emit) {
    if (marks.empty()) return;
    std::uint64_t line = 0;  // among non-empty lines
    std::size_t line_start = 0;
    auto end_of = [&](std::size_t from) {
        const std::size_t nl = text.find('\n', from);
        return nl == std::string_view::npos ? text.size() : nl;
    };
    std::size_t line_end = end_of(0);
    TextStyle style;
    std::size_t span_start = 0;
    std::optional<StyleSpan> held;  // the last stretch, until it is known not to go on
    auto flush = [&] {
        if (held) emit(line, line_start, held->start, held->end, held->style);
        held.reset();
    };
    auto close = [&](std::size_t end) {
        if (style.plain() || end <= span_start) return;
        if (held && held->end == span_start && held->style == style) {
            held->end = end;
            return;
        }
        flush();
        held = StyleSpan{span_start, end, style};
    };
    for (const SgrMarks::Mark& mark : marks.marks) {
        while (mark.at > line_end) {
            close(line_end);
            flush();
            if (line_end > line_start) ++line;
            line_start = line_end + 1;
            line_end = end_of(line_start);
            style = TextStyle{};
            span_start = line_start;
        }
        TextStyle next = style;
        apply_sgr(marks.parameters_of(mark), next);
        if (next == style) continue;
        close(mark.at);
        style = next;
        span_start = mark.at;
    }
    close(line_end);
    flush();
}

}  // namespace

Rgb palette_colour(std::uint8_t index) {
    if (index < 16) return BASIC[index];
    if (index >= 232) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    const int cube = index - 16;
    auto level = [](int v) { return static_cast<std::uint8_t>(v == 0 ? 0 : 55 + 40 * v); };
    return {level(cube / 36), level((cube / 6) % 6), level(cube % 6)};
}

StyledText sgr_styles(std::string_view raw) {
    StyledText out;
    SgrMarks marks;
    auto decoded = decode_data(std::string(raw), marks);
    out.text = std::move(std::get<std::string>(decoded));
    walk_styles(out.text, marks, [&](std::uint64_t, std::size_t, std::size_t start, std::size_t end, const TextStyle& style) {
        out.spans.push_back({start, end, style});
    });
    return out;
}

std::vector<LineStyleSpan> line_styles(std::string_view text, const SgrMarks& marks) {
    std::vector<LineStyleSpan> out;
    out.reserve(marks.marks.size());
    auto to32 = [](std::size_t v) { return static_cast<std::uint32_t>(std::min<std::size_t>(v, UINT32_MAX)); };
    walk_styles(text, marks, [&](std::uint64_t line, std::size_t line_start, std::size_t start, std::size_t end,
                                 const TextStyle& style) {
        out.push_back({line, to32(start - line_start), to32(end - line_start), style});
    });
    return out;
}

}  // namespace corvane
