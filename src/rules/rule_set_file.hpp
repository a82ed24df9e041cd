#pragma once
// A rule set in a file of its own, to hand to someone else or to keep in a repository:
//
//   version: 1
//   name: Payments
//   rules:
//     - type: highlight
//       name: Declined
//       pattern: 'status=declined'
//       color: rgba(239,41,41,1)
//
// Exporting the same set always gives the same bytes. Importing is lenient as rules.yaml's
// reading is (unknown keys skipped, a missing name taken from the file's name); a rule whose
// pattern does not compile still comes in (it matches nothing until fixed), but a file that is
// not a rule set is refused.

#include "rules/rule_set.hpp"
#include "runtime/result.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

inline constexpr std::size_t RULE_SET_FILE_MAX_BYTES = std::size_t{1} << 20;

// The file's text for `set`.
std::string rule_set_file_text(const RuleSet& set);

// The set a text holds, named `fallback_name` when it names none. The error reads
// "line N: REASON" where the place is known.
Result<RuleSet> parse_rule_set_file(const std::string& text, const std::string& fallback_name);

// Reads the set in `path`. The error names the file: "Could not import PATH: line N: REASON".
Result<RuleSet> import_rule_set(const std::filesystem::path& path);

// Writes `set` to `path` whole or not at all. The error reads "Could not save PATH: REASON".
std::optional<Error> export_rule_set(const std::filesystem::path& path, const RuleSet& set);

}  // namespace corvane
