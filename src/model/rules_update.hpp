#pragma once
// Sent by a tab's text view to its ingestion task when the rules change.

#include "rules/highlighter.hpp"
#include "rules/line_format.hpp"
#include "store/text_snapshot.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct RulesUpdate {
    std::vector<Highlighter> added;     // new rules, ascending by id
    std::vector<std::string> removed;   // id texts of rules that are gone
    std::vector<Highlighter> changed;   // rules whose pattern or exclude property changed
    // Lines of the tab's text to search again, if needed: the whole text after a rule change.
    std::optional<TextSnapshot> text;
    // Increases with every update that carries a text. The task stamps each Data with the
    // generation of the last update it applied so the view can spot results computed with
    // rules it no longer shows.
    std::uint64_t generation = 0;
    // Set in the tab's first message when it does not show lines plainly: how lines read from
    // then on are shown.
    std::shared_ptr<const LineFormat> format{};
};

}  // namespace corvane
