/*
 * Checks the built-in highlight rules and the helpers around them. It covers the three rules that
 * get_default_highlighters returns and how the Error and Warning patterns treat sample lines. It
 * also covers when a rule counts as an exclude, how rule ids are parsed, printed, made and sorted,
 * that a copied Highlighter keeps nothing in common with its source, and what compile_rule gives
 * for patterns that do or do not compile. Each test builds its own rules, so the tests do not
 * depend on one another.
 */
#include "rules/compiled_rule.hpp"
#include "rules/highlighter.hpp"
#include "rules/line_matches.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// Two calls are compared so the fixed parts can be told apart from the fresh ones: the search rule
// must be identical in both lists, while the Error and Warning rules get new ids on every call.
TEST(RulesDefaults, ThreeRulesWithFixedSearchRuleAndFreshIds) {
    const auto a = get_default_highlighters();
    const auto b = get_default_highlighters();
    ASSERT_EQ(a.size(), 3u);
    // Comparing whole Highlighters, id included, shows that nothing in the search rule is
    // generated per call.
    EXPECT_EQ(a[0], b[0]);
    EXPECT_EQ(a[0].id_text(), "ba5b70bb-57b9-4f5c-95c9-e80953ae113e");
    EXPECT_EQ(a[0].name, "Search");
    EXPECT_EQ(a[0].color, "rgba(188,150,0,1)");
    // The search rule carries no pattern of its own, so its regex optional is empty.
    EXPECT_FALSE(a[0].regex);
    EXPECT_TRUE(a[0].isSystem);

    EXPECT_EQ(a[1].name, "Error");
    EXPECT_EQ(a[1].color, "rgba(239,41,41,1)");
    EXPECT_EQ(a[1].regex, R"(.*\s((?i)error|fatal|failed(?-i))\s.*)");
    EXPECT_EQ(a[2].name, "Warning");
    EXPECT_EQ(a[2].color, "rgba(207,111,57,1)");
    EXPECT_EQ(a[2].regex, R"(.*\s((?i)warn(?-i))\s.*)");
    for (const auto& rules : {a, b}) {
        for (const auto& r : rules) EXPECT_EQ(r.ruleType, "highlight");
        EXPECT_FALSE(rules[1].isSystem);
        EXPECT_FALSE(rules[2].isSystem);
        // Random version-4 ids: version nibble 4, variant bits 10.
        for (int i : {1, 2}) {
            const auto& id = rules[static_cast<std::size_t>(i)].id;
            // Shifting the seventh byte right by four leaves its high nibble, and shifting the
            // ninth right by six leaves its top two bits; binary 10 is the 2 expected here.
            EXPECT_EQ(id.data[6] >> 4, 4);
            EXPECT_EQ(id.data[8] >> 6, 2);
        }
    }
    // The ids differ between calls and between the two rules of one call, so they cannot be
    // constants.
    EXPECT_NE(a[1].id, b[1].id);
    EXPECT_NE(a[2].id, b[2].id);
    EXPECT_NE(a[1].id, a[2].id);
}

// Both default patterns need whitespace on each side of the keyword, so "ERROR:" at the start and
// "error" as the last word miss, while a tab counts as whitespace; (?i) ... (?-i) makes only the
// keyword case-insensitive.
TEST(RulesDefaults, ErrorAndWarningPatternsOnSampleLines) {
    const auto defaults = get_default_highlighters();
    const auto error = compile_pattern(*defaults[1].regex);
    const auto warning = compile_pattern(*defaults[2].regex);
    // Both patterns are dereferenced below, so the test stops here if either failed to compile.
    ASSERT_TRUE(error && warning);
    struct Case {
        const char* line;
        bool error;
        bool warning;
    };
    const Case cases[] = {
        {"level ERROR in module", true, false},
        {"ERROR: disk full", false, false},    // no whitespace before, colon after
        {"the last word is error", false, false},
        {"job Failed twice", true, false},
        {"a FATAL crash", true, false},
        {"tab\terror\there", true, false},
        {"a WARN here", false, true},
        {"a warning here", false, false},       // warn must be a whole word between spaces
        {"a Warn and an error here", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matches_anywhere(*error, c.line), c.error) << c.line;
        EXPECT_EQ(matches_anywhere(*warning, c.line), c.warning) << c.line;
    }
}

