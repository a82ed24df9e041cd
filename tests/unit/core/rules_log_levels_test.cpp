// The "Log levels" set: the level forms its Error and Warning rules must catch, and words they
// must leave alone, run through the search the tabs use (all lines in one text, as a tab gets
// them).

#include "rules/compiled_rule.hpp"
#include "rules/highlighter.hpp"
#include "rules/log_levels.hpp"
#include "rules/search.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace corvane {
namespace {

struct LevelLine {
    const char* line;
    bool error;
    bool warning;
};

const LevelLine LEVEL_LINES[] = {
    // The forms the default pair leaves out.
    {"ERROR: disk full", true, false},
    {"2024-04-12 12:00:00 [error] upstream timed out", true, false},
    {"[ERROR] connection refused", true, false},
    {"ts=2024-04-12T12:00:00Z level=error msg=\"cannot bind\"", true, false},
    {"level=ERR msg=x", true, false},
    {R"({"level":"error","msg":"cannot bind"})", true, false},
    {R"({"severity": "CRITICAL", "message": "out of memory"})", true, false},
    {"E0412 12:00:00.123456    1234 controller.go:42] sync failed", true, false},
    {"F0412 12:00:00.123456    1234 main.go:9] cannot start", true, false},
    {"[pod-a] E0412 12:00:00.123456 1 x.go:1] after a stream label", true, false},
    {"panic: runtime error: index out of range", true, false},
    {"Fatal: cannot open /etc/app.conf", true, false},
    {"WARNING: deprecated option", false, true},
    {"2024-04-12 [warn] slow request", false, true},
    {"level=warn msg=\"retrying\"", false, true},
    {R"({"level":"Warning","msg":"retrying"})", false, true},
    {"W0412 12:00:00.123456    1234 reflector.go:9] watch closed", false, true},
    {"a warn between words", false, true},
    {"WARN error budget low", true, true},
    // Words that only contain a level name, and look-alikes of the klog header.
    {"0 errors, 2 warnings", false, false},
    {"a terror and an errorless run", false, false},
    {"error_count=0 errorRate=0.1 ErrorHandler started", false, false},
    {"written to stderr", false, false},
    {"forewarned is forearmed; they warned us", false, false},
    {"swarm of warnings", false, false},
    {"I0412 12:00:00.123456    1234 server.go:1] listening", false, false},
    {"E041 12:00:00.123456 too few digits", false, false},
    {"XE0412 12:00:00.123456 inside a word", false, false},
    {"fatalistic", false, false},
    {"level=info msg=\"all good\"", false, false},
};

TEST(LogLevelsSet, ErrorAndWarningCatchLevelFormsAndLeaveOtherWordsAlone) {
    const RuleSet set = log_levels_rule_set();
    EXPECT_EQ(set.name, "Log levels");
    ASSERT_EQ(set.rules.size(), 2u);
    EXPECT_EQ(set.rules[0].name, "Error");
    EXPECT_EQ(set.rules[1].name, "Warning");
    // The default rules' colours, so a tab looks the same after taking the set.
    const auto defaults = get_default_highlighters();
    EXPECT_EQ(set.rules[0].color, defaults[1].color);
    EXPECT_EQ(set.rules[1].color, defaults[2].color);

    std::vector<CompiledRule> compiled;
    for (const SavedRule& saved : set.rules) {
        ASSERT_FALSE(pattern_error(*saved.pattern)) << *saved.pattern << ": " << *pattern_error(*saved.pattern);
        compiled.push_back(compile_rule(rule_of(saved)));
    }
    std::string text;
    for (const auto& c : LEVEL_LINES) text += std::string(c.line) + "\n";
    const SearchResult result = search(std::string_view(text), compiled, false);

    auto lines_of = [&](const CompiledRule& rule) {
        std::set<std::uint64_t> lines;
        auto it = result.matches.find(rule.id);
        if (it == result.matches.end()) return lines;
        for (const MatchPos& m : it->second) {
            lines.insert(m.line);
            // The whole line is coloured, as the default rules colour it.
            EXPECT_EQ(m.start, 0u) << LEVEL_LINES[m.line].line;
            EXPECT_EQ(m.end, std::string_view(LEVEL_LINES[m.line].line).size()) << LEVEL_LINES[m.line].line;
        }
        return lines;
    };
    const auto errors = lines_of(compiled[0]);
    const auto warnings = lines_of(compiled[1]);
    for (std::uint64_t i = 0; i < std::size(LEVEL_LINES); ++i) {
        EXPECT_EQ(errors.count(i) == 1, LEVEL_LINES[i].error) << "Error on: " << LEVEL_LINES[i].line;
        EXPECT_EQ(warnings.count(i) == 1, LEVEL_LINES[i].warning) << "Warning on: " << LEVEL_LINES[i].line;
    }
}

}  // namespace
}  // namespace corvane
