// The search field's text as the search rule's pattern: a pattern as typed, or text looked for
// as it is; case ignored either way.

#include "rules/compiled_rule.hpp"
#include "rules/search.hpp"
#include "rules/search_pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// The numbers of the lines of `text` the search rule matches with `pattern`, each once.
std::vector<std::uint64_t> searched_lines(const std::string& text, const std::string& pattern) {
    const std::string id = "search";
    SearchResult result = search(text, {CompiledRule{id, compile_pattern(pattern)}}, true);
    std::vector<std::uint64_t> lines;
    for (const MatchPos& m : result.matches[id])
        if (lines.empty() || lines.back() != m.line) lines.push_back(m.line);
    return lines;
}

TEST(SearchPattern, ThePatternOrTheTextAsItIsMatchesLinesCaseIgnored) {
    const std::string log =
        "10:00 [AUTH] login ok\n"        // 0
        "10:01 a user logged in\n"       // 1
        "10:02 GET /index\n"             // 2
        "10:03 post /form\n"             // 3
        "10:04 expected get|post\n"      // 4
        "10:05 f(x) = a.b\n"             // 5
        "10:06 axb \\d\n"                // 6
        "10:07 Café\n";                  // 7
    struct Case {
        const char* text;
        bool regex;
        std::vector<std::uint64_t> lines;
    };
    const Case cases[] = {
        {"[auth]", false, {0}},
        {"[auth]", true, {0, 1, 2, 3, 4, 5, 6, 7}},  // one of a, u, t, h: every line
        {"GET|POST", true, {2, 3, 4}},
        {"GET|POST", false, {4}},
        {"a.b", false, {5}},
        {"a.b", true, {5, 6}},
        {"f(x)", false, {5}},
        {"\\d", false, {6}},
        {"\\d", true, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"CAFÉ", false, {7}},
    };
    for (const Case& c : cases) {
        auto pattern = search_pattern(c.text, c.regex);
        ASSERT_TRUE(pattern) << c.text;
        EXPECT_EQ(searched_lines(log, *pattern), c.lines) << c.text << (c.regex ? " as a pattern" : " as text");
    }
}

TEST(SearchPattern, TextAsItIsNeverMakesABrokenPattern) {
    for (const char* text : {"(", ")", "[", "a{2,1}", "*", "(?P<x", "\\p{Nope}", "é("}) {
        EXPECT_TRUE(pattern_error(*search_pattern(text, true))) << text;
        EXPECT_EQ(pattern_error(*search_pattern(text, false)), std::nullopt) << text;
    }
    EXPECT_EQ(search_pattern("", true), std::nullopt);
    EXPECT_EQ(search_pattern("", false), std::nullopt);
    EXPECT_EQ(search_pattern("a.b", true), "(?i).*a.b.*");
}

}  // namespace
}  // namespace corvane
