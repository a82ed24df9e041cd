// Reading arbitrary text as rules.yaml and as a rule set's own file, as the program reads the
// rules it keeps and the sets the user imports.
// Checks: nothing escapes as an exception; what reads is written again and reads back equal,
// and writing that gives the same text again (the program rewrites rules.yaml whole on every
// change, so whatever it accepted must survive being written).

#include "rules/rule_set_file.hpp"
#include "rules/rules_file.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

using namespace corvane;

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
    std::fprintf(stderr, "fuzz_rule_files: %s\n%s\n", what, text.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    auto file = parse_rules_file(text);
    if (auto* content = std::get_if<RulesFile>(&file)) {
        const std::string written = rules_file_text(*content);
        auto again = parse_rules_file(written);
        auto* reread = std::get_if<RulesFile>(&again);
        if (reread == nullptr) fail("a rules file written from what was read does not read", written);
        if (!(*reread == *content)) fail("a rules file reads back different", written);
        if (rules_file_text(*reread) != written) fail("a rules file is written differently the second time", written);
    }

    auto set = parse_rule_set_file(text, "fallback");
    if (auto* content = std::get_if<RuleSet>(&set)) {
        const std::string written = rule_set_file_text(*content);
        auto again = parse_rule_set_file(written, "other");
        auto* reread = std::get_if<RuleSet>(&again);
        if (reread == nullptr) fail("an exported set does not import", written);
        if (!(*reread == *content)) fail("an exported set imports different", written);
        if (rule_set_file_text(*reread) != written) fail("an exported set is written differently the second time", written);
    }
    return 0;
}
