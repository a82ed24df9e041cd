#pragma once
// The matching rules carried out the plain way: every line, every rule, one engine call after
// another. Slow; kept as the yardstick that search() is tested, fuzzed and benchmarked against.

#include "rules/search_result.hpp"
#include "rules/compiled_rule.hpp"

#include <string_view>
#include <vector>

namespace corvane {

SearchResult search_reference(std::string_view text, const std::vector<CompiledRule>& rules, bool full_rescan);

}  // namespace corvane
