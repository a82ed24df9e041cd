#include "rules/log_levels.hpp"

#include <utility>

namespace corvane {
namespace {

// The level names stand as words of their own (\b: not inside "errors", "terror" or
// "error_code"), in any case; klog's header is the level letter, month and day, and the time to
// the microsecond. The .* around colour the whole line, as the default rules do.
constexpr const char* ERROR_PATTERN =
    R"((?i).*(?:\b(?:error|err|fatal|crit|critical|panic|emerg|emergency)\b|\b[EF]\d{4} \d\d:\d\d:\d\d\.\d+\b).*)";
constexpr const char* WARNING_PATTERN = R"((?i).*(?:\b(?:warn|warning)\b|\bW\d{4} \d\d:\d\d:\d\d\.\d+\b).*)";

}  // namespace

RuleSet log_levels_rule_set() {
    // The default Error and Warning rules, with these patterns: same names, same colours.
    std::vector<SavedRule> rules = builtin_default_rules();
    rules.at(0).pattern = ERROR_PATTERN;
    rules.at(1).pattern = WARNING_PATTERN;
    return RuleSet{std::string(LOG_LEVELS_SET_NAME), std::move(rules)};
}

std::vector<RuleSet> builtin_rule_sets() { return {log_levels_rule_set()}; }

}  // namespace corvane
