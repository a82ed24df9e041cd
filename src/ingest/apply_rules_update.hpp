#pragma once
// How the ingestion task's compiled rule list follows the tab's rule edits.

#include "model/rules_update.hpp"
#include "rules/compiled_rule.hpp"

#include <vector>

namespace corvane {

// Applies `added` (appended in order), then `removed` (first rule with that id), then `changed`
// (first rule with that id; unknown ids are ignored). A pattern that does not compile leaves the
// rule without a pattern, so it matches and excludes nothing. The update's text is not touched.
void apply_rules_update(std::vector<CompiledRule>& rules, const RulesUpdate& update);

}  // namespace corvane
