/*
 * Turns spin-button text and a unit id into a span in seconds. Parsing is strict and falls back to
 * DEFAULT_SINCE_AMOUNT, and the multiplication saturates instead of wrapping.
 */
#include "pod_selector/since_span.hpp"

#include <charconv>
#include <limits>

namespace corvane {

std::uint32_t parse_since_amount(std::string_view text) {
    // A lone "+" becomes empty here and so gives the default.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // from_chars alone would accept a leading "-" and stop at the first non-digit.
    if (text.empty()) return DEFAULT_SINCE_AMOUNT;
    for (char c : text)
        if (c < '0' || c > '9') return DEFAULT_SINCE_AMOUNT;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits beyond 32 bits, such as "4294967296", make from_chars report out of range, which
    // gives the default.
    if (ec != std::errc() || end != text.data() + text.size()) return DEFAULT_SINCE_AMOUNT;
    return value;
}

std::uint32_t unit_seconds_of(std::string_view unit_id) { return unit_id == UNIT_MINUTES ? 60 : 3600; }

std::uint32_t since_seconds(std::uint32_t unit_seconds, std::uint32_t amount) {
    // The product is taken in 64 bits: 10 minutes is 600 seconds, while 3600 times 4294967295
    // would wrap in 32 bits and is held at UINT32_MAX instead.
    std::uint64_t product = std::uint64_t{unit_seconds} * amount;
    constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(product > max ? max : product);
}

}  // namespace corvane
