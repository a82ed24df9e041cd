// The merge of a tab's streams by the server's time stamps, as a table of what arrives when and
// what may be shown when.

#include "kube/follow/timeline_merge.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using corvane::kube::TimelineMerge;
using namespace std::chrono_literals;

namespace {

// One step of a case: at `at` ms, stream `stream` is awaited ('w'), answered ('a'), leaves
// ('l') or delivers lines stamped `times` seconds ('+'); or the merge is asked for what is due
// ('r') and must give exactly `shown` (the lines' names, "A2" for A's second line).
struct Step {
    char op;
    int at;
    std::string stream{};
    std::vector<int> times{};
    std::string shown{};
};

struct Case {
    std::string name;
    std::vector<Step> steps;
};

std::string names_of(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) out += (out.empty() ? "" : " ") + line;
    return out;
}

}  // namespace

TEST(TimelineMerge, ShowsTheLinesOfSeveralStreamsInTimeOrder) {
    const std::vector<Case> cases = {
        {"one stream passes at once",
         {{'w', 0, "A"}, {'a', 1, "A"}, {'+', 2, "A", {5, 1, 9}}, {'r', 2, "", {}, "A1 A2 A3"}}},
        {"history bursts are merged before any is shown",
         {{'w', 0, "A"}, {'w', 0, "B"}, {'w', 0, "C"},
          {'a', 5, "A"}, {'+', 5, "A", {1, 3, 5}},
          {'r', 100, "", {}, ""},  // B and C have not answered
          {'a', 150, "B"}, {'a', 150, "C"}, {'+', 150, "B", {2, 4, 6}}, {'+', 150, "C", {0, 7}},
          {'r', 200, "", {}, "C1 A1 B1 A2 B2 A3"},  // B3 and C2: no other stream has passed them
          {'r', 399, "", {}, ""},
          {'r', 400, "", {}, "B3 C2"}}},
        {"equal stamps keep each stream's order, then arrival order",
         {{'+', 0, "B", {2, 2, 3}}, {'+', 0, "A", {1, 2, 2}}, {'r', 0, "", {}, "A1 B1 B2 A2 A3"},
          {'r', 250, "", {}, "B3"}}},
        {"a silent stream holds the others back for the hold-back only",
         {{'w', 0, "A"}, {'w', 0, "B"}, {'a', 0, "A"}, {'a', 0, "B"},
          {'+', 10, "A", {1, 2}}, {'r', 100, "", {}, ""}, {'r', 260, "", {}, "A1 A2"},
          {'+', 300, "A", {3}}, {'r', 549, "", {}, ""}, {'r', 550, "", {}, "A3"}}},
        {"a stream that leaves holds nobody back",
         {{'+', 0, "A", {1}}, {'+', 0, "B", {2}}, {'r', 0, "", {}, "A1"}, {'l', 5, "B"},
          {'+', 6, "A", {3}}, {'r', 6, "", {}, "B1 A2"}, {'+', 7, "A", {4}}, {'r', 7, "", {}, "A3"}}},
        {"a stream cut and resumed takes its place again",
         {{'+', 0, "A", {1, 2, 3, 4}}, {'+', 0, "B", {1, 2}}, {'r', 0, "", {}, "A1 B1 A2 B2"},
          {'w', 10, "B"},
          {'r', 300, "", {}, ""},  // asked again: its lines since the cut are awaited
          {'a', 400, "B"}, {'+', 410, "B", {3, 5}}, {'r', 420, "", {}, "A3 B3 A4"},
          {'r', 700, "", {}, "B4"}}},
        {"a stream that never answers delays the others by the await limit at most",
         {{'+', 0, "A", {1}}, {'w', 0, "B"}, {'r', 1999, "", {}, ""}, {'r', 2000, "", {}, "A1"}}},
        {"a late replica's history goes among the lines not shown yet",
         {{'+', 0, "A", {1, 2, 3}}, {'+', 0, "B", {1, 2, 3}}, {'r', 0, "", {}, "A1 B1 A2 B2 A3 B3"},
          {'w', 100, "C"}, {'+', 100, "A", {5}}, {'+', 100, "B", {6}},
          {'r', 200, "", {}, ""},
          {'a', 300, "C"}, {'+', 310, "C", {0, 4, 7}},
          // Its line at 0 is older than what is shown already: it comes first of the rest.
          {'r', 320, "", {}, "C1 C2 A4"},
          {'r', 570, "", {}, "B4 C3"}}},
    };
    const auto t0 = TimelineMerge::Clock::time_point{} + 1h;
    for (const auto& c : cases) {
        TimelineMerge merge(250ms, 2000ms);
        std::map<std::string, int> count;
        for (const auto& step : c.steps) {
            auto at = t0 + std::chrono::milliseconds(step.at);
            switch (step.op) {
                case 'w': merge.awaiting(step.stream, at); break;
                case 'a': merge.answered(step.stream, at); break;
                case 'l': merge.leave(step.stream); break;
                case '+':
                    for (int seconds : step.times)
                        merge.add(step.stream, std::int64_t{seconds} * 1'000'000'000,
                                  step.stream + std::to_string(++count[step.stream]) + "\n", at);
                    break;
                default: {
                    std::string out;
                    merge.release(at, out, 1 << 20);
                    EXPECT_EQ(names_of(out), step.shown) << c.name << ", at " << step.at << " ms";
                }
            }
        }
    }
}

TEST(TimelineMerge, AReleaseStopsAtItsLimitAndLeavesTheRestInOrder) {
    TimelineMerge merge;
    auto now = TimelineMerge::Clock::now();
    for (int i = 0; i < 10; ++i) merge.add("A", i, "line " + std::to_string(i) + "\n", now);
    std::string first, rest;
    merge.release(now, first, 14);
    merge.release(now, rest, 1 << 20);
    EXPECT_EQ(first, "line 0\nline 1\n");
    EXPECT_EQ(rest.substr(0, 7), "line 2\n");
    EXPECT_EQ(merge.held_bytes(), 0u);
}
