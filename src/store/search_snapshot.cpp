#include "store/search_snapshot.hpp"

#include "rules/search.hpp"

namespace corvane {

SearchResult search_snapshot(const TextSnapshot& snapshot, const std::vector<CompiledRule>& rules) {
    SearchResult result;
    result.full_rescan = true;
    const std::uint64_t first = snapshot.first_line();
    const std::uint64_t end = snapshot.end_line();
    result.first_line = first;
    // Chunks hold whole lines, so each is searched on its own, within the lines meant.
    for (const auto& chunk : snapshot.chunks) {
        const std::uint64_t from = std::max(first, chunk->first_line());
        const std::uint64_t to = std::min(end, chunk->end_line());
        if (from >= to) continue;
        // A chunk read from a file is decoded again here, off the main thread.
        const ChunkText chunk_text(*chunk);
        if (chunk_text.stale()) continue;
        const std::string_view all = chunk_text.text();
        const std::size_t start = chunk->line_start(static_cast<std::size_t>(from - chunk->first_line()));
        const std::size_t last = static_cast<std::size_t>(to - 1 - chunk->first_line());
        const std::size_t stop = chunk->line_start(last) + chunk->line_size(last) + 1;
        SearchResult part = search(all.substr(start, stop - start), rules, true);
        const auto offset = static_cast<std::uint32_t>(from - first);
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
