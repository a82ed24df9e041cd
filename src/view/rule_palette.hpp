#pragma once
// The colours the rule editor gives new rules, so that a new rule colours its matches from the
// start and the colour button shows what the text will show.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Light backgrounds under which the default text stays readable, none close to the colours of
// the default rules or of the selected match.
inline constexpr std::array<const char*, 8> RULE_PALETTE{
    "rgba(138,226,52,1)",  "rgba(252,233,79,1)",  "rgba(173,127,168,1)", "rgba(52,226,226,1)",
    "rgba(252,175,62,1)",  "rgba(233,185,110,1)", "rgba(255,153,204,1)", "rgba(186,189,182,1)",
};

// The first palette colour that none of `used` is (colours compare by value, whatever their
// text form: "rgb(138,226,52)" uses the first one). When every one is taken, the first of the
// least used.
std::string next_rule_color(const std::vector<std::optional<std::string>>& used);

}  // namespace corvane
