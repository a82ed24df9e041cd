#pragma once
// Matching a tab's rules against text: drops empty and excluded lines, collects the byte
// ranges of every highlight rule's matches per kept line.

#include "model/search_result.hpp"
#include "rules/compiled_rule.hpp"

#include <string_view>
#include <vector>

namespace corvane {

SearchResult search(std::string_view text, const std::vector<CompiledRule>& rules, bool full_rescan);

}  // namespace corvane
