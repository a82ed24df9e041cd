#pragma once
// Cuts a search result into consecutive slices of whole lines so that a large text can be
// inserted into the view over several main-loop iterations.

#include "model/search_result.hpp"

#include <cstddef>
#include <vector>

namespace corvane {

// Each slice holds at most about `max_bytes` of text (a longer single line stays whole) and the
// matches of its lines, counted from the slice's first line. Inserted one after the other at
// the end of the text, the slices give the same text, tags and match order as the whole result.
std::vector<SearchResult> split_into_slices(const SearchResult& result, std::size_t max_bytes);

}  // namespace corvane
