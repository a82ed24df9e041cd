#pragma once
// Which containers of a namespace's pods a pod tab follows, and in what state each one is, from
// one listing of the pods. Pure: the reader acts on the plan.

#include "kube/api/kube_objects.hpp"
#include "model/log_source.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::kube {

struct ContainerTarget {
    std::string pod{};
    std::string container{};
    // Its log can be read: the container runs (ready or not), has terminated, or waits to be
    // started again after a termination (the server then serves the last instance).
    bool started = false;
    // It is not running now: its log ends where the instance ended.
    bool finished = false;
    bool failed = false;       // terminated with an exit code other than 0
    std::string instance{};    // container ID of the instance the server serves
    std::string waiting{};     // reason it waits ("ContainerCreating", "CrashLoopBackOff")
    std::int64_t restarts = 0;
    std::string last_end{};    // how the previous instance ended: "Error, exit code 1"
    bool operator==(const ContainerTarget&) const = default;
};

// "pod/container": the key of one stream.
inline std::string stream_key(const ContainerTarget& t) { return t.pod + "/" + t.container; }

// The containers to follow, pods in listing order: sidecars (init containers that always restart)
// as main containers are, other init containers while they run or when they failed, then the main
// containers, less the excluded names. Pods are matched by exact name, or
// with `by_workload` by workload name.
std::vector<ContainerTarget> plan_follow(const std::vector<Pod>& pods, const KubernetesSource& source);

}  // namespace corvane::kube