// is_exclude is true only for the exact text "exclude"; other casing, a trailing space and the
// empty string all give false, and compile_rule carries the flag into CompiledRule::exclude.
TEST(RulesHighlighter, ExcludeOnlyForExactLowerCaseType) {
    Highlighter h;
    for (const char* type : {"highlight", "Exclude", "EXCLUDE", "exclude ", ""}) {
        h.ruleType = type;
        EXPECT_FALSE(h.is_exclude()) << type;
    }
    h.ruleType = "exclude";
    EXPECT_TRUE(h.is_exclude());
    EXPECT_TRUE(compile_rule(h).exclude);
}

// parse_rule_id takes only the 36-character hyphenated form and refuses an empty text, no hyphens,
// braces, a short last group, a non-hex digit and a misplaced hyphen; twenty fresh ids check the
// text round trip.
TEST(RulesHighlighter, IdTextRoundTripsAndOrdersLikeBytes) {
    const auto id = parse_rule_id(SEARCH_RULE_ID);
    ASSERT_TRUE(id);
    EXPECT_EQ(rule_id_text(*id), SEARCH_RULE_ID);
    EXPECT_EQ(*id, search_rule_id());
    for (const char* bad : {"", "ba5b70bb57b94f5c95c9e80953ae113e", "{ba5b70bb-57b9-4f5c-95c9-e80953ae113}",
                            "ba5b70bb-57b9-4f5c-95c9-e80953ae113g", "ba5b70bb-57b9-4f5c-95c9e-80953ae113e"}) {
        EXPECT_FALSE(parse_rule_id(bad)) << bad;
    }
    for (int i = 0; i < 20; ++i) {
        const RuleId fresh = new_rule_id();
        const std::string text = rule_id_text(fresh);
        EXPECT_EQ(text.size(), 36u);
        EXPECT_EQ(parse_rule_id(text), fresh);
    }

    // Sorting by the 16 bytes gives the order of the id texts, high bytes first.
    std::vector<Highlighter> rules(3);
    rules[0].id = *parse_rule_id("f0000000-0000-4000-8000-000000000000");
    rules[1].id = *parse_rule_id("0000000a-0000-4000-8000-000000000000");
    rules[2].id = *parse_rule_id("00000009-ffff-4000-8000-000000000000");
    // The first bytes decide: 00 00 00 09 comes before 00 00 00 0a, so "00000009-ffff..." sorts
    // first even though its later ffff group is larger, and f0 at the front puts the last id at
    // the end.
    sort_by_id(rules);
    EXPECT_EQ(rules[0].id_text(), "00000009-ffff-4000-8000-000000000000");
    EXPECT_EQ(rules[1].id_text(), "0000000a-0000-4000-8000-000000000000");
    EXPECT_EQ(rules[2].id_text(), "f0000000-0000-4000-8000-000000000000");
}

// Changing the original's regex in place and resetting its name must leave the copy as it was, so
// the copy owns its own strings.
TEST(RulesHighlighter, CopiesAreDeepAndIndependent) {
    auto original = get_default_highlighters()[1];
    Highlighter copy = original;
    original.regex->assign("changed");
    original.name.reset();
    EXPECT_EQ(copy.regex, R"(.*\s((?i)error|fatal|failed(?-i))\s.*)");
    EXPECT_EQ(copy.name, "Error");
}

// compile_rule leaves pattern empty for an unbalanced group, an unsupported construct or no regex
// at all; a rule that compiles is keyed by its id text.
TEST(RulesCompiledRule, PatternThatDoesNotCompileGivesNoPattern) {
    Highlighter h;
    h.regex = "(a";
    EXPECT_FALSE(compile_rule(h).pattern);
    h.regex = "(?<=a)b";  // look-behind is not supported
    EXPECT_FALSE(compile_rule(h).pattern);
    h.regex.reset();
    EXPECT_FALSE(compile_rule(h).pattern);
    h.regex = "a+";
    const auto compiled = compile_rule(h);
    ASSERT_TRUE(compiled.pattern);
    EXPECT_EQ(compiled.id, h.id_text());
}

}  // namespace
}  // namespace corvane
