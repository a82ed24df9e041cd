#pragma once
// "Log levels": a built-in rule set whose Error and Warning rules know how logs write their
// level, beyond the words between spaces that the default pair looks for: "ERROR:", "[error]",
// "level=error", "\"level\":\"error\"", and klog's "E0412 12:00:00.123456" (W for warnings).

#include "rules/rule_set.hpp"

#include <string_view>
#include <vector>

namespace corvane {

inline constexpr std::string_view LOG_LEVELS_SET_NAME = "Log levels";

RuleSet log_levels_rule_set();

// The sets the program brings along, in the order they are offered.
std::vector<RuleSet> builtin_rule_sets();

}  // namespace corvane
