// Throughput of decode_data and search on a log file, as the ingestion task runs them.
//
// Usage: search_bench LOG_FILE [SEARCH_PATTERN] [REPEATS]
// Rules: the three defaults, the search rule carrying SEARCH_PATTERN (default "(?i).*GET.*").
// Prints one "name: value" line per figure (MB = 10^6 bytes per second of CPU time, best of
// REPEATS runs), and checks
// that the fast search gives exactly the reference algorithm's result.

#include "rules/compiled_rule.hpp"
#include "rules/decode_data.hpp"
#include "rules/highlighter.hpp"
#include "rules/search.hpp"
#include "reference/search_reference.hpp"

#include "processor_time.hpp"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using corvane::bench::best_seconds;
using corvane::bench::cpu_seconds;
using corvane::bench::match_count;

// Pieces of about 512000 bytes ending at a line feed, like the file reader's chunks.
std::vector<std::string_view> chunks_of(std::string_view text) {
    std::vector<std::string_view> chunks;
    while (!text.empty()) {
        std::size_t len = std::min<std::size_t>(512000, text.size());
        const std::size_t nl = text.rfind('\n', len - 1);
        if (len < text.size() && nl != std::string_view::npos) len = nl + 1;
        chunks.push_back(text.substr(0, len));
        text.remove_prefix(len);
    }
    return chunks;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LOG_FILE [SEARCH_PATTERN] [REPEATS]\n", argv[0]);
        return 2;
    }
    const std::string search_pattern = argc > 2 ? argv[2] : "(?i).*GET.*";
    const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double mb = static_cast<double>(raw.size()) / 1e6;

    auto highlighters = corvane::get_default_highlighters();
    highlighters[0].regex = search_pattern;
    std::vector<corvane::CompiledRule> rules;
    for (const auto& h : highlighters) rules.push_back(corvane::compile_rule(h));

    std::string text;
    const double decode_s = best_seconds(repeats, [&] { text = std::get<std::string>(corvane::decode_data(raw)); });
    const auto raw_chunks = chunks_of(raw);
    const double decode_chunks_s = best_seconds(repeats, [&] {
        for (auto c : raw_chunks) {
            auto d = corvane::decode_data(c);
            (void)d;
        }
    });
    // The same text without CR: every chunk takes the fast path.
    std::string lf_only = raw;
    std::erase(lf_only, '\r');
    const auto lf_only_chunks = chunks_of(lf_only);
    const double decode_fast_s = best_seconds(repeats, [&] {
        for (auto c : lf_only_chunks) {
            auto d = corvane::decode_data(c);
            (void)d;
        }
    });

    corvane::SearchResult fast;
    const double search_s = best_seconds(repeats, [&] { fast = corvane::search(text, rules, false); });
    const auto chunks = chunks_of(text);
    const double search_chunks_s = best_seconds(repeats, [&] {
        for (auto c : chunks) {
            auto r = corvane::search(c, rules, false);
            (void)r;
        }
    });
    const double rescan_s = best_seconds(repeats, [&] {
        auto r = corvane::search(text, rules, true);
        (void)r;
    });
    corvane::SearchResult reference;
    const double reference_s = best_seconds(1, [&] { reference = corvane::search_reference(text, rules, false); });

    const bool same = fast == reference;
    std::printf("input_mb: %.1f\n", mb);
    std::printf("lines_kept: %zu\n", static_cast<std::size_t>(std::count(fast.text.begin(), fast.text.end(), '\n')));
    std::printf("matches: %zu\n", match_count(fast));
    for (std::size_t i = 0; i < highlighters.size(); ++i) {
        auto it = fast.matches.find(rules[i].id);
        std::printf("matches_%s: %zu\n", highlighters[i].name->c_str(), it == fast.matches.end() ? 0 : it->second.size());
    }
    std::printf("decode_mb_s: %.0f\n", mb / decode_s);
    std::printf("decode_chunks_mb_s: %.0f\n", mb / decode_chunks_s);
    std::printf("decode_fast_path_chunks_mb_s: %.0f\n", static_cast<double>(lf_only.size()) / 1e6 / decode_fast_s);
    std::printf("search_mb_s: %.0f\n", mb / search_s);
    std::printf("search_chunks_mb_s: %.0f\n", mb / search_chunks_s);
    std::printf("search_rescan_mb_s: %.0f\n", mb / rescan_s);
    std::printf("search_reference_mb_s: %.0f\n", mb / reference_s);
    std::printf("same_as_reference: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
