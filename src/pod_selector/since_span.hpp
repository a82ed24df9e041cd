#pragma once
// The span of history the pod selector asks for: an amount of minutes or hours, typed in a
// spin button.

#include <cstdint>
#include <string_view>

namespace corvane {

inline constexpr std::string_view UNIT_MINUTES = "UNIT_MINUTES";
inline constexpr std::string_view UNIT_HOURS = "UNIT_HOURS";
inline constexpr std::uint32_t DEFAULT_SINCE_AMOUNT = 10;

// The amount typed in the spin button: an optional leading "+" followed by decimal digits that
// fit in 32 bits; any other text (the empty one included) gives DEFAULT_SINCE_AMOUNT.
std::uint32_t parse_since_amount(std::string_view text);

// Seconds per unit: 60 for UNIT_MINUTES, 3600 for every other id.
std::uint32_t unit_seconds_of(std::string_view unit_id);

// unit_seconds × amount, held at UINT32_MAX when the product does not fit.
std::uint32_t since_seconds(std::uint32_t unit_seconds, std::uint32_t amount);

}  // namespace corvane
