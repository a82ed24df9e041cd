#pragma once
// Cuts a search result into consecutive slices of whole lines so that a large text can be
// inserted, or many matches coloured, over several main-loop iterations.

#include "rules/search_result.hpp"

#include <cstddef>
#include <vector>

namespace corvane {

// Each slice holds at most about `max_bytes` of text (a longer single line stays whole) and the
// matches of its lines, counted from the slice's first line. Inserted one after the other at
// the end of the text, the slices give the same text, tags and match order as the whole result.
// The text is taken from `result` (moved whole when it stays one slice).
std::vector<SearchResult> split_into_slices(SearchResult&& result, std::size_t max_bytes);

// Cuts a full re-search result (no text; line numbers address the whole view) into consecutive
// slices of whole lines holding at most about `max_matches` matches each (the matches of one
// line stay together), so that its tags are applied over several main-loop iterations. The
// slices keep the absolute line numbers; applied one after the other they give the same tags
// and match order as the whole result.
std::vector<SearchResult> split_rescan(const SearchResult& result, std::size_t max_matches);

// The number of matches of all rules.
std::size_t match_count(const SearchResult& result);

}  // namespace corvane
