#pragma once
// RFC 3339 times as the API server and credential plugins write them ("2026-12-13T14:00:00Z",
// fractions ignored, "Z" or an offset such as "+02:00").

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::kube {

// Seconds since the epoch; absent when malformed.
std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text);
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace corvane::kube
