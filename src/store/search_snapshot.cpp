/*
 * Searches a snapshot's chunks against compiled rules and splits snapshots for side-by-side
 * search. search_snapshot clips each chunk to the snapshot's lines and decodes it again. It
 * searches each chunk alone and shifts the matches with append_matches, so line numbers count from
 * the snapshot's first line. A stale chunk is skipped, so its lines add no matches. split_snapshot
 * groups whole chunks, in order, into parts of about equal byte size.
 */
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
        const std::string_view lines = chunk_text.lines(static_cast<std::size_t>(from - chunk->first_line()),
                                                        static_cast<std::size_t>(to - chunk->first_line()));
        append_matches(result, search(lines, rules, true), from - first);
    }
    return result;
}

void append_matches(SearchResult& whole, SearchResult&& part, std::uint64_t offset) {
    for (auto& [rule_id, list] : part.matches) {
        auto& out = whole.matches[rule_id];
        out.reserve(out.size() + list.size());
        for (MatchPos m : list) {
            m.line += offset;
            out.push_back(m);
        }
    }
}

std::vector<TextSnapshot> split_snapshot(const TextSnapshot& snapshot, std::size_t parts) {
    std::vector<TextSnapshot> out;
    if (snapshot.empty()) return out;
    std::uint64_t bytes = 0;
    for (const auto& chunk : snapshot.chunks) bytes += chunk->byte_size();
    // The +1 keeps the target above zero and rounds up: 1000 bytes in 4 parts gives 251, and a
    // part takes chunks until it holds at least that.
    const std::uint64_t per_part = bytes / std::max<std::size_t>(parts, 1) + 1;
    std::uint64_t in_part = 0;
    for (const auto& chunk : snapshot.chunks) {
        // Once `parts` pieces exist, every remaining chunk joins the last one.
        if (out.empty() || (in_part >= per_part && out.size() < parts)) {
            out.push_back(TextSnapshot{{}, snapshot.begin, snapshot.end});
            in_part = 0;
        }
        out.back().chunks.push_back(chunk);
        in_part += chunk->byte_size();
    }
    std::erase_if(out, [](const TextSnapshot& part) { return part.empty(); });
    return out;
}

}  // namespace corvane
