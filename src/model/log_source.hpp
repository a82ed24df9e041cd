#pragma once

#include "rules/highlighter.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

struct FileSource {
    std::string path;  // as the OS or toolkit delivered it (not necessarily UTF-8)
    bool operator==(const FileSource&) const = default;
};

struct KubernetesSource {
    std::vector<std::string> pods;
    std::string context;
    std::string namespace_;
    std::uint32_t since_seconds = 0;
    bool operator==(const KubernetesSource&) const = default;
};

using LogSource = std::variant<FileSource, KubernetesSource>;

struct TabSpec {
    std::optional<std::vector<Highlighter>> rules;  // absent: the tab picks its defaults
    LogSource source;
};

// Title shown on the tab's label.
std::string tab_title(const LogSource& source);

}  // namespace corvane
