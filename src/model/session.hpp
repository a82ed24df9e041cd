#pragma once
// What the program keeps of its tabs between runs: each tab's source, rules, bookmarks and
// where the user was, and which tab was shown. Read and written as YAML (`version: 1`); reading
// is lenient: unknown keys are ignored, missing ones take their defaults, a tab that cannot be
// understood is left out. No credential is ever part of it: pod tabs name their context only.

#include "model/log_source.hpp"
#include "model/tab_place.hpp"
#include "runtime/result.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct SessionTab {
    LogSource source;
    std::vector<Highlighter> rules;  // the Search rule among them
    TabPlace place;
    bool operator==(const SessionTab&) const = default;
};

// A window's size as the user left it.
struct WindowSize {
    int width = 0;
    int height = 0;
    bool maximized = false;
    bool operator==(const WindowSize&) const = default;
};

struct Session {
    std::vector<SessionTab> tabs;
    std::size_t selected = 0;
    std::optional<WindowSize> window{};
    std::optional<WindowSize> pods_dialog{};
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
