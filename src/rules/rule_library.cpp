/*
 * Keeps the rules file's content in memory, read once at construction along with its notice and
 * whether it may be written. Each change copies the content, alters the copy and hands it to
 * write, which saves it to the file before it becomes the content and revision goes up.
 */
#include "rules/rule_library.hpp"

#include "runtime/atomic_file.hpp"

#include <utility>

namespace corvane {

RuleLibrary::RuleLibrary(std::filesystem::path file) : path_(std::move(file)) {
    LoadedRulesFile loaded = load_rules_file(path_);
    content_ = std::move(loaded.content);
    notice_ = std::move(loaded.notice);
    may_write_ = loaded.may_write;
}

std::vector<Highlighter> RuleLibrary::new_tab_rules() const {
    return tab_rules_of(content_.defaults ? *content_.defaults : builtin_default_rules());
}

// content_ and revision_ change only after the save succeeds, so a failed write leaves the library
// as it was.
std::optional<Error> RuleLibrary::write(RulesFile changed) {
    if (!may_write_)
        return Error{"Could not save " + display_path_of(path_) +
                     ": the file is broken and could not be renamed; fix or remove it first"};
    if (auto error = save_rules_file(path_, changed)) return error;
    content_ = std::move(changed);
    ++revision_;
    return std::nullopt;
}

std::optional<Error> RuleLibrary::use_for_new_tabs(const std::vector<Highlighter>& rules) {
    RulesFile changed = content_;
    changed.defaults = saved_rules_of(rules);
    return write(std::move(changed));
}

std::optional<Error> RuleLibrary::reset_defaults() {
    RulesFile changed = content_;
    changed.defaults.reset();
    return write(std::move(changed));
}

std::optional<Error> RuleLibrary::save_set(RuleSet set) {
    RulesFile changed = content_;
    changed.put_set(std::move(set));
    return write(std::move(changed));
}

Result<std::string> RuleLibrary::add_imported_set(RuleSet set) {
    const std::string base = set.name;
    // With "A" taken by other rules and "A (2)" free, the set is saved as "A (2)". The suffix
    // always goes on base, so a later try is "A (3)", not "A (2) (3)". A set with equal rules
    // returns its name without writing.
    for (int n = 2;; ++n) {
        const RuleSet* there = content_.find_set(set.name);
        if (there == nullptr) break;
        if (there->rules == set.rules) return set.name;
        set.name = base + " (" + std::to_string(n) + ")";
    }
    // The name is copied here because set is moved into save_set.
    std::string name = set.name;
    if (auto error = save_set(std::move(set))) return *error;
    return name;
}

}  // namespace corvane
