/*
 * Clips each span to [from, to), drops empty ones and those whose rule has no paint rank, and cuts
 * the line at every remaining span edge. Each piece between two neighbouring edges goes to the
 * highest-ranked span covering it, and a piece that touches the previous run with the same rule
 * lengthens that run instead of starting a new one.
 */
#include "view_model/paint_runs.hpp"

#include <algorithm>

namespace corvane {

std::vector<PaintRun> paint_runs(const std::vector<LineSpan>& spans, const RuleRanks& ranks, std::uint32_t from,
                                 std::uint32_t to) {
    struct Ranked {
        std::uint32_t start, end;
        RuleKey rule;
        std::size_t rank;
    };
    std::vector<Ranked> painting;
    std::vector<std::uint32_t> edges;
    for (const LineSpan& s : spans) {
        std::uint32_t start = std::max(s.start, from), end = std::min(s.end, to);
        if (start >= end) continue;
        auto rank = ranks.paint_rank(s.rule);
        if (!rank) continue;
        painting.push_back({start, end, s.rule, *rank});
        edges.push_back(start);
        edges.push_back(end);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    std::vector<PaintRun> runs;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const Ranked* top = nullptr;
        for (const Ranked& r : painting)
            if (r.start <= edges[i] && r.end >= edges[i + 1] && (top == nullptr || r.rank > top->rank)) top = &r;
        if (top == nullptr) continue;
        if (!runs.empty() && runs.back().end == edges[i] && runs.back().rule == top->rule)
            runs.back().end = edges[i + 1];
        else
            runs.push_back({edges[i], edges[i + 1], top->rule});
    }
    return runs;
}

}  // namespace corvane
