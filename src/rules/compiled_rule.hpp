#pragma once
// A rule as the ingestion task keeps it: id text, compiled pattern (if it compiled), exclude flag.

#include "rules/highlighter.hpp"

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane {

struct CompiledRule {
    std::string id;
    std::shared_ptr<const re2::RE2> pattern;  // null: no pattern, or it did not compile
    bool exclude = false;
};

// Compiles a pattern the way every rule is compiled (UTF-8, no error logging).
// Null when the pattern does not compile.
std::shared_ptr<const re2::RE2> compile_pattern(const std::string& pattern);

// The engine's message when the pattern does not compile as compile_pattern compiles it.
std::optional<std::string> pattern_error(const std::string& pattern);

CompiledRule compile_rule(const Highlighter& rule);

}  // namespace corvane
