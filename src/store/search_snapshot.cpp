#include "store/search_snapshot.hpp"

#include "rules/search.hpp"

namespace corvane {

SearchResult search_snapshot(const TextSnapshot& snapshot, const std::vector<CompiledRule>& rules) {
    SearchResult result;
    result.full_rescan = true;
    const std::uint64_t first = snapshot.first_line();
    // Chunks hold whole lines, so each is searched on its own.
    for (const auto& chunk : snapshot.chunks) {
        SearchResult part = search(chunk->text(), rules, true);
        const auto offset = static_cast<std::uint32_t>(chunk->first_line() - first);
        for (auto& [rule_id, list] : part.matches) {
            auto& out = result.matches[rule_id];
            out.reserve(out.size() + list.size());
            for (MatchPos m : list) {
                m.line += offset;
                out.push_back(m);
            }
        }
    }
    return result;
}

}  // namespace corvane
