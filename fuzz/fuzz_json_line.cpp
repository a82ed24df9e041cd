// JSON lines from arbitrary bytes: never a crash; a line is taken as an object exactly when a
// JSON library parses it as one (within the nesting limit), it is formatted exactly then, and the
// formatted record stays on one line. A tab's structured view of the bytes (its lines written
// over the text as it goes) is each line formatted on its own, joined.

#include "rules/decode_data.hpp"
#include "rules/json_line.hpp"
#include "rules/line_format.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The line with every run of more than two digits outside strings cut to its first two: the same
// syntax, but no number beyond what a double holds, which the library refuses and the record
// shows as written.
std::string within_double(std::string_view line) {
    std::string out;
    bool in_string = false;
    std::size_t digits = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            out.push_back(c);
            if (c == '\\' && i + 1 < line.size()) out.push_back(line[++i]);
            else if (c == '"') in_string = false;
            continue;
        }
        digits = c >= '0' && c <= '9' ? digits + 1 : 0;
        if (digits > 2) continue;
        if (c == '"') in_string = true;
        out.push_back(c);
    }
    return out;
}

// The library's answer: one object, its brackets (outside strings) nested no deeper than the limit.
bool library_takes_as_object(std::string_view line) {
    std::size_t first = line.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t' || line[first] == '\n' || line[first] == '\r'))
        ++first;
    if (first == line.size() || line[first] != '{' || !nlohmann::json::accept(within_double(line))) return false;
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = first; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > corvane::JSON_LINE_MAX_DEPTH) return false;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return true;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_json_line: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        const std::string_view line = bytes.substr(start, end - start);
        lines.push_back(line);
        const auto shown = corvane::format_json_line(line);
        const bool object = corvane::is_json_object(line);
        if (shown.has_value() != object) fail("formatted and recognised disagree");
        // The library takes a NUL for the end of its input; decoded text never holds one.
        if (line.find('\0') == std::string_view::npos && object != library_takes_as_object(line))
            fail("disagrees with the JSON library");
        if (shown && shown->find('\n') != std::string::npos) fail("a record shown on more than one line");
        start = end + 1;
    }
    corvane::mostly_json_objects(lines);

    const std::string text = std::get<std::string>(corvane::decode_data(bytes));
    const corvane::JsonLineFormat columns{corvane::JSON_TIME_WIDTH, corvane::JSON_LEVEL_WIDTH, {}};
    std::string expected;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = std::string_view(text).substr(start, end - start);
        std::string record;
        corvane::JsonLevel level;
        const std::size_t first = line.find_first_not_of(" \t");
        const bool shown = first != std::string_view::npos && (line[first] == '{' || line[first] == '\xEF') &&
                           corvane::append_json_record(line, columns, record, level) && !record.empty();
        expected += shown ? std::string_view(record) : line;
        if (end < text.size()) expected += '\n';
        start = end + 1;
    }
    const corvane::LineFormat format{true, {}};
    if (corvane::decode_lines(std::string(bytes), &format).text != expected)
        fail("the structured view differs from its lines formatted one by one");
    return 0;
}
