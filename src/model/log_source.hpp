#pragma once

#include "model/tab_place.hpp"
#include "rules/highlighter.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

struct FileSource {
    std::string path;  // as the OS or toolkit delivered it (not necessarily UTF-8)
    // The tab shows the older files that log rotation left beside it first ("app.log.2.gz",
    // "app.log.1"), then follows the file.
    bool rotated_set = false;
    bool operator==(const FileSource&) const = default;
};

struct KubernetesSource {
    // Pod names, or with `by_workload` workload names (see kube::workload_name): the tab follows
    // the pods with exactly these names, or every pod of these workloads.
    std::vector<std::string> pods;
    std::string context;
    std::string namespace_;
    std::uint32_t since_seconds = 0;
    bool by_workload = false;
    // Containers left out by name (every other container of a followed pod is followed).
    std::vector<std::string> excluded_containers{};
    bool operator==(const KubernetesSource&) const = default;
};

using LogSource = std::variant<FileSource, KubernetesSource>;

struct TabSpec {
    std::optional<std::vector<Highlighter>> rules;  // absent: the tab picks its defaults
    LogSource source;
    // A tab restored from the last session starts where it was left.
    std::optional<TabPlace> place{};
};

// Title shown on the tab's label.
std::string tab_title(const LogSource& source);

}  // namespace corvane
