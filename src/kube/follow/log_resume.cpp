/*
 * Parses the server's RFC 3339 stamps into nanoseconds since the epoch, formats them back as whole
 * UTC seconds for sinceTime, and keeps LogResume's position across reconnects. accept splits the
 * stamp off each line and records the last time and how many lines bore it. resume arms a replay
 * that drops every line older than that time and exactly that many lines at it. since_time gives
 * the second to ask from, so the expected order is accept per line, then resume and since_time
 * before asking again.
 */
#include "kube/follow/log_resume.hpp"

#include <cstdio>

namespace corvane::kube {

namespace {

// Reads exactly n decimal digits at pos into out; false when the text is too short or a byte is
// not a digit, with out then holding a partial value.
bool digits(std::string_view text, std::size_t pos, std::size_t n, int& out) {
    if (pos + n > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

// Worked example: "1970-01-01T00:00:01.5+01:00" gives secs = 0 * 86400 + 1 - 3600 = -3599 and
// nanos 500000000, so -3599 * 1e9 + 5e8.
std::optional<std::int64_t> parse_log_time(std::string_view t) {
    int year, month, day, hour, minute, second;
    if (!digits(t, 0, 4, year) || t.size() < 20 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
        !digits(t, 8, 2, day) || (t[10] != 'T' && t[10] != 't') || !digits(t, 11, 2, hour) || t[13] != ':' ||
        !digits(t, 14, 2, minute) || t[16] != ':' || !digits(t, 17, 2, second))
        return std::nullopt;
    // A day is not checked against its month, and a second of 60 simply counts as the first second
    // of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::size_t pos = 19;
    std::int64_t nanos = 0;
    if (pos < t.size() && t[pos] == '.') {
        std::size_t n = 0;
        // Digits past the ninth are read but dropped (truncated, not rounded); fewer are scaled up
        // below, so ".5" becomes 500000000.
        for (++pos; pos < t.size() && t[pos] >= '0' && t[pos] <= '9'; ++pos, ++n)
            if (n < 9) nanos = nanos * 10 + (t[pos] - '0');
        if (n == 0) return std::nullopt;
        for (; n < 9; ++n) nanos *= 10;
    }
    std::int64_t offset = 0;
    if (pos < t.size() && (t[pos] == 'Z' || t[pos] == 'z')) {
        ++pos;
    } else if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
        int oh, om;
        // The offset must be two digits, a colon and two digits; "+0100" is refused.
        if (!digits(t, pos + 1, 2, oh) || pos + 3 >= t.size() || t[pos + 3] != ':' || !digits(t, pos + 4, 2, om))
            return std::nullopt;
        // The offset is subtracted later, so +01:00 moves the time an hour earlier in UTC.
        offset = (t[pos] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
        pos += 6;
    } else {
        return std::nullopt;
    }
    // Any text after the zone refuses the whole stamp.
    if (pos != t.size()) return std::nullopt;
    std::int64_t secs = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                        hour * 3600 + minute * 60 + second - offset;
    return secs * 1'000'000'000 + nanos;
}

std::string log_time_to_second(std::int64_t ns) {
    // Floors toward negative infinity, so -1 ns lands in second -1 and day -1 with rem 86399,
    // printed as 1969-12-31T23:59:59Z; the fraction is dropped.
    std::int64_t secs = ns >= 0 ? ns / 1'000'000'000 : -((-ns + 999'999'999) / 1'000'000'000);
    std::int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    std::int64_t rem = secs - days * 86400;
    // Civil date from days (inverse of days_from_civil).
    std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m, d,
                  static_cast<long long>(rem / 3600), static_cast<long long>(rem / 60 % 60),
                  static_cast<long long>(rem % 60));
    return buf;
}

std::optional<StampedLine> LogResume::accept(std::string_view line) {
    auto space = line.find(' ');
    auto time = space == std::string_view::npos ? std::nullopt : parse_log_time(line.substr(0, space));
    // A line without a space or with an unreadable stamp passes whole and leaves the position
    // untouched.
    if (!time) return StampedLine{.text = line};
    if (replaying_) {
        // While replaying, anything older than the last delivered time was delivered before the
        // reconnect.
        if (*time < *last_) return std::nullopt;
        // Exactly count_at_last_ lines at that time were delivered: if three carried time T, the
        // first three back with T are dropped and a fourth is new.
        if (*time == *last_ && skip_at_last_ > 0) {
            --skip_at_last_;
            return std::nullopt;
        }
        // The first line past those ends the replay.
        replaying_ = false;
    }
    // Lines sharing one time raise the count; a different time restarts it at 1, so resume knows
    // how many to skip.
    if (last_ && *time == *last_) {
        ++count_at_last_;
    } else {
        last_ = *time;
        count_at_last_ = 1;
    }
    // text and stamp are views into line, valid only while the caller's buffer is.
    return StampedLine{.text = line.substr(space + 1), .stamp = line.substr(0, space), .time = time};
}

void LogResume::resume() {
    // Nothing delivered means nothing to skip; the request then starts from start_ or from the
    // log's start.
    if (!last_) return;
    replaying_ = true;
    skip_at_last_ = count_at_last_;
}

std::optional<std::string> LogResume::since_time() const {
    // The last delivered time wins over start_; both are cut to the second, which is why resume
    // must skip lines.
    if (last_) return log_time_to_second(*last_);
    if (start_) return log_time_to_second(*start_);
    return std::nullopt;
}

}  // namespace corvane::kube
