#include "rules/rule_set_yaml.hpp"

#include <set>

namespace corvane::rule_yaml {
namespace {

// yaml-cpp's null mark has the line -1.
int line_of(const YAML::Mark& mark) { return mark.line < 0 ? 0 : mark.line + 1; }

SavedRule read_rule(const YAML::Node& node) {
    if (!node.IsMap()) throw Problem(node.Mark(), "a rule must be a mapping (type, name, pattern, color)");
    check_mapping(node, "a rule");
    SavedRule rule;
    if (auto type = optional_text(node, "type")) {
        if (*type != RULE_TYPE_HIGHLIGHT && *type != RULE_TYPE_EXCLUDE)
            throw Problem(node["type"].Mark(), "unknown rule type '" + *type + "' (highlight or exclude)");
        rule.type = std::move(*type);
    }
    rule.name = optional_text(node, "name");
    rule.pattern = optional_text(node, "pattern");
    rule.color = optional_text(node, "color");
    return rule;
}

}  // namespace

Problem::Problem(const YAML::Mark& mark, const std::string& reason)
    : std::runtime_error(reason), line_(line_of(mark)) {}

std::string Problem::where_and_why() const {
    return line_ > 0 ? "line " + std::to_string(line_) + ": " + what() : std::string(what());
}

YAML::Node load_one_document(const std::string& text) {
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(text);
    } catch (const YAML::Exception& e) {
        throw Problem(e.mark, e.msg);
    }
    if (documents.empty()) return YAML::Node();
    if (documents.size() > 1) throw Problem(documents[1].Mark(), "more than one YAML document");
    return documents.front();
}

void check_mapping(const YAML::Node& map, const char* what) {
    if (!map.IsMap()) throw Problem(map.Mark(), std::string(what) + " must be a mapping");
    std::set<std::string> seen;
    for (const auto& entry : map) {
        if (!entry.first.IsScalar()) throw Problem(entry.first.Mark(), "a key must be text");
        if (!seen.insert(entry.first.Scalar()).second)
            throw Problem(entry.first.Mark(), "the key '" + entry.first.Scalar() + "' appears twice");
    }
}

void check_version(const YAML::Node& root) {
    const YAML::Node version = root["version"];
    if (!version) return;
    if (!version.IsScalar() || version.Scalar() != std::to_string(FILE_VERSION))
        throw Problem(version.Mark(), "version " + (version.IsScalar() ? version.Scalar() : std::string("?")) +
                                          " is not one this program reads (version " +
                                          std::to_string(FILE_VERSION) + ")");
}

std::optional<std::string> optional_text(const YAML::Node& map, const char* key) {
    const YAML::Node value = map[key];
    if (!value || value.IsNull()) return std::nullopt;
    if (!value.IsScalar()) throw Problem(value.Mark(), std::string("'") + key + "' must be text");
    return value.Scalar();
}

std::vector<SavedRule> read_rules(const YAML::Node& list) {
    std::vector<SavedRule> rules;
    if (!list || list.IsNull()) return rules;
    if (!list.IsSequence()) throw Problem(list.Mark(), "the rules must be a list");
    for (const auto& node : list) rules.push_back(read_rule(node));
    return rules;
}

void emit_rules(YAML::Emitter& out, const std::vector<SavedRule>& rules) {
    if (rules.empty()) {
        out << YAML::Flow << YAML::BeginSeq << YAML::EndSeq;
        return;
    }
    out << YAML::BeginSeq;
    for (const SavedRule& rule : rules) {
        out << YAML::BeginMap;
        out << YAML::Key << "type" << YAML::Value << rule.type;
        if (rule.name) out << YAML::Key << "name" << YAML::Value << *rule.name;
        if (rule.pattern) out << YAML::Key << "pattern" << YAML::Value << YAML::SingleQuoted << *rule.pattern;
        if (rule.color) out << YAML::Key << "color" << YAML::Value << *rule.color;
        out << YAML::EndMap;
    }
    out << YAML::EndSeq;
}

}  // namespace corvane::rule_yaml
