#pragma once
// A re-search of a tab's whole text, done on the ingestion task over the shared chunks.

#include "rules/compiled_rule.hpp"
#include "rules/search_result.hpp"
#include "store/text_snapshot.hpp"

#include <vector>

namespace corvane {

// The same as search(text, rules, true) on the snapshot's text in one piece: line numbers count
// from the snapshot's first line.
SearchResult search_snapshot(const TextSnapshot& snapshot, const std::vector<CompiledRule>& rules);

// The snapshot cut into at most `parts` consecutive pieces of whole chunks, about the same size,
// to be searched side by side.
std::vector<TextSnapshot> split_snapshot(const TextSnapshot& snapshot, std::size_t parts);

// Appends the matches of `part`, the search of the lines that follow those of `whole`, whose
// first line is `offset` lines after `whole`'s.
void append_matches(SearchResult& whole, SearchResult&& part, std::uint64_t offset);

}  // namespace corvane
