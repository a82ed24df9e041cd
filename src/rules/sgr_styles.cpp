#include "rules/sgr_styles.hpp"

#include "rules/decode_data.hpp"
#include "rules/utf8.hpp"

#include <array>
#include <charconv>

namespace corvane {
namespace {

// xterm's 16 colours.
constexpr std::array<Rgb, 16> BASIC{{
    {0, 0, 0}, {205, 0, 0}, {0, 205, 0}, {205, 205, 0}, {0, 0, 238}, {205, 0, 205}, {0, 205, 205}, {229, 229, 229},
    {127, 127, 127}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {92, 92, 255}, {255, 0, 255}, {0, 255, 255},
    {255, 255, 255},
}};

// One parameter of an SGR sequence with its colon-separated sub-parameters; a missing number
// is -1 (default).
struct Param {
    std::vector<int> parts;
};

std::vector<Param> parse_params(std::string_view s) {
    std::vector<Param> params(1);
    params.back().parts.push_back(-1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == ';') {
            params.emplace_back();
            params.back().parts.push_back(-1);
        } else if (c == ':') {
            params.back().parts.push_back(-1);
        } else {
            int& value = params.back().parts.back();
            // Large numbers saturate rather than wrap.
            value = value < 0 ? c - '0' : (value > 100000 ? value : value * 10 + (c - '0'));
        }
    }
    return params;
}

int number(const std::vector<int>& parts, std::size_t i) { return i < parts.size() ? parts[i] : -1; }

std::optional<Rgb> rgb_of(int r, int g, int b) {
    if (r < 0 || g < 0 || b < 0 || r > 255 || g > 255 || b > 255) return std::nullopt;
    return Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

// An extended colour (38 or 48): from the sub-parameters (38:5:N, 38:2::R:G:B, 38:2:R:G:B) or
// from the parameters that follow (38;5;N, 38;2;R;G;B), which it then uses up. Nothing when
// malformed.
std::optional<Rgb> extended_colour(const std::vector<Param>& params, std::size_t& i) {
    const auto& parts = params[i].parts;
    if (parts.size() > 1) {
        const int kind = parts[1];
        if (kind == 5) {
            const int index = number(parts, 2);
            if (index < 0 || index > 255) return std::nullopt;
            return palette_colour(static_cast<std::uint8_t>(index));
        }
        if (kind == 2) {
            // With a colour space id (possibly empty) when there are six parts.
            const std::size_t first = parts.size() >= 6 ? 3 : 2;
            return rgb_of(number(parts, first), number(parts, first + 1), number(parts, first + 2));
        }
        return std::nullopt;
    }
    auto next = [&](std::size_t k) { return i + k < params.size() ? params[i + k].parts.front() : -1; };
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

void apply_sgr(std::string_view parameters, TextStyle& style) {
    const std::vector<Param> params = parse_params(parameters);
    for (std::size_t i = 0; i < params.size(); ++i) {
        const auto& parts = params[i].parts;
        const int code = parts.front() < 0 ? 0 : parts.front();
        if (code == 0) {
            style = TextStyle{};
        } else if (code == 1) {
            style.bold = true;
        } else if (code == 22) {
            style.bold = false;
        } else if (code == 4) {
            style.underline = number(parts, 1) != 0;  // 4:0 is "not underlined"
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
        } else if (code == 38 || code == 48) {
            auto colour = extended_colour(params, i);
            if (colour) (code == 38 ? style.foreground : style.background) = colour;
        } else if (code == 39) {
            style.foreground.reset();
        } else if (code == 49) {
            style.background.reset();
        }
    }
}

bool is_line_end_byte(const unsigned char* p, std::size_t n, std::size_t k) {
    const unsigned char c = p[k];
    return c == '\n' || c == '\r' || c == 0 || (c >= 0x80 && utf8::sequence_length(p + k, n - k) == 0);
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
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    const std::size_t n = raw.size();
    TextStyle style;
    std::size_t span_start = 0;
    // The style changes from here on: what came before in the old style becomes a span.
    auto set_style = [&](const TextStyle& next) {
        if (next == style) return;
        if (!style.plain() && out.text.size() > span_start) {
            if (!out.spans.empty() && out.spans.back().end == span_start && out.spans.back().style == style)
                out.spans.back().end = out.text.size();
            else
                out.spans.push_back({span_start, out.text.size(), style});
        }
        style = next;
        span_start = out.text.size();
    };
    std::size_t r = 0;
    while (r < n) {
        const unsigned char c = p[r];
        if (c == '\n' || c == '\r') {
            // A run of line ends (with the NUL and invalid bytes among them that go first) comes
            // out as decoding makes it.
            std::size_t e = r;
            while (e < n && is_line_end_byte(p, n, e)) ++e;
            out.text += std::get<std::string>(decode_data(raw.substr(r, e - r)));
            r = e;
        } else if (c == 0x1b) {
            const std::size_t end = detail::escape_end(raw, r);
            // An SGR sequence: ESC [, parameters of digits, ';' and ':' only, final 'm'; NUL and
            // invalid bytes inside do not count.
            std::string params;
            bool sgr = end - r >= 3 && p[end - 1] == 'm';
            std::size_t k = r + 1;
            while (sgr && k < end - 1 && (p[k] == 0 || p[k] >= 0x80)) ++k;
            sgr = sgr && k < end - 1 && p[k] == '[';
            for (++k; sgr && k < end - 1; ++k) {
                const unsigned char d = p[k];
                if ((d >= '0' && d <= '9') || d == ';' || d == ':')
                    params += static_cast<char>(d);
                else if (d != 0 && d < 0x80)
                    sgr = false;
            }
            if (sgr) {
                TextStyle next = style;
                apply_sgr(params, next);
                set_style(next);
            }
            r = end;
        } else if (c == 0) {
            ++r;
        } else if (c < 0x80) {
            out.text += static_cast<char>(c);
            ++r;
        } else {
            const std::size_t len = utf8::sequence_length(p + r, n - r);
            if (len == 0) {
                ++r;
            } else if (len == 3 && p[r] == 0xE2 && p[r + 1] == 0x80 && p[r + 2] == 0xA9) {
                out.text += '\n';  // U+2029, a line end
                r += len;
            } else {
                out.text.append(raw.substr(r, len));
                r += len;
            }
        }
    }
    set_style(TextStyle{});
    return out;
}

}  // namespace corvane
