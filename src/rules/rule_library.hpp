#pragma once
// The rules the program keeps between runs, as one holder for the whole program: what new file
// tabs (and the Pods dialog) start with, and the named rule sets. Read from rules.yaml once,
// when the program starts; every change is written back at once, and a change that cannot be
// written is not made. Main thread only.

#include "rules/rules_file.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

class RuleLibrary {
public:
    // Reads `file` (see load_rules_file); with an empty path nothing is read and every change
    // fails.
    explicit RuleLibrary(std::filesystem::path file);

    const std::filesystem::path& path() const { return path_; }

    // What reading the file left to tell the user (it was broken and moved aside); the first
    // caller gets it, later ones nothing.
    std::optional<std::string> take_notice() { return std::exchange(notice_, std::nullopt); }

    // The rules a new file tab starts with: the search rule, then the saved defaults (the
    // built-in Error and Warning while none are saved), with fresh ids.
    std::vector<Highlighter> new_tab_rules() const;
    // Whether the user chose the defaults (they are not the built-in ones).
    bool has_saved_defaults() const { return content_.defaults.has_value(); }
    // The saved sets, in the order of their names.
    const std::vector<RuleSet>& sets() const { return content_.sets; }
    const RuleSet* find_set(std::string_view name) const { return content_.find_set(name); }

    // Each change writes the file; when that fails, nothing changed and the error says why.
    // `rules`' system rules (the search rule) are left out.
    std::optional<Error> use_for_new_tabs(const std::vector<Highlighter>& rules);
    // New tabs start with the built-in rules again.
    std::optional<Error> reset_defaults();
    // Adds `set`, or puts it in place of the saved set of the same name.
    std::optional<Error> save_set(RuleSet set);
    // Adds an imported set under its own name, or, when a saved set with other rules has that
    // name, under the first free "NAME (2)", "NAME (3)", ...; the name it is saved under (a set
    // that is there already with the same rules is not added twice).
    Result<std::string> add_imported_set(RuleSet set);

    // Goes up with every change, so that those who show the sets or defaults know to look again.
    std::uint64_t revision() const { return revision_; }

private:
    std::optional<Error> write(RulesFile changed);

    std::filesystem::path path_;
    RulesFile content_;
    std::optional<std::string> notice_;
    bool may_write_ = true;
    std::uint64_t revision_ = 0;
};

}  // namespace corvane
