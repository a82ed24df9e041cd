#pragma once
// What the program keeps of its tabs between runs: each tab's source, rules, bookmarks and
// where the user was, and which tab was shown. Read and written as YAML (`version: 1`); reading
// is lenient: unknown keys are ignored, missing ones take their defaults, a tab that cannot be
// understood is left out. No credential is ever part of it: pod tabs name their context only.

#include "model/log_source.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Where a tab was left, beyond its source and rules.
struct TabPlace {
    // Bookmark digit (1..9) -> the line it marks (a store line).
    std::map<int, std::uint64_t> bookmarks;
    bool follow = false;
    // The rule chosen in the toolbar (an id among the tab's rules).
    std::string chosen_rule_id;
    bool pane_shown = false;
    int pane_source = 0;  // 0 the chosen rule, 1 every highlight rule, 2 bookmarks
    bool search_regex = true;
    // The line at the top of the view when it did not follow.
    std::optional<std::uint64_t> top_line;
    bool operator==(const TabPlace&) const = default;
};

struct SessionTab {
    LogSource source;
    std::vector<Highlighter> rules;  // the Search rule among them
    TabPlace place;
    bool operator==(const SessionTab&) const = default;
};

struct Session {
    std::vector<SessionTab> tabs;
    std::size_t selected = 0;
    bool operator==(const Session&) const = default;
};

std::string session_to_yaml(const Session& session);
// The error names the line where the text stops being YAML or a session.
Result<Session> session_from_yaml(const std::string& text);

// The session file: `$XDG_STATE_HOME/corvane/session.yaml`.
std::filesystem::path session_path();
// Writes it whole or not at all (a temporary file beside it, then renamed).
std::optional<Error> write_session(const std::filesystem::path& path, const Session& session);
// A missing file is an empty session. A file that cannot be read or understood is moved aside
// as NAME.broken-DATE and the error says so.
Result<Session> read_session(const std::filesystem::path& path);

}  // namespace corvane
