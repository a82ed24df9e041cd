#pragma once
// The YAML both rule files share (rules.yaml and a rule set's own file): the list of rules, the
// version mark, and reading that tells where a text goes wrong. Rules are written in a fixed
// order of keys (type, name, pattern, color), patterns in single quotes so that their
// backslashes read as they are, and keys without a value left out.
//
// Reading is lenient where nothing is lost: keys it does not know are skipped, a missing
// version, type, name, pattern or colour takes its default. It refuses what it cannot take
// whole: a text that is no YAML, more than one document, a key twice in one mapping (which of
// the two would count?), a value of the wrong kind, another version, an unknown rule type.

#include "rules/rule_set.hpp"

#include <yaml-cpp/yaml.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace corvane::rule_yaml {

inline constexpr int FILE_VERSION = 1;

// What is wrong with a text, and where.
class Problem : public std::runtime_error {
public:
    // `mark` says where (yaml-cpp's marks count lines from 0; a null mark says nowhere).
    Problem(const YAML::Mark& mark, const std::string& reason);
    // Counted from 1; 0 when the place is not known.
    int line() const { return line_; }
    // "line N: REASON", or the reason alone when the place is not known.
    std::string where_and_why() const;

private:
    int line_;
};

// The one document of `text`; a text without any (empty, or only comments) gives a null node.
// Throws Problem.
YAML::Node load_one_document(const std::string& text);

// Throws Problem unless `map` is a mapping whose keys are text, each once.
void check_mapping(const YAML::Node& map, const char* what);

// Throws Problem unless `root`'s version is absent or FILE_VERSION.
void check_version(const YAML::Node& root);

// The text of `map`'s `key`; absent when the key is missing or has no value. Throws Problem
// when the value is not text.
std::optional<std::string> optional_text(const YAML::Node& map, const char* key);

// The rules of a list node (a missing or empty value: none). Throws Problem.
std::vector<SavedRule> read_rules(const YAML::Node& list);

// Writes `text` as a value that reads back the same: in double quotes with escapes when it holds
// control characters (a carriage return), as the emitter likes otherwise.
void emit_text(YAML::Emitter& out, const std::string& text);
// Writes `rules` as a block list.
void emit_rules(YAML::Emitter& out, const std::vector<SavedRule>& rules);

}  // namespace corvane::rule_yaml
