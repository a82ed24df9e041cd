/*
 * Reads and writes one rule set as a YAML file of its own. read_rule_set_file throws
 * rule_yaml::Problem, and parse_rule_set_file turns it into an Error carrying the line.
 * import_rule_set reads at most RULE_SET_FILE_MAX_BYTES, parses, and prefixes either failure with
 * the path. Export writes version, name and rules in a fixed order, and the text goes to
 * write_file_atomically.
 */
#include "rules/rule_set_file.hpp"

#include "rules/rule_set_yaml.hpp"
#include "runtime/atomic_file.hpp"
#include "runtime/small_file.hpp"

#include <yaml-cpp/yaml.h>

namespace corvane {
namespace {

RuleSet read_rule_set_file(const std::string& text, const std::string& fallback_name) {
    const YAML::Node root = rule_yaml::load_one_document(text);
    // An empty or comment-only text loads as a null node. The null mark has no line, so
    // where_and_why gives the reason alone.
    if (root.IsNull()) throw rule_yaml::Problem(YAML::Mark::null_mark(), "the file is empty, not a rule set");
    if (!root.IsMap()) throw rule_yaml::Problem(root.Mark(), "not a rule set: expected a mapping with 'rules'");
    rule_yaml::check_mapping(root, "a rule set");
    // Without a list of rules, this is some other YAML file.
    const YAML::Node rules = root["rules"];
    if (!rules) throw rule_yaml::Problem(root.Mark(), "not a rule set: there is no 'rules' list");
    // The version is checked only once the text is known to be a rule set, so a foreign YAML file
    // is refused as such and not for its version.
    rule_yaml::check_version(root);
    auto name = rule_yaml::optional_text(root, "name");
    // An empty name counts as missing, so the set is never left nameless.
    if (!name || name->empty()) name = fallback_name;
    return RuleSet{std::move(*name), rule_yaml::read_rules(rules)};
}

}  // namespace

std::string rule_set_file_text(const RuleSet& set) {
    YAML::Emitter out;
    out << YAML::BeginMap;
    out << YAML::Key << "version" << YAML::Value << rule_yaml::FILE_VERSION;
    out << YAML::Key << "name" << YAML::Value;
    rule_yaml::emit_text(out, set.name);
    out << YAML::Key << "rules" << YAML::Value;
    rule_yaml::emit_rules(out, set.rules);
    out << YAML::EndMap;
    // A line feed is appended so the file ends with one.
    return std::string(out.c_str()) + "\n";
}

Result<RuleSet> parse_rule_set_file(const std::string& text, const std::string& fallback_name) {
    // Only rule_yaml::Problem is caught; any other exception reaches the caller.
    try {
        return read_rule_set_file(text, fallback_name);
    } catch (const rule_yaml::Problem& problem) {
        return Error{problem.where_and_why()};
    }
}

Result<RuleSet> import_rule_set(const std::filesystem::path& path) {
    auto failed = [&path](const std::string& reason) {
        return Error{"Could not import " + display_path_of(path) + ": " + reason};
    };
    auto text = read_small_file(path, RULE_SET_FILE_MAX_BYTES);
    if (auto* error = std::get_if<Error>(&text)) return failed(error->message);
    // The fallback name is the path's stem as display_path_of shows it, so it carries no folder or
    // extension.
    auto set = parse_rule_set_file(std::get<std::string>(text), display_path_of(path.stem()));
    if (auto* error = std::get_if<Error>(&set)) return failed(error->message);
    return set;
}

std::optional<Error> export_rule_set(const std::filesystem::path& path, const RuleSet& set) {
    // The error is returned as write_file_atomically gives it; nothing is added here.
    return write_file_atomically(path, rule_set_file_text(set));
}

}  // namespace corvane
