#pragma once
// rules.yaml in the configuration folder: the rules new file tabs start with and the rule sets
// the user saved. For example:
//
//   version: 1
//   defaults:            # absent: the built-in Error and Warning
//     - type: highlight
//       name: Error
//       pattern: '.*\s((?i)error|fatal|failed(?-i))\s.*'
//       color: rgba(239,41,41,1)
//   sets:
//     - name: Payments
//       rules:
//         - type: exclude
//           name: Health checks
//           pattern: 'GET /healthz'
//
// The search rule is never kept: every tab gets it afresh. The same content always gives the same
// text (sets in the order of their names, keys in a fixed order), so two versions of the file
// compare line by line. A file that cannot be read or understood is never fatal: it is moved
// aside, once, and the program goes on with the built-in rules.

#include "rules/rule_set.hpp"
#include "runtime/result.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr std::size_t RULES_FILE_MAX_BYTES = std::size_t{4} << 20;

struct RulesFile {
    // The rules new file tabs start with beside the search rule; absent: the built-in ones.
    std::optional<std::vector<SavedRule>> defaults;
    // In the order of their names (byte order), each name once.
    std::vector<RuleSet> sets;

    bool operator==(const RulesFile&) const = default;

    // The set of this name, if there is one.
    const RuleSet* find_set(std::string_view name) const;
    // Adds `set`, or puts it in place of the set of the same name; the sets stay in order.
    void put_set(RuleSet set);
};

// rules.yaml in the program's configuration folder; empty when there is no home folder to put
// it in.
std::filesystem::path rules_file_path();

// The file's text for `file` (see above).
std::string rules_file_text(const RulesFile& file);

// What a text holds; the error reads "line N: REASON" where the place is known. An empty text
// holds nothing: the built-in defaults and no sets.
Result<RulesFile> parse_rules_file(const std::string& text);

struct LoadedRulesFile {
    RulesFile content;
    // What the user should hear once: the file was broken and moved aside (or could not be).
    std::optional<std::string> notice;
    // False when a broken file could not be moved aside: writing would destroy it.
    bool may_write = true;
};

// Reads the rules file at `path`. A missing file holds nothing. A file that cannot be read or
// understood is renamed to PATH.broken-YYYYMMDD-HHMMSS (`now` in local time; "-2", "-3", ... when
// that name is taken), the content is empty, and the notice says what happened and why.
LoadedRulesFile load_rules_file(const std::filesystem::path& path,
                                std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Writes `file` to `path` whole or not at all, creating the folder if needed. The error reads
// "Could not save PATH: REASON".
std::optional<Error> save_rules_file(const std::filesystem::path& path, const RulesFile& file);

}  // namespace corvane
