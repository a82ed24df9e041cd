// Showing JSON-lines records as "time level message key=value …", against decoding the same
// text, which every line goes through anyway.
//
// Usage: json_line_bench [SIZE_MB] [REPEATS]
// Generates SIZE_MB (default 100) of typical records in memory. Prints one "name: value" line per
// figure: MB (10^6 bytes) per second of CPU time, best of REPEATS runs, and the formatting time
// as a multiple of the decoding time measured in the same run.

#include "rules/decode_data.hpp"
#include "rules/json_line.hpp"

#include "processor_time.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace {

using corvane::bench::best_seconds;
using corvane::bench::cpu_seconds;
using corvane::bench::match_count;

std::string records(std::size_t bytes) {
    std::string text;
    for (int i = 0; text.size() < bytes; ++i)
        text += "{\"ts\":\"2024-05-01T12:00:" + std::to_string(10 + i % 50) + ".123Z\",\"level\":\"" +
                (i % 10 ? "info" : "error") + "\",\"msg\":\"request served in " + std::to_string(i % 997) +
                " ms\",\"user\":" + std::to_string(i) + ",\"path\":\"/api/v1/items/" + std::to_string(i % 1234) +
                "\",\"http\":{\"method\":\"GET\",\"status\":200,\"agent\":\"curl/8.1 \\\"x\\\"\"}}\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t size_mb = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 100;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string text = records(size_mb * 1000 * 1000);
    const double mb = static_cast<double>(text.size()) / 1e6;

    const double decoding = best_seconds(repeats, [&] { (void)corvane::decode_data(std::string_view(text)); });
    std::size_t shown = 0;
    const double formatting = best_seconds(repeats, [&] {
        shown = 0;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            if (auto line = corvane::format_json_line(std::string_view(text).substr(start, end - start)))
                shown += line->size();
            start = end + 1;
        }
    });
    std::printf("decode: %.0f MB/s\n", mb / decoding);
    std::printf("format records: %.0f MB/s\n", mb / formatting);
    std::printf("format / decode: %.1f\n", formatting / decoding);
    std::printf("shown: %.1f%% of the text\n", 100.0 * static_cast<double>(shown) / static_cast<double>(text.size()));
    return shown > 0 ? 0 : 1;
}
