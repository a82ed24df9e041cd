/*
 * Turns typed search text into a case-insensitive RE2 pattern, quoting it unless it is a regex.
 */
#include "rules/search_pattern.hpp"

#include <re2/re2.h>

namespace corvane {

std::optional<std::string> search_pattern(const std::string& text, bool regex) {
    if (text.empty()) return std::nullopt;
    return "(?i).*" + (regex ? text : re2::RE2::QuoteMeta(text)) + ".*";
}

}  // namespace corvane
