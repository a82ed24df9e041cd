/*
 * Tests apply_rules_update, which edits a list of compiled rules in place from a RulesUpdate, and
 * the rule channel that carries such updates. Each update case starts from the same three compiled
 * rules built by a first update and then applies its own. Additions are applied first, then
 * removals, then changes, so a rule added and removed in one update is gone and one added and
 * changed shows the change. A pattern that is absent or fails to compile leaves a rule with no
 * pattern instead of dropping it.
 */
#include "ingest/apply_rules_update.hpp"
#include "ingest/rule_channel.hpp"
#include "tagged_rules.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace corvane;

namespace {

using tagged::id_of;
using tagged::rule;

// Compact view of a compiled rule list: "id-tag:pattern:x" ("-" for no pattern, x = exclude).
std::vector<std::string> describe(const std::vector<CompiledRule>& rules) {
    // A rule whose pattern is absent or did not compile shows "-" in place of the pattern source.
    std::vector<std::string> out;
    for (const auto& r : rules)
        out.push_back(std::string(1, r.id.back()) + ":" + (r.pattern ? r.pattern->pattern() : "-") +
                      (r.exclude ? ":x" : ""));
    return out;
}

}  // namespace

TEST(ApplyRulesUpdate, AddsRemovesAndChangesInThatOrder) {
    struct Case {
        const char* name;
        RulesUpdate update;
        std::vector<std::string> expected;
    };
    // Rule 2 is built with exclude set in the setup update, which is why it reads "two:x".
    const std::vector<std::string> initial = {"1:one", "2:two:x", "3:three"};
    // An unknown id in removed or changed is passed over. A change with a pattern takes the new
    // exclude flag ("1:uno:x"), while a change without one keeps the old flag even though the
    // update says false ("2:-:x").
    std::vector<Case> cases = {
        {"added in order; bad or absent pattern gives none",
         {.added = {rule('5', "five"), rule('4', "(", true), rule('6', std::nullopt)}},
         {"1:one", "2:two:x", "3:three", "5:five", "4:-:x", "6:-"}},
        {"removed: known ids only",
         {.removed = {id_of('2'), id_of('9')}},
         {"1:one", "3:three"}},
        {"changed with pattern: new pattern and exclude flag",
         {.changed = {rule('1', "uno", true), rule('2', "dos")}},
         {"1:uno:x", "2:dos", "3:three"}},
        {"changed without pattern: pattern dropped, exclude kept",
         {.changed = {rule('2', std::nullopt, false)}},
         {"1:one", "2:-:x", "3:three"}},
        {"changed to a bad pattern: none",
         {.changed = {rule('3', "[")}},
         {"1:one", "2:two:x", "3:-"}},
        {"changed for an unknown id: ignored",
         {.changed = {rule('9', "nine")}},
         {"1:one", "2:two:x", "3:three"}},
        {"added then removed in one update",
         {.added = {rule('7', "seven")}, .removed = {id_of('7')}},
         {"1:one", "2:two:x", "3:three"}},
        {"added then changed in one update",
         {.added = {rule('7', "seven")}, .changed = {rule('7', "siete")}},
         {"1:one", "2:two:x", "3:three", "7:siete"}},
    };
    for (const auto& c : cases) {
        std::vector<CompiledRule> rules;
        // The list is rebuilt each round so cases stay independent; the ASSERT stops a round whose
        // setup already went wrong.
        apply_rules_update(rules, {.added = {rule('1', "one"), rule('2', "two", true), rule('3', "three")}});
        ASSERT_EQ(describe(rules), initial);
        apply_rules_update(rules, c.update);
        EXPECT_EQ(describe(rules), c.expected) << c.name;
    }
}

// Two rules may share an id; removing that id takes out only the first, leaving the later "b"
// rule.
TEST(ApplyRulesUpdate, RemovesOnlyTheFirstRuleWithAnId) {
    std::vector<CompiledRule> rules;
    apply_rules_update(rules, {.added = {rule('1', "a"), rule('1', "b")}});
    apply_rules_update(rules, {.removed = {id_of('1')}});
    EXPECT_EQ(describe(rules), std::vector<std::string>{"1:b"});
}

TEST(RuleChannel, DeliversInOrderOneAtATimeEvenAfterTheSenderIsGone) {
    auto [sender, receiver] = make_rule_channel();
    RulesUpdate update;
    EXPECT_EQ(receiver.try_receive(update), RuleReceiver::Poll::Empty);

    // A stop request is queued like any update: the update sent after it is still delivered, after
    // the Stop poll.
    sender.send(RulesUpdate{.text = TextSnapshot::of("first"), .generation = 1});
    sender.send_stop();
    sender.send(RulesUpdate{.text = TextSnapshot::of("after stop"), .generation = 2});
    { RuleSender gone = std::move(sender); }

    EXPECT_EQ(receiver.try_receive(update), RuleReceiver::Poll::Update);
    ASSERT_TRUE(update.text);
    // The text reads back with a trailing newline added to what was given.
    EXPECT_EQ(update.text->text(), "first\n");
    EXPECT_EQ(update.generation, 1u);
    EXPECT_EQ(receiver.try_receive(update), RuleReceiver::Poll::Stop);
    EXPECT_EQ(receiver.try_receive(update), RuleReceiver::Poll::Update);
    ASSERT_TRUE(update.text);
    EXPECT_EQ(update.text->text(), "after stop\n");
    // A drained channel keeps reporting Empty on every poll, with no separate result for a sender
    // that is gone.
    EXPECT_EQ(receiver.try_receive(update), RuleReceiver::Poll::Empty);
    EXPECT_EQ(receiver.try_receive(update), RuleReceiver::Poll::Empty);
}
