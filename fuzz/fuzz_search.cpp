// Matching rules built from the input against text built from the input.
//
// Input layout: one flag byte (bit 0: full re-search, bits 1-4: rule i is an exclude rule, bit 5:
// search the raw bytes), then up to four patterns separated by 0x01, then a 0x00 byte, then the
// text, which goes through decode_data first as it does in the program unless bit 5 is set.
// Checks: the one-pass search equals the per-line reference, with either candidate engine; the
// result text is valid UTF-8 made of non-empty lines each ended by a line feed; every match lies
// within its line, and every line number addresses a line of the result text (new text) or of the
// searched text (full re-search).

#include "rules/compiled_rule.hpp"
#include "rules/decode_data.hpp"
#include "rules/search.hpp"
#include "reference/search_reference.hpp"

#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_search: %s\n", what);
    std::abort();
}

// Lines of a text as search numbers them in a full re-search: every piece between line feeds,
// without the empty piece after a final line feed.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t flags = data[0];
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');
    if (split == std::string_view::npos) return 0;

    std::vector<corvane::CompiledRule> rules;
    std::string_view patterns = rest.substr(0, split);
    for (int i = 0; i < 4; ++i) {
        const std::size_t sep = patterns.find('\x01');
        const std::string pattern(patterns.substr(0, sep));
        corvane::CompiledRule rule{"rule" + std::to_string(i), corvane::compile_pattern(pattern),
                                   ((flags >> (i + 1)) & 1) != 0};
        rules.push_back(std::move(rule));
        if (sep == std::string_view::npos) break;
        patterns.remove_prefix(sep + 1);
    }

    const bool raw = (flags & 0x20) != 0;
    const std::string text =
        raw ? std::string(rest.substr(split + 1)) : std::get<std::string>(corvane::decode_data(rest.substr(split + 1)));
    const bool full_rescan = (flags & 1) != 0;
    const corvane::SearchResult result = corvane::search(text, rules, full_rescan);
    if (!(result == corvane::search_reference(text, rules, full_rescan))) fail("differs from the per-line search");
    for (const auto engine : {corvane::ScanEngine::re2, corvane::ScanEngine::hyperscan})
        if (!(corvane::search(text, rules, full_rescan, engine) == result)) fail("the candidate engines differ");
    if (result.full_rescan != full_rescan) fail("full_rescan flag not passed through");
    if (!full_rescan && !(corvane::search(std::string(text), rules) == result))
        fail("searching text handed over differs from searching borrowed text");

    if (full_rescan && !result.text.empty()) fail("a full re-search built text");
    if (!raw && !g_utf8_validate(result.text.data(), static_cast<gssize>(result.text.size()), nullptr))
        fail("result text is not valid UTF-8");
    if (!result.text.empty() && result.text.back() != '\n') fail("result text does not end with a line feed");
    if (result.text.find("\n\n") != std::string::npos || (!result.text.empty() && result.text.front() == '\n'))
        fail("result text holds an empty line");

    const auto lines = lines_of(full_rescan ? std::string_view(text) : std::string_view(result.text));
    for (const auto& [id, matches] : result.matches) {
        if (matches.empty()) fail("rule listed without matches");
        for (std::size_t k = 0; k < matches.size(); ++k) {
            const auto& m = matches[k];
            if (m.line >= lines.size()) fail("line number beyond the text");
            if (m.start > m.end || m.end > lines[m.line].size()) fail("match outside its line");
            if (k > 0 && (m.line < matches[k - 1].line ||
                          (m.line == matches[k - 1].line && m.start < matches[k - 1].end && m.end > m.start)))
                fail("matches out of order or overlapping");
        }
    }
    return 0;
}
