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
    // Each line is shown after the server's time stamp of it.
    bool timestamps = false;
    // Not empty: the tab holds the log of this container's previous instance (of the one pod
    // named), read once, not followed.
    std::string previous{};
    bool operator==(const KubernetesSource&) const = default;
};

using LogSource = std::variant<FileSource, KubernetesSource>;

struct TabSpec {
    std::optional<std::vector<Highlighter>> rules;  // absent: the tab picks its defaults
    LogSource source;
    // A tab restored from the last session starts where it was left.
    std::optional<TabPlace> place{};
};

// Whether two sources show the same lines: the same file, or the same streams of the same
// cluster (however they are shown: span, time stamps).
bool same_lines(const LogSource& a, const LogSource& b);

// Title shown on the tab's label.
std::string tab_title(const LogSource& source);

}  // namespace corvane
