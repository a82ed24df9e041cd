/*
 * Makes, prints and parses rule ids, and builds the built-in rules. Parsing accepts only canonical
 * text, so the fixed search id resolves once and is reused by the search rule and the defaults.
 */
#include "rules/highlighter.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cctype>

namespace corvane {

RuleId new_rule_id() {
    // thread_local gives each thread its own generator, so concurrent calls share no generator
    // state.
    thread_local boost::uuids::random_generator gen;
    return gen();
}

std::string rule_id_text(const RuleId& id) { return boost::uuids::to_string(id); }

std::string Highlighter::id_text() const { return rule_id_text(id); }

std::optional<RuleId> parse_rule_id(std::string_view text) {
    // Only the canonical 8-4-4-4-12 form; the generator alone would also take braces or no hyphens.
    if (text.size() != 36) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Indices 8, 13, 18 and 23 must be '-', and no other index may be; every other character
        // must be a hex digit.
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place != (text[i] == '-')) return std::nullopt;
        if (!hyphen_place && !std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    }
    try {
        // Any exception from the library parser becomes nullopt instead of leaving the function.
        return boost::uuids::string_generator()(text.begin(), text.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

RuleId search_rule_id() {
    // Parsed once, on the first call; the dereference holds because the constant is in canonical
    // form.
    static const RuleId id = *parse_rule_id(SEARCH_RULE_ID);
    return id;
}

void sort_by_id(std::vector<Highlighter>& rules) {
    // std::sort is not stable, so rules with equal ids may come out in either order.
    std::sort(rules.begin(), rules.end(),
              [](const Highlighter& a, const Highlighter& b) { return a.id < b.id; });
}

Highlighter search_rule() {
    return Highlighter{search_rule_id(), "Search", "rgba(188,150,0,1)", std::nullopt, true,
                       std::string(RULE_TYPE_HIGHLIGHT)};
}

std::vector<Highlighter> get_default_highlighters() {
    return {
        search_rule(),
        Highlighter{new_rule_id(), "Error", "rgba(239,41,41,1)",
                    R"(.*\s((?i)error|fatal|failed(?-i))\s.*)", false,
                    std::string(RULE_TYPE_HIGHLIGHT)},
        Highlighter{new_rule_id(), "Warning", "rgba(207,111,57,1)", R"(.*\s((?i)warn(?-i))\s.*)",
                    false, std::string(RULE_TYPE_HIGHLIGHT)},
    };
}

}  // namespace corvane
