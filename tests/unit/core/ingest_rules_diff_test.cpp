/*
 * Tests diff_rules, which compares an old and a new rule list by id and sorts the rules into
 * added, removed (as ids only), changed and kept, plus a flag telling whether matching is
 * affected. styled_rule builds rules from a one-character tag, and describe turns a diff into a
 * compact string of tags so each case fits on one line. The cases show that only a pattern or rule
 * type edit counts as changed, that name and colour edits leave a rule kept but unchanged, and
 * that no diff carries a text snapshot.
 */
#include "ingest/rules_diff.hpp"
#include "tagged_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

using tagged::id_of;

// The id comes from parsing the tagged id, and the result is dereferenced without a check, so the
// tag must give a valid id. A nullopt regex gives a rule with no pattern; exclude selects the
// exclude rule type instead of highlight.
Highlighter styled_rule(char tag, std::optional<std::string> regex, const char* name = "n",
                 const char* color = "red", bool exclude = false) {
    Highlighter h;
    h.id = *parse_rule_id(id_of(tag));
    h.name = name;
    h.color = color;
    h.regex = std::move(regex);
    h.ruleType = std::string(exclude ? RULE_TYPE_EXCLUDE : RULE_TYPE_HIGHLIGHT);
    return h;
}

// The id tags of each part of the difference, e.g. "+35 -2 ~1 =13".
std::string describe(const RulesDiff& diff) {
    // Each rule contributes the last character of its id text, which is the tag it was built with;
    // rules tagged 1 and 3 give "13".
    auto tags = [](const std::vector<Highlighter>& rules) {
        std::string out;
        for (const auto& r : rules) out += r.id_text().back();
        return out;
    };
    std::string removed;
    // Removed entries are id strings rather than rules, so the tag is read straight from each
    // string.
    for (const auto& id : diff.update.removed) removed += id.back();
    return "+" + tags(diff.update.added) + " -" + removed + " ~" + tags(diff.update.changed) + " =" +
           tags(diff.kept);
}

}  // namespace

TEST(DiffRules, SortsEachRuleIntoAddedRemovedChangedAndKept) {
    struct Case {
        const char* name;
        std::vector<Highlighter> old;
        std::vector<Highlighter> now;
        std::string expected;
        bool changes_matches;
    };
    const std::vector<Highlighter> base = {styled_rule('1', "one"), styled_rule('2', "two"), styled_rule('3', "three")};
    // A changed rule is also listed in kept: "pattern changed" gives ~1 and =123. In "interleaved
    // ids", old 2,4 against new 1,2,5 gives added 1 and 5, removed 4 and kept 2.
    std::vector<Case> cases = {
        {"first rules: all added", {}, base, "+123 - ~ =", true},
        {"all rules gone", base, {}, "+ -123 ~ =", true},
        {"same list", base, base, "+ - ~ =123", false},
        {"interleaved ids", {styled_rule('2', "a"), styled_rule('4', "b")},
         {styled_rule('1', "a"), styled_rule('2', "a"), styled_rule('5', "c")}, "+15 -4 ~ =2", true},
        {"pattern changed", base, {styled_rule('1', "uno"), styled_rule('2', "two"), styled_rule('3', "three")},
         "+ - ~1 =123", true},
        {"pattern cleared", base, {styled_rule('1', std::nullopt), styled_rule('2', "two"), styled_rule('3', "three")},
         "+ - ~1 =123", true},
        {"type changed", base,
         {styled_rule('1', "one"), styled_rule('2', "two", "n", "red", true), styled_rule('3', "three")}, "+ - ~2 =123", true},
        {"name and colour only", base,
         {styled_rule('1', "one", "other"), styled_rule('2', "two", "n", "blue"), styled_rule('3', "three")}, "+ - ~ =123", false},
    };
    for (const auto& c : cases) {
        // The same diff answers both the tag description and changes_matches, which is false only
        // when nothing was added, removed or changed.
        RulesDiff diff = diff_rules(c.old, c.now);
        EXPECT_EQ(describe(diff), c.expected) << c.name;
        EXPECT_EQ(diff.changes_matches(), c.changes_matches) << c.name;
        EXPECT_FALSE(diff.update.text.has_value()) << c.name;
    }
}

// A rule in both lists is carried in its new form in changed and in kept, so its new name and
// colour travel with the pattern edit; a rule only in the old list leaves just its id.
TEST(DiffRules, CarriesTheNewVersionOfEachRule) {
    Highlighter before = styled_rule('1', "one", "old name", "red");
    Highlighter after = styled_rule('1', "uno", "new name", "blue");
    RulesDiff diff = diff_rules({before, styled_rule('2', "two")}, {after, styled_rule('3', "three", "x", "green", true)});
    ASSERT_EQ(diff.update.changed.size(), 1u);
    EXPECT_EQ(diff.update.changed[0], after);
    ASSERT_EQ(diff.kept.size(), 1u);
    EXPECT_EQ(diff.kept[0], after);
    ASSERT_EQ(diff.update.added.size(), 1u);
    EXPECT_EQ(diff.update.added[0], styled_rule('3', "three", "x", "green", true));
    EXPECT_EQ(diff.update.removed, std::vector<std::string>{id_of('2')});
}
