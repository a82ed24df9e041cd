#pragma once
// The background colours of one line: its matches resolved into runs that do not overlap, each
// painted by the highest-ranked rule covering it.

#include "store/text_store.hpp"
#include "view_model/rule_ranks.hpp"

#include <cstdint>
#include <vector>

namespace corvane {

struct PaintRun {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    RuleKey rule = 0;
    bool operator==(const PaintRun&) const = default;
};

// Runs in ascending order within [from, to) of the line; stretches no rule paints are left out,
// and neighbouring stretches of the same rule are one run. `spans` may include the selected
// match (rule SELECTED_MATCH).
std::vector<PaintRun> paint_runs(const std::vector<LineSpan>& spans, const RuleRanks& ranks, std::uint32_t from = 0,
                                 std::uint32_t to = UINT32_MAX);

}  // namespace corvane
