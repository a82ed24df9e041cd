#pragma once
// Rules named by one character for the ingestion tests: rule 'a' has the id that ends in "a".

#include "rules/highlighter.hpp"

#include <optional>
#include <string>

namespace corvane::tagged {

inline std::string id_of(char tag) { return std::string("00000000-0000-4000-8000-00000000000") + tag; }

inline Highlighter rule(char tag, std::optional<std::string> regex, bool exclude = false) {
    Highlighter h;
    h.id = *parse_rule_id(id_of(tag));
    h.regex = std::move(regex);
    h.ruleType = std::string(exclude ? RULE_TYPE_EXCLUDE : RULE_TYPE_HIGHLIGHT);
    return h;
}

}  // namespace corvane::tagged
