#pragma once
// The search rule's pattern for what the user typed in a tab's search field.

#include <optional>
#include <string>

namespace corvane {

// Case-insensitive, matching whole lines: with `regex` the text is a pattern as typed (not
// escaped), without it the text is looked for as it is, every character standing for itself.
// nullopt for an empty text (no pattern).
std::optional<std::string> search_pattern(const std::string& text, bool regex);

}  // namespace corvane
