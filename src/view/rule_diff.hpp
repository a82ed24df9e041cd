#pragma once
// Walks two rule lists sorted by id together and reports each id as only in the old list, only
// in the new list, or in both.

#include "rules/highlighter.hpp"

#include <vector>

namespace corvane {

template <typename OnlyOld, typename OnlyNew, typename Both>
void diff_rules(const std::vector<Highlighter>& old_rules, const std::vector<Highlighter>& new_rules,
                OnlyOld only_old, OnlyNew only_new, Both both) {
    auto o = old_rules.begin();
    auto n = new_rules.begin();
    while (o != old_rules.end() || n != new_rules.end()) {
        if (n == new_rules.end() || (o != old_rules.end() && o->id < n->id)) {
            only_old(*o++);
        } else if (o == old_rules.end() || n->id < o->id) {
            only_new(*n++);
        } else {
            both(*o++, *n++);
        }
    }
}

}  // namespace corvane
