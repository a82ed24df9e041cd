/*
 * Formats sizes for display: under 1024 bytes as a plain count, larger ones in binary units with
 * one decimal through unit_of, megabytes in decimal, and counts with comma groups.
 */
#include "view/size_text.hpp"

#include <array>
#include <cstdio>

namespace corvane {

namespace {

constexpr std::array<const char*, 5> UNITS{"KiB", "MiB", "GiB", "TiB", "PiB"};

// The unit `bytes` is shown in (an index into UNITS), with the value in it.
std::size_t unit_of(std::uint64_t bytes, double& value) {
    value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // 1023.96 MiB would print as "1024.0 MiB": move up once the rounded value reaches 1024.
    while (value >= 1023.95 && unit + 1 < UNITS.size()) {
        value /= 1024.0;
        ++unit;
    }
    return unit;
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = 0;
    const std::size_t unit = unit_of(bytes, value);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, UNITS[unit]);
    return text;
}

std::string size_of_text(std::uint64_t part, std::uint64_t whole) {
    if (whole < 1024) return std::to_string(part) + " of " + size_text(whole);
    double value = 0;
    const std::size_t unit = unit_of(whole, value);
    // scale turns bytes into the whole's unit, so the part prints in that same unit: a whole of 10
    // GiB gives scale 1/1073741824.
    const double scale = value / static_cast<double>(whole);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f of %.1f %s", static_cast<double>(part) * scale, value, UNITS[unit]);
    return text;
}

std::string megabytes_text(std::uint64_t bytes) {
    // Adding 500,000 rounds to the nearest megabyte: 1,499,999 bytes gives "1 MB", 1,500,000 gives
    // "2 MB".
    return std::to_string((bytes + 500'000) / 1'000'000) + " MB";
}

std::string size_and_lines_text(std::uint64_t bytes, std::uint64_t lines) {
    return size_text(bytes) + ", " + grouped_number(lines) + (lines == 1 ? " line" : " lines");
}

std::string grouped_number(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits after it: in "1204"
        // that is i = 1, giving "1,204".
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

}  // namespace corvane
