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

}  // namespace corvane
