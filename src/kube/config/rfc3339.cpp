/*
 * Checks the digits and separators of an RFC 3339 time at fixed positions, skips any fraction and
 * subtracts the zone offset to get epoch seconds; parse_rfc3339 wraps those seconds in a
 * system_clock time point.
 */
#include "kube/config/rfc3339.hpp"

namespace corvane::kube {

std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text) {
    // Reads exactly `digits` decimal digits at `at`; absent when the text is too short or one is
    // not a digit.
    auto number = [&](std::size_t at, std::size_t digits) -> std::optional<int> {
        if (at + digits > text.size()) return std::nullopt;
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return std::nullopt;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    auto year = number(0, 4), month = number(5, 2), day = number(8, 2);
    auto hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    // The length check of at least 20 runs before text[4] is read and guarantees text[19] for the
    // fraction test; a second of 60 passes and counts into the next minute.
    if (!year || !month || !day || !hour || !minute || !second || text.size() < 20 || text[4] != '-' ||
        text[7] != '-' || (text[10] != 'T' && text[10] != 't' && text[10] != ' ') || text[13] != ':' ||
        text[16] != ':' || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    // Rejects days the month lacks, such as "2026-02-30".
    if (!date.ok()) return std::nullopt;
    std::size_t at = 19;
    if (text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    }
    std::int64_t offset = 0;
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
        offset = 0;
    } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
        auto oh = number(at + 1, 2), om = number(at + 4, 2);
        if (!oh || !om) return std::nullopt;
        // "+02:00" gives 7200, subtracted below, so "14:00:00+02:00" yields 12:00:00 UTC.
        offset = (*oh * 3600 + *om * 60) * (text[at] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    // "1970-01-02T00:00:01Z" is one day plus one second: 86401.
    return days * 86400 + *hour * 3600 + *minute * 60 + *second - offset;
}

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text) {
    auto seconds = parse_rfc3339_seconds(text);
    if (!seconds) return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(*seconds));
}

}  // namespace corvane::kube
