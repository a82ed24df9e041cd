/*
 * Compiles rule patterns with RE2 under one set of options, so pattern_error reports exactly the
 * failures that compile_pattern and compile_rule turn into a null pattern.
 */
#include "rules/compiled_rule.hpp"

namespace corvane {

namespace {

re2::RE2::Options pattern_options() {
    re2::RE2::Options options;
    options.set_log_errors(false);
    options.set_encoding(re2::RE2::Options::EncodingUTF8);
    // RE2's memory budget in bytes: 64 << 20 is 64 MiB.
    options.set_max_mem(64 << 20);
    return options;
}

}  // namespace

std::shared_ptr<const re2::RE2> compile_pattern(const std::string& pattern) {
    auto re = std::make_shared<const re2::RE2>(pattern, pattern_options());
    if (!re->ok()) return nullptr;
    return re;
}

std::optional<std::string> pattern_error(const std::string& pattern) {
    re2::RE2 re(pattern, pattern_options());
    if (re.ok()) return std::nullopt;
    return re.error();
}

CompiledRule compile_rule(const Highlighter& rule) {
    // The pattern stays null when the rule has no regex or its regex fails to compile.
    CompiledRule compiled{rule.id_text(), nullptr, rule.is_exclude()};
    if (rule.regex) compiled.pattern = compile_pattern(*rule.regex);
    return compiled;
}

}  // namespace corvane
