#pragma once
// The Ready / Status / Restarts / Age columns of a pod list, computed the way the cluster's
// own command-line client prints them ("1/2", "CrashLoopBackOff", "Init:0/1", "Terminating",
// "5 (2m ago)", "3h12m"), and their sum over the pods of one workload.

#include "kube/api/kube_objects.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::kube {

struct PodSummary {
    int ready = 0;                  // containers ready
    int total = 0;                  // containers in the pod's spec
    std::string status;             // "Running", "CrashLoopBackOff", "Completed", ...
    std::int64_t restarts = 0;
    std::optional<std::int64_t> last_restart;  // seconds since the epoch of the latest restart
    std::optional<std::int64_t> created;       // seconds since the epoch
};

PodSummary summarize_pod(const Pod& pod);

// The pods of one workload as one row: ready and total containers and restarts summed, the
// status when all agree, otherwise each distinct status once ("Running, CrashLoopBackOff",
// the statuses other than Running first), created = the oldest pod's.
PodSummary summarize_pods(const std::vector<PodSummary>& pods);

// "1/2".
std::string ready_text(const PodSummary& summary);
// "0", "5 (2m ago)".
std::string restarts_text(const PodSummary& summary, std::int64_t now);
// "<unknown>" without a creation time, else the age as duration_text prints it.
std::string age_text(const PodSummary& summary, std::int64_t now);

// A duration as the client prints ages: "45s", "5m10s", "3h12m", "2d4h", "400d", "3y20d".
std::string duration_text(std::int64_t seconds);

}  // namespace corvane::kube
