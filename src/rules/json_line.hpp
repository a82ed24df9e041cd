#pragma once
// Lines that are JSON objects (one record a line, as applications on clusters log them): telling
// them apart and showing them as "time level message key=value …".

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Objects nested deeper than this are not taken as a log record (and cannot exhaust the stack).
inline constexpr int JSON_LINE_MAX_DEPTH = 64;

// Whether `line` (surrounding white space and a leading byte order mark allowed) is one whole
// JSON object.
bool is_json_object(std::string_view line);

// The record as one line: its time, level and message (from the first of "ts", "time",
// "timestamp", "@timestamp"; "level", "lvl", "severity"; "msg", "message" that it has), then
// its other members as key=value in their order. Numbers are shown as written; strings with
// their escapes decoded,
// control characters written as escapes so that the record stays on one line, and in quotes
// when they are empty or hold white space, '=' or '"'; nested objects and arrays are shown as
// compact JSON. Nothing when the line is not a JSON object.
std::optional<std::string> format_json_line(std::string_view line);

// How a tab shows its records: the time and level columns padded to these widths (in
// characters) so that they line up, and the members it leaves out by key.
struct JsonLineFormat {
    std::size_t time_width = 0;
    std::size_t level_width = 0;
    std::vector<std::string> hidden_keys{};
    bool operator==(const JsonLineFormat&) const = default;
};

// Where a record's level is in the text it was appended to (start == end: it has none).
struct JsonLevel {
    std::size_t start = 0;
    std::size_t end = 0;
};

// format_json_line with `format`, appended to `text`: a hidden member is not shown, and can be
// none of time, level and message; a column narrower than its width is padded with spaces (none
// at the line's end). False, `text` as it was, for a line that is no JSON object.
bool append_json_record(std::string_view line, const JsonLineFormat& format, std::string& text, JsonLevel& level);

// append_json_record without the copy: the record as shown, in room of the calling thread's own
// that its next call uses again (`level` placed in it); nothing for a line that is no JSON object.
std::optional<std::string_view> shown_json_record(std::string_view line, const JsonLineFormat& format, JsonLevel& level);

// The keys of a JSON-object line's members, in order; nothing for another line.
std::vector<std::string> json_keys(std::string_view line);

// Whether most of the sample's non-empty lines (at least three in four, and at least one) are
// JSON objects: the test for offering a tab's structured view.
bool mostly_json_objects(const std::vector<std::string_view>& lines);

}  // namespace corvane
