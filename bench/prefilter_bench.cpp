// The whole search (decoding excluded) with the RE2 candidate scanner against the Hyperscan
// prefilter, on a log file cut into the file reader's chunks, for typical rule sets.
//
// Usage: prefilter_bench LOG_FILE [REPEATS]
// For each case prints the MB (10^6 bytes) per second of CPU time, best of REPEATS runs, of the RE2
// scanner, of Hyperscan (what it takes; RE2 alone for the rest) and of the engine the program
// chooses, for new text and for a full re-search (what a rule change runs); then the time to
// compile the scanner of ten rules with each engine. Checks that every engine gives the reference
// algorithm's result (exit status 1 when one does not).

#include "rules/candidate_scanner.hpp"
#include "rules/compiled_rule.hpp"
#include "rules/decode_data.hpp"
#include "rules/highlighter.hpp"
#include "rules/hyperscan_prefilter.hpp"
#include "rules/search.hpp"
#include "rules/search_pattern.hpp"
#include "reference/search_reference.hpp"

#include "processor_time.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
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

struct Case {
    const char* name;
    std::vector<std::string> extra;  // patterns added to the default Error and Warning rules
};

std::vector<corvane::CompiledRule> rules_of(const std::vector<std::string>& extra) {
    auto highlighters = corvane::get_default_highlighters();  // search rule (no pattern), Error, Warning
    for (const auto& p : extra) {
        corvane::Highlighter h;
        h.id.data[15] = static_cast<std::uint8_t>(highlighters.size());
        h.regex = p;
        highlighters.push_back(h);
    }
    std::vector<corvane::CompiledRule> rules;
    for (const auto& h : highlighters) rules.push_back(corvane::compile_rule(h));
    return rules;
}

std::size_t hit_lines(const corvane::SearchResult& r, const corvane::CompiledRule& rule) {
    auto it = r.matches.find(rule.id);
    if (it == r.matches.end()) return 0;
    std::size_t n = 0;
    std::uint32_t last = UINT32_MAX;
    for (const auto& m : it->second) {
        if (m.line != last) ++n;
        last = m.line;
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LOG_FILE [REPEATS]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string text = std::get<std::string>(corvane::decode_data(raw));
    const double mb = static_cast<double>(text.size()) / 1e6;
    const auto chunks = chunks_of(text);
    const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    std::printf("text_mb: %.1f\nlines: %zu\nhyperscan: %s\n", mb, lines,
                corvane::hyperscan_available() ? "yes" : "NO (both columns are RE2)");

    const std::string word = "session";     // about one line in six
    const std::string rare = "deprecated";  // one line in 500
    const std::vector<Case> cases = {
        {"defaults (Error, Warning)", {}},
        {"+ search word, ~15% of lines", {*corvane::search_pattern(word, false)}},
        {"+ case-sensitive rule word", {word}},
        {"+ search rare word", {*corvane::search_pattern(rare, false)}},
        {"+ search regex with classes", {*corvane::search_pattern(R"(elapsed=\d+\.\d{3}s|[0-9a-f]{8}-[0-9a-f]{4})", true)}},
        {"+ 8 rules with words",
         {*corvane::search_pattern(word, false), rare, "(?i)timeout|refused", "kafka\\.consumer", "GET /api/v1/users/\\d+",
          "token", "(?i)exhausted", R"(\d+ rows)"}},
        {"+ 8 rules, some of classes",
         {*corvane::search_pattern(word, false), rare, R"(\b[45]\d\d\b)", R"((?i)timeout|refused)", "kafka\\.consumer",
          R"(\d+ms$)", R"([А-Яа-я]+)", "GET /api/v1/users/\\d+"}},
    };

    bool all_same = true;
    const corvane::ScanEngine engines[] = {corvane::ScanEngine::re2, corvane::ScanEngine::hyperscan,
                                           corvane::ScanEngine::fastest};
    std::printf("\nMB/s of CPU time        new text: %8s %8s %6s %8s | full re-search: %8s %8s %6s %8s\n", "re2", "hs",
                "hs/re2", "chosen", "re2", "hs", "hs/re2", "chosen");
    for (const auto& c : cases) {
        const auto rules = rules_of(c.extra);
        double seconds[3][2] = {};  // [engine][full_rescan]
        for (int e = 0; e < 3; ++e) {
            const auto engine = engines[e];
            for (int full = 0; full < 2; ++full) {
                seconds[e][full] = best_seconds(repeats, [&] {
                    for (auto chunk : chunks) {
                        auto r = corvane::search(chunk, rules, full == 1, engine);
                        (void)r;
                    }
                });
            }
        }
        // Every chunk against the reference, both ways, with both engines.
        std::size_t hits = 0;
        for (auto chunk : chunks) {
            for (bool full : {false, true}) {
                const auto reference = corvane::search_reference(chunk, rules, full);
                bool same = true;
                for (const auto engine : engines) same = same && corvane::search(chunk, rules, full, engine) == reference;
                if (!same) {
                    all_same = false;
                    std::fprintf(stderr, "DIFFERS from the reference: %s, full_rescan %d\n", c.name, full);
                }
                if (full)
                    for (const auto& rule : rules) hits += hit_lines(reference, rule);
            }
        }
        const bool chose_hyperscan = corvane::CandidateScanner(rules, corvane::ScanEngine::fastest).uses_hyperscan();
        std::printf("%-32s          %8.0f %8.0f %5.2fx %8.0f |                 %8.0f %8.0f %5.2fx %8.0f  (%zu hit lines%s)\n",
                    c.name, mb / seconds[0][0], mb / seconds[1][0], seconds[0][0] / seconds[1][0], mb / seconds[2][0],
                    mb / seconds[0][1], mb / seconds[1][1], seconds[0][1] / seconds[1][1], mb / seconds[2][1], hits,
                    chose_hyperscan ? ", chosen: hyperscan" : ", chosen: re2");
    }

    // Compile time of the scanner for the ten rules of the last two cases, as after a rule edit:
    // each round changes one pattern so that no compiled scanner is reused.
    const char* const engine_names[] = {"re2", "hyperscan", "chosen"};
    int round = 0;
    for (std::size_t k = cases.size() - 2; k < cases.size(); ++k) {
        for (int e = 0; e < 3; ++e) {
            const double s = best_seconds(std::max(repeats, 5), [&] {
                auto extra = cases[k].extra;
                extra.back() += std::to_string(round++);
                const auto rules = rules_of(extra);
                const corvane::CandidateScanner scanner(rules, engines[e]);
                (void)scanner;
            });
            std::printf("compile_ms %-28s %-10s %.1f\n", cases[k].name, engine_names[e], s * 1e3);
        }
    }
    std::printf("same_as_reference: %s\n", all_same ? "yes" : "NO");
    return all_same ? 0 : 1;
}
