/*
 * Tests that SortedListCompare walks two rule lists sorted by id in step, yielding each id as only
 * in the first, only in the second, or in both, then End. rules_with_ids builds the lists, and
 * walk renders each step as a letter plus the id's last byte, checking the step's pointers against
 * its kind.
 */
#include "rules/sorted_list_compare.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

using Kind = ListCompareStep::Kind;

std::vector<Highlighter> rules_with_ids(std::initializer_list<int> ids, const char* name) {
    std::vector<Highlighter> rules;
    for (int n : ids) {
        Highlighter h;
        // Only the last byte is set, so ids in a list differ only here, and walk reads it back as
        // the label.
        h.id.data[15] = static_cast<std::uint8_t>(n);
        h.name = name;
        rules.push_back(h);
    }
    return rules;
}

// "<kind><id>" per step, e.g. "F1 S2 B3 F5 E".
std::string walk(const std::vector<Highlighter>& first, const std::vector<Highlighter>& second) {
    SortedListCompare cmp(first, second);
    std::string out;
    // The cap turns a compare that never reaches End into a failure instead of a hang.
    for (int guard = 0; guard < 100; ++guard) {
        const ListCompareStep step = cmp.next();
        switch (step.kind) {
            case Kind::OnlyInFirst:
                EXPECT_TRUE(step.first && !step.second);
                out += "F" + std::to_string(step.first->id.data[15]) + " ";
                break;
            case Kind::OnlyInSecond:
                EXPECT_TRUE(!step.first && step.second);
                out += "S" + std::to_string(step.second->id.data[15]) + " ";
                break;
            case Kind::InBoth:
                EXPECT_TRUE(step.first && step.second);
                EXPECT_EQ(step.first->id, step.second->id);
                EXPECT_EQ(step.first->name, "first");  // each side's own record
                EXPECT_EQ(step.second->name, "second");
                out += "B" + std::to_string(step.first->id.data[15]) + " ";
                break;
            case Kind::End:
                // Once at End, next() must keep returning End.
                EXPECT_EQ(cmp.next().kind, Kind::End);  // and it stays at the end
                return out + "E";
        }
    }
    ADD_FAILURE() << "walk did not end";
    return out;
}

TEST(RulesSortedListCompare, MergesByIdAndStaysAtEnd) {
    struct Case {
        std::initializer_list<int> first;
        std::initializer_list<int> second;
        const char* steps;
    };
    // For example, {1,3,5} against {2,3}: 1 < 2 gives F1, 2 < 3 gives S2, the equal 3s give B3,
    // and the leftover 5 gives F5, then E.
    const Case cases[] = {
        {{1, 3, 5}, {2, 3}, "F1 S2 B3 F5 E"},
        {{}, {}, "E"},
        {{1, 2}, {}, "F1 F2 E"},
        {{}, {1, 2}, "S1 S2 E"},
        {{1, 2}, {1, 2}, "B1 B2 E"},
        {{4}, {1, 2, 3, 9}, "S1 S2 S3 F4 S9 E"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(walk(rules_with_ids(c.first, "first"), rules_with_ids(c.second, "second")), c.steps);
    }
}

TEST(RulesSortedListCompare, RangeForYieldsStepsBeforeEnd) {
    const auto first = rules_with_ids({1, 3, 5}, "first");
    const auto second = rules_with_ids({2, 3}, "second");
    std::vector<Kind> kinds;
    for (const ListCompareStep& step : SortedListCompare(first, second)) kinds.push_back(step.kind);
    // The range-for stops before End, so the five steps of the walk give four kinds here.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::OnlyInFirst, Kind::OnlyInSecond, Kind::InBoth, Kind::OnlyInFirst}));
}

}  // namespace
}  // namespace corvane
