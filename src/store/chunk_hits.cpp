#include "store/chunk_hits.hpp"

#include <algorithm>

namespace corvane {

std::vector<Hit>::const_iterator first_hit_from(const std::vector<Hit>& hits, std::uint32_t line) {
    // From a chunk's first line (counting a whole chunk, as the overview does for every chunk of
    // a big text): no search, whose steps would each touch memory not read for a while (on a
    // big text, each a page of its own).
    if (line == 0 || hits.empty() || hits.front().line >= line) return hits.begin();
    if (hits.back().line < line) return hits.end();
    return std::lower_bound(hits.begin(), hits.end(), line, [](const Hit& h, std::uint32_t l) { return h.line < l; });
}

void ChunkHits::add(RuleKey rule, Hit hit) {
    auto r = std::find_if(rules_.begin(), rules_.end(), [rule](const RuleHits& x) { return x.rule == rule; });
    if (r == rules_.end()) r = rules_.insert(rules_.end(), RuleHits{rule, {}});
    std::vector<Hit>& hits = r->hits;
    // Matches come line by line: the common case appends.
    if (hits.empty() || hits.back().line < hit.line) {
        hits.push_back(hit);
        return;
    }
    auto it = hits.begin() + (first_hit_from(hits, hit.line) - hits.cbegin());
    for (; it != hits.end() && it->line == hit.line; ++it)
        if (*it == hit) return;
    hits.insert(it, hit);
}

void ChunkHits::drop_rule(RuleKey rule) {
    std::erase_if(rules_, [rule](const RuleHits& x) { return x.rule == rule; });
}

const std::vector<Hit>* ChunkHits::of(RuleKey rule) const {
    for (const RuleHits& r : rules_)
        if (r.rule == rule) return &r.hits;
    return nullptr;
}

bool ChunkHits::rule_in_lines(RuleKey rule, std::uint32_t first, std::uint32_t last) const {
    for (const RuleHits& r : rules_) {
        if (r.rule != rule) continue;
        auto it = first_hit_from(r.hits, first);
        return it != r.hits.end() && (last == CHUNK_END || it->line < last);
    }
    return false;
}

}  // namespace corvane
