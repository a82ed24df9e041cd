#include "rules/rule_set_yaml.hpp"

#include <glib.h>
#include <yaml-cpp/eventhandler.h>

#include <algorithm>
#include <optional>
#include <set>
#include <sstream>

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

// Single quotes keep a pattern's backslashes as they are; they cannot hold control characters,
// which must then be written in double quotes with escapes (left to itself the emitter may write
// a carriage return as it is, which reads back as a line end).
bool single_quotes_fit(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == '\t' || static_cast<unsigned char>(c) >= 0x20; }) &&
           text.find('\x7f') == std::string::npos;
}

// Where each document of a text starts; the documents themselves are not built.
class DocumentStartMarks final : public YAML::EventHandler {
public:
    void OnDocumentStart(const YAML::Mark& mark) override { start = mark; }
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}

    YAML::Mark start;
};

// Throws Problem where the text is no YAML, or holds more than one document. yaml-cpp 0.7 never
// moves past some bytes (a "," outside a flow collection, a NUL): it reports an empty document
// there, then the same one again and again, so that LoadAll would collect them until the memory
// runs out. A document that starts where the one before it started is that case.
void check_one_document(const std::string& text) {
    std::istringstream in(text);
    YAML::Parser parser(in);
    DocumentStartMarks events;
    std::optional<int> previous_start;
    int count = 0;
    try {
        while (parser.HandleNextDocument(events)) {
            if (previous_start == events.start.pos) throw Problem(events.start, "this is not YAML text");
            previous_start = events.start.pos;
            if (++count > 1) throw Problem(events.start, "more than one YAML document");
        }
    } catch (const YAML::Exception& e) {
        throw Problem(e.mark, e.msg);
    }
}

}  // namespace

Problem::Problem(const YAML::Mark& mark, const std::string& reason)
    : std::runtime_error(reason), line_(line_of(mark)) {}

std::string Problem::where_and_why() const {
    return line_ > 0 ? "line " + std::to_string(line_) + ": " + what() : std::string(what());
}

YAML::Node load_one_document(const std::string& text) {
    check_one_document(text);
    try {
        return YAML::Load(text);
    } catch (const YAML::Exception& e) {
        throw Problem(e.mark, e.msg);
    }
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
    // A NUL would end the text early wherever it is handed on as a C string (and a writer that
    // quotes it); bytes that are no UTF-8 would be shown and written as something else.
    const std::string& text = value.Scalar();
    if (text.find('\0') != std::string::npos || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        throw Problem(value.Mark(), std::string("'") + key + "' is not UTF-8 text");
    return text;
}

std::vector<SavedRule> read_rules(const YAML::Node& list) {
    std::vector<SavedRule> rules;
    if (!list || list.IsNull()) return rules;
    if (!list.IsSequence()) throw Problem(list.Mark(), "the rules must be a list");
    for (const auto& node : list) rules.push_back(read_rule(node));
    return rules;
}

void emit_text(YAML::Emitter& out, const std::string& text) {
    // Control characters (a carriage return) are kept only by escapes in double quotes.
    if (!single_quotes_fit(text)) out << YAML::DoubleQuoted;
    out << text;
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
        if (rule.name) {
            out << YAML::Key << "name" << YAML::Value;
            emit_text(out, *rule.name);
        }
        if (rule.pattern) {
            out << YAML::Key << "pattern" << YAML::Value;
            out << (single_quotes_fit(*rule.pattern) ? YAML::SingleQuoted : YAML::DoubleQuoted);
            out << *rule.pattern;
        }
        if (rule.color) {
            out << YAML::Key << "color" << YAML::Value;
            emit_text(out, *rule.color);
        }
        out << YAML::EndMap;
    }
    out << YAML::EndSeq;
}

}  // namespace corvane::rule_yaml
