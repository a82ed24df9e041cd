#pragma once
// Marks an entry whose pattern does not compile: the "error" style class and the pattern
// engine's message as the entry's tooltip, for as long as the pattern stays invalid. What the
// pattern does elsewhere does not change: a rule with an invalid pattern still matches nothing.
//
// Compiling a pattern can take long for large repetitions, so the check runs on the task
// runtime and its answer is applied on the main thread; an answer for a text the entry no
// longer holds is dropped.

#include <functional>
#include <optional>
#include <string>

namespace Gtk {
class Entry;
}

namespace corvane {

// The pattern an entry's text stands for; nullopt when the text stands for no pattern.
using EntryPattern = std::function<std::optional<std::string>(const std::string& text)>;

// The text itself, an empty text standing for no pattern.
std::optional<std::string> text_as_pattern(const std::string& text);

// Checks the entry's text now and after every change, for the entry's whole life.
void mark_pattern_errors(Gtk::Entry& entry, EntryPattern to_pattern = text_as_pattern);

// Checks the entry's text again now: what it stands for changed with something beside it (a
// mode), not with its text. Does nothing for an entry not marked.
void recheck_pattern_errors(Gtk::Entry& entry);

}  // namespace corvane
